#pragma once
// The authoring screen, the body of Author mode: the book library on the left, the authoring flow on the right
// (the selected book's banner, the OCR text viewer, the scope, live and preview sections, the history panel).
// Its look comes from inline styles and from the two style sheets of style_sheets.hpp, which the App puts into
// the page.
//
// The composer's state is created when it mounts and dropped when the mode changes; the app-wide signals it
// takes from context live on in the root component. The state and its effects are functions of `ComposerState` so
// that tests can drive them; each part of the screen is handed only the signals it uses.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/book/library/records.hpp"
#include "app/book/library/store.hpp"
#include "app/ipc/protocol.hpp"
#include "app/settings/settings.hpp"
#include "app/state/app_signals.hpp"
#include "app/supervisor/supervisor.hpp"
#include "app/views/sections/live_section.hpp"
#include "app/views/unified_composer/book_details.hpp"
#include "app/views/unified_composer/book_removal.hpp"
#include "app/views/unified_composer/book_upload.hpp"
#include "engine/json.hpp"
#include "ui/component.hpp"
#include "ui/task.hpp"

namespace app {

// The composer; it takes the app-wide signals from context (see app_signals).
struct UnifiedComposerProps {
  bool operator==(const UnifiedComposerProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// The composer's own signals, created in this order when it first mounts (kept by ComposerBackground for the
// composers mounted after it), with the app-wide ones beside them.
struct ComposerState {
  AppSignals app;
  ui::Signal<BookLibrary> book_library;                      // library.json as last loaded; empty until read
  ui::Signal<std::optional<Uuid>> selected_book_id;          // the book chosen in the book select
  ui::Signal<std::uint32_t> page_start;                      // 1
  ui::Signal<std::uint32_t> page_end;                        // 1
  ui::Signal<std::uint32_t> current_page;                    // 1: the page shown in the PDF preview
  ui::Signal<BlockTypeSet> enabled_block_types;              // all eleven
  ui::Signal<std::uint8_t> rotation_count;                   // 3
  ui::Signal<std::string> pedagogy_style;                    // "brilliant"
  ui::Signal<EventLog> event_log;                            // the live event log
  ui::Signal<std::optional<BookGenerationState>> generation_state;  // of the current authoring context
  ui::Signal<std::optional<BookRunRecord>> current_book_run;        // newest run of the book not cancelled
  ui::Signal<std::string> history_folder;                    // the lessons folder, as text
  ui::Signal<std::optional<std::string>> page_render_error;  // of the last save of the planned sessions
  ui::Signal<bool> book_uploading;                           // the upload and planning task runs
  ui::Signal<std::uint64_t> upload_revision;                 // raised by each upload
  ui::Signal<std::optional<std::string>> upload_error;       // what went wrong with the last upload
  ui::Signal<std::optional<Uuid>> uploaded_book;             // added by the last upload, not selected yet
  ui::Signal<std::optional<Uuid>> viewed_session_id;         // the planned session shown in the OCR viewer
  ui::Signal<std::optional<Uuid>> last_selected_book_id;     // the selection the selection effect handled last
  ui::Signal<std::optional<BookSession>> selected_book;      // copy of the selected book
  ui::Signal<PagesAhead> pages_rendered_ahead;              // their JPEGs, by page
  ui::Signal<bool> library_loading;                          // true until library.json was first read
  ui::Signal<std::optional<LibraryTrouble>> library_trouble;  // why library.json could not be used, if so
  // Whether a read of library.json (reload_book_library) is under way: it reads again when the file was saved
  // while it read, so a revision raised meanwhile starts no read of its own.
  std::shared_ptr<bool> library_reading;
  std::shared_ptr<bool> upload_dialog_open;  // the upload's file dialog is open
  LiveInputs live_inputs;  // the live section's form

  // Fresh signals with their start values. `book_library` starts empty: library.json under the storage root is
  // read on a worker once the composer is shown (reload_book_library), which may take a while for a big store.
  static ComposerState create(AppSignals app);
  bool operator==(const ComposerState&) const = default;

  // The signals each part of the book column uses.
  BookUploadButtonProps upload_button() const;
  BookRemoveButtonProps remove_button() const;
  BookDetailsProps details() const;
};

// Where the composer starts work that must outlive it: a view that lives as long as the program (the App)
// provides it as a context, so that a book import under way when the author leaves Author mode still finishes,
// records its book in library.json and asks for its plan. A composer mounted without it (alone, in a test) uses
// its own scope.
struct ComposerBackground {
  ui::Spawner tasks;
  // The state of the first composer mounted, which every later one takes over: what the author chose and typed
  // (book, pages, scope, request, source) and the event log are there again when Author mode returns, and a
  // composer shown while an upload started by an earlier one runs shows its wait, its error when it fails, and
  // the book it added, selected (the upload may end while no composer is shown).
  std::shared_ptr<std::optional<ComposerState>> kept = std::make_shared<std::optional<ComposerState>>();
};

// ---- the composer's effects, in the order it creates them --------------------------------------------------

// When the selection differs from the one handled last: for a book in the library, the page range 1..its page
// count, page 1, its generation state and newest run, and a fresh authoring state (no draft, empty log, status
// Ready and no pack view unless a generation is under way, no page error, no pages rendered ahead); for no book,
// no generation state, run, page error or pages rendered ahead. A selected id that no book has changes nothing.
// Then the selection is the one handled last.
void on_book_selected(const ComposerState& state);
// While a book is selected: its newest run that is not cancelled, after every change of the library.
void sync_current_book_run(const ComposerState& state);
// When the composer is shown and after each save that the supervisor reports: library.json loaded, on a worker.
// The library read is set when the file is still the one that was read; one saved since is read again. The first
// library set ends `library_loading`; `library_trouble` is set with it, to what kept library.json from use. One read at a time: started while another runs, it ends at once (that one
// takes the save).
ui::Task<void> reload_book_library(ComposerState state);
// A copy of the selected book, after every change of the selection or of the library.
void sync_selected_book(const ComposerState& state);
// Selects the book an upload added, once the library read lists it, and forgets it: an upload that ended while
// another composer was shown, or none, has its book selected by the composer shown now.
void select_uploaded_book(const ComposerState& state);

// ---- values worked out at each render ------------------------------------------------------------------------

// The newest run of the book whose status is not cancelled (runs are kept in creation order).
std::optional<BookRunRecord> newest_open_run(const BookLibrary& library, const Uuid& book_id);

// True unless a book is selected that has no run other than cancelled ones, is in the library, has a ready
// preview and a session mapping with at least one session, and the mapping fits the preview. The live section's
// form is disabled while it holds.
bool live_section_locked(const BookLibrary& library, const std::optional<Uuid>& selected);

// The state as the banner and the details block show it: "Idle", "Ready", "Generating { progress: 0.5 }",
// "Errored { message: \"…\" }" (the message quoted, with quotes, backslashes and control characters escaped).
std::string book_state_text(const BookGenerationState& state);

// A change of library.json by the composer: loads the file afresh, applies `change` and saves it in one job on a
// worker, holding the library's lock so that no save of the supervisor is lost, then sets `book_library` to what
// was saved. `change` runs on the worker: it must not touch UI state. When the file cannot be read or the save
// fails, nothing changes and the error's text is given for the view. A task dropped before the job ended leaves
// library.json as the job saved it and `book_library` as it was.
[[nodiscard]] ui::Task<std::expected<void, std::string>> apply_library_change(ui::Signal<BookLibrary> book_library,
                                                                            std::function<void(BookLibrary&)> change);

}  // namespace app
