// The App's handlers: guarded mode switches, the escape toast's abandon, the command dispatcher, the shortcuts,
// the lesson save and the opening of a lesson in the teacher viewer.

#include <cstdio>
#include <system_error>

#include "app/common/paths.hpp"
#include "app/views/app/app.hpp"
#include "app/update/update_check.hpp"
#include "player/grading.hpp"

namespace app {

namespace {

// The failing exits of save_current_lesson come here, so stderr and the message strip carry the
// same reason.
void show_save_failure(const AppState& state, const std::string& text) {
  std::fprintf(stderr, "save lesson failed: %s\n", text.c_str());
  // The notice of an earlier save would stand beside the failure, telling the opposite.
  state.app_notice.set(std::nullopt);
  state.app_error.set("Không lưu được bài học: " + text);
}

}  // namespace

// Author mode with nothing open is the start. GenerationReady lets a first switch to Learner pass,
// and the fresh attempt lets the way back pass. tasks stays empty here: AppProps::render fills it
// at each render.
AppState AppState::create(AppSignals app) {
  return AppState{.app = std::move(app),
                  .mode = ui::Signal<OpenAs>(OpenAs::Author),
                  .learner_attempt = ui::Signal<LearnerSession>(new_learner_attempt()),
                  .app_generation_state = ui::Signal<LessonGenerationState>(GenerationReady{}),
                  .palette_open = ui::Signal<bool>(false),
                  .escape_toast_open = ui::Signal<bool>(false),
                  .library_open = ui::Signal<bool>(false),
                  .teacher_viewer = ui::Signal<std::optional<TeacherViewerState>>(std::nullopt),
                  .app_error = ui::Signal<std::optional<std::string>>(std::nullopt),
                  .update_status = ui::Signal<UpdateStatus>(UpdateStatus{}),
                  .app_notice = ui::Signal<std::optional<AppNotice>>(std::nullopt),
                  .lessons_saved = ui::Signal<std::uint64_t>(0),
                  .publish_dialog_close = ui::Signal<std::optional<ui::Callback<void()>>>(std::nullopt),
                  .tasks = {}};
}

// Cursor 0 with no attempts counts as finished, since attempt_unfinished then compares 0 < 0.
LearnerSession new_learner_attempt() {
  return LearnerSession{.lesson_id = Uuid::new_v7(),
                        .cursor = 0,
                        .attempts = {},
                        .started_at = Timestamp{now_utc()},
                        .learner_state_version = std::string(kLessonFileSchema)};
}

// Retries do not count: cursor 2 with one first attempt and one retry gives 1 < 2, which is
// unfinished.
bool attempt_unfinished(const LearnerSession& attempt) {
  std::uint64_t first = 0;
  for (const auto& a : attempt.attempts) first += a.is_first_attempt ? 1 : 0;
  return first < attempt.cursor;
}

// Just the two direct ways between Author and Learner are guarded. A switch from or to Settings
// passes whatever the generation or the attempt is.
void switch_app_mode(const AppState& state, OpenAs target) {
  const OpenAs current = state.mode.peek();
  bool allowed = true;
  if (current == OpenAs::Author && target == OpenAs::Learner) {
    allowed = std::holds_alternative<GenerationReady>(state.app_generation_state.peek());
  } else if (current == OpenAs::Learner && target == OpenAs::Author) {
    // This refusal must return at once: the code at the end hides the toast that it has just
    // opened.
    if (attempt_unfinished(state.learner_attempt.peek())) {
      state.escape_toast_open.set(true);
      return;
    }
  }
  if (!allowed) return;
  state.mode.set(target);
  state.escape_toast_open.set(false);
}

// Makes the attempt finished by its own measure: the retries go and the cursor drops to the number
// of first attempts left. With cursor 3 and flags true, false, true, false, two attempts stay and
// the cursor becomes 2. The mode is then set directly, without the guards of switch_app_mode.
void abandon_attempt(const AppState& state) {
  state.learner_attempt.with_mut([](LearnerSession& a) {
    std::erase_if(a.attempts, [](const LearnerAttempt& x) { return !x.is_first_attempt; });
    a.cursor = a.attempts.size();
  });
  state.mode.set(OpenAs::Author);
  state.escape_toast_open.set(false);
}

// Indexes 1 to 4 have their own action; 0 and the rest go to Author, still through the guards.
void run_app_command(const AppState& state, std::uint8_t index) {
  switch (index) {
    case 1: switch_app_mode(state, OpenAs::Learner); return;
    case 2: save_current_lesson(state); return;
    case 3: state.library_open.set(true); return;
    case 4: check_updates_now(state.tasks, state.app.settings, state.update_status); return;
    default: switch_app_mode(state, OpenAs::Author); return;
  }
}

AppKey decode_app_key(const ui::Event& event) {
  // Escape is taken before the modifiers are looked at, so Ctrl+Escape closes too.
  if (event.key == "Escape") return AppKey::CloseOverlay;
  if (!event.modifiers.ctrl || event.modifiers.alt) return AppKey::None;
  const std::string key = player::lower_unicode(event.key);
  // Lowercasing makes Ctrl+Shift+E equal to Ctrl+E. The size is in bytes, so named keys such as
  // "enter", the empty key and a letter like "é", two bytes in UTF-8, all stop here.
  if (key.size() != 1) return AppKey::None;
  switch (key[0]) {
    case 'e': return AppKey::Author;
    case 'l': return AppKey::Learner;
    case 'k': return AppKey::TogglePalette;
    case 's': return AppKey::Save;
    case 'o': return AppKey::OpenLibrary;
    default: return AppKey::None;
  }
}

void handle_app_keydown(const AppState& state, const ui::Event& event) {
  // A shortcut never opens a surface under another or changes what lies hidden beneath one: the palette lies
  // under the library overlay, and both under the teacher viewer; the library and the viewer cover the mode's
  // page, so the mode stays while either is open (a publish dialog lies over one of them).
  const bool viewer_open = state.teacher_viewer.peek().has_value();
  const bool library_open = state.library_open.peek();
  const bool page_covered = viewer_open || library_open;
  switch (decode_app_key(event)) {
    case AppKey::None: return;
    case AppKey::CloseOverlay:
      // A publish dialog lies over the library or the viewer that shows it: it goes first, alone.
      if (const auto& close_dialog = state.publish_dialog_close.peek()) {
        // The callback is copied first because emptying the signal ends the life of the one that
        // close_dialog refers to.
        const ui::Callback<void()> close = *close_dialog;
        state.publish_dialog_close.set(std::nullopt);
        close();
        return;
      }
      // One Escape closes one surface, from the top down. The escape toast and the message strip
      // are not in this chain.
      if (state.teacher_viewer.peek()) state.teacher_viewer.set(std::nullopt);
      else if (state.library_open.peek()) state.library_open.set(false);
      else if (state.palette_open.peek()) state.palette_open.set(false);
      return;
    case AppKey::Author:
      if (!page_covered) switch_app_mode(state, OpenAs::Author);
      return;
    case AppKey::Learner:
      if (!page_covered) switch_app_mode(state, OpenAs::Learner);
      return;
    case AppKey::TogglePalette:
      if (!viewer_open && !library_open) state.palette_open.set(!state.palette_open.peek());
      return;
    // Saving changes no surface, so it works whatever is open.
    case AppKey::Save: save_current_lesson(state); return;
    case AppKey::OpenLibrary:
      if (viewer_open) return;
      state.palette_open.set(false);  // the overlay takes its place
      state.library_open.set(true);
      return;
  }
}

std::filesystem::path lessons_folder(const Settings& settings) { return settings.data_dir; }

void save_current_lesson(const AppState& state) {
  const auto& draft = state.app.lesson_draft.peek();
  if (!draft) return;
  // The lesson is parsed into an object of its own, and only that one is moved below; the draft
  // stays in its signal for the next save.
  auto lesson = engine::Lesson::from_value(*draft);
  if (!lesson) {
    show_save_failure(state, lesson.error().text());
    return;
  }
  const std::filesystem::path folder = lessons_folder(state.app.settings.peek());
  // Only the default folder is created on demand. A missing folder that the user chose is left
  // missing, and the save then reports the failure.
  if (folder == lessons_dir()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      show_save_failure(state, "cannot create " + folder.string() + ": " + ec.message());
      return;
    }
  }
  auto saved = save_lesson_file(LessonFile::make(LessonSession(std::move(*lesson))), folder);
  if (!saved) {
    show_save_failure(state, saved.error().text());
    return;
  }
  state.app_error.set(std::nullopt);
  // AppProps::render reads this counter and hands it to the open library or viewer, so raising it
  // makes them list the new file.
  state.lessons_saved.set(state.lessons_saved.peek() + 1);
  const auto& previous = state.app_notice.peek();
  // A save made while a notice is up takes the next serial, so hide_notice_later of the earlier
  // one finds a different number and leaves the new notice alone.
  state.app_notice.set(AppNotice{"Đã lưu bài học: " + saved->filename().string(), previous ? previous->serial + 1 : 1});
}

// The file is read before any surface changes, so a failed read leaves the library and the viewer
// as they were and only sets the error.
void open_viewer(const AppState& state, const std::filesystem::path& path, ViewerTab tab) {
  auto file = read_lesson_file(path);
  if (!file) {
    std::fprintf(stderr, "open_viewer: failed to load %s: %s\n", path.c_str(), file.error().text().c_str());
    state.app_error.set("Không mở được lesson: " + file.error().text());
    return;
  }
  state.app_error.set(std::nullopt);
  state.library_open.set(false);
  TeacherViewerState viewer{.path = path, .file = std::move(*file), .trial = std::nullopt, .selected_step = 0, .tab = tab};
  // A trial is begun only for the Try tab; the other tabs open with none.
  if (tab == ViewerTab::Try) viewer.ensure_trial();
  state.teacher_viewer.set(std::move(viewer));
}

}  // namespace app
