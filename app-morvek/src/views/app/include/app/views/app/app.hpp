#pragma once
// The App view: the one view below the root component. It owns the frame's state (mode, overlays, update state,
// teacher viewer, message strip, learner attempt), lays the window out as a column (header, bars, the body of
// the mode) with overlays on top, and routes the header, the palette, the shortcuts and the library rows. The
// app-wide signals it acts on come from the root by context.
//
// The actions below are the App's handlers, written as functions of its state so that tests can call them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/lesson_file/lesson_file.hpp"
#include "app/settings/settings.hpp"
#include "app/state/app_signals.hpp"
#include "app/state/update_status.hpp"
#include "app/state/viewer_tab.hpp"
#include "app/views/teacher_viewer/teacher_viewer_state.hpp"
#include "ui/component.hpp"

namespace app {

// The App view; it takes the app-wide signals from context (see app_signals).
struct AppProps {
  // The toolkit's interface font, which form controls are drawn in (empty: not known, controls keep the web
  // view's own font).
  std::string control_font_family;

  bool operator==(const AppProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// A short confirmation shown at the bottom of the window for a few seconds; `serial` tells two equal texts apart.
struct AppNotice {
  std::string text;
  std::uint64_t serial = 0;
  bool operator==(const AppNotice&) const = default;
};

// The App's own signals, created on its first render, with the app-wide ones they act on.
struct AppState {
  AppSignals app;
  ui::Signal<OpenAs> mode;
  ui::Signal<LearnerSession> learner_attempt;
  ui::Signal<LessonGenerationState> app_generation_state;
  ui::Signal<bool> palette_open;
  ui::Signal<bool> escape_toast_open;
  ui::Signal<bool> library_open;
  ui::Signal<std::optional<TeacherViewerState>> teacher_viewer;
  ui::Signal<std::optional<std::string>> app_error;  // the red message strip
  ui::Signal<UpdateStatus> update_status;
  ui::Signal<std::optional<AppNotice>> app_notice;
  ui::Signal<std::uint64_t> lessons_saved;  // counts the lesson saves, so that an open library lists them
  // The close of the publish dialog that a library list shows, while it shows one: Escape closes it first.
  ui::Signal<std::optional<ui::Callback<void()>>> publish_dialog_close;
  ui::Spawner tasks;  // starts the App's own tasks (the update checks); set at every render

  // Fresh signals with their start values: Author mode, a new learner attempt, generation ready, nothing open.
  static AppState create(AppSignals app);
};
// A learner attempt just begun: a new time-ordered id, cursor 0, no attempts, started now.
LearnerSession new_learner_attempt();

// True while fewer of the attempt's answers are first attempts than its cursor says.
bool attempt_unfinished(const LearnerSession& attempt);

// The guarded mode change. Allowed: any switch to or from Settings, to the current mode, Author to Learner while
// the generation state is ready, Learner to Author while the attempt is finished; an allowed switch also hides
// the escape toast. A refused Learner to Author shows the toast; a refused Author to Learner changes nothing.
void switch_app_mode(const AppState& state, OpenAs target);

// Keeps only the first attempts, sets the cursor to their number, goes to Author without the guards and hides the
// escape toast.
void abandon_attempt(const AppState& state);

// Runs palette command `index` (see kAppCommandLabels); any other index switches to Author.
void run_app_command(const AppState& state, std::uint8_t index);

// What a key press asks of the App.
enum class AppKey : std::uint8_t { None, CloseOverlay, Author, Learner, TogglePalette, Save, OpenLibrary };

// Escape closes an overlay; with Control held and Alt not (Shift and Meta do not matter), the lower-cased keys
// e, l, k, s and o are the shortcuts. Named keys other than Escape are nothing.
AppKey decode_app_key(const ui::Event& event);

// Decodes a key press and acts on it. Escape closes the top-most of the teacher viewer, the library overlay and
// the palette; it leaves the escape toast and the message strip alone. Ctrl+E and Ctrl+L change no mode while the
// library overlay or the teacher viewer covers the page.
void handle_app_keydown(const AppState& state, const ui::Event& event);

// The folder the App saves into and lists lessons from: the settings' data_dir.
std::filesystem::path lessons_folder(const Settings& settings);

// Saves the current draft as a lesson file into the lessons folder. Nothing happens without a draft. A draft that
// is not a lesson, or a failed write, is reported on standard error ("save lesson failed: ...") and in the message
// strip; a save shows a short notice naming the file. The default lessons folder is created when it is missing;
// another folder must exist.
void save_current_lesson(const AppState& state);

// Opens a lesson file in the teacher viewer on `tab` (a fresh trial for the try tab), closing the library overlay
// and the message strip. A file that cannot be read leaves everything as it was but the message strip, which
// names the error (also written to standard error).
void open_viewer(const AppState& state, const std::filesystem::path& path, ViewerTab tab);

}  // namespace app
