/*
 * Holds the logic behind the composer's shared state: it creates the signals, hands subsets of
 * them to the buttons and details view, and keeps the signals that depend on the library in step
 * with it. A library value arrives through reload_book_library or apply_library_change. The on_,
 * sync_ and select_ functions then derive the selected book, its open run and its page range from
 * that value and the selected id. File work runs in blocking jobs, and signals are set only after
 * the await.
 */
#include <charconv>
#include <cmath>
#include <optional>

#include "app/book/library/store.hpp"
#include "app/common/debug_text.hpp"
#include "app/common/paths.hpp"
#include "app/views/style/blocking.hpp"
#include "app/views/unified_composer/composer.hpp"
#include "engine/utf8.hpp"

namespace app {

namespace {

// Shortest digits that read back as the same float: fixed notation with at least one decimal, exponent form for
// very small and very large values ("0.5", "1.0", "1e-7", "1e16").
std::string float_text(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  const float a = std::fabs(v);
  // Zero is excluded here so that it takes the fixed path and prints as "0.0" instead of in
  // exponent form.
  if (a != 0 && (a < 1e-4f || a >= 1e16f)) {
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    const auto e = s.find('e');
    std::string mantissa = s.substr(0, e);
    std::string exponent = s.substr(e + 1);
    const bool negative = exponent.starts_with('-');
    // to_chars pads the exponent to at least two digits and signs it, so 1e-7 arrives as "1e-07":
    // the sign is remembered first, then "-07" is cut to "7". "+16" becomes "16".
    exponent.erase(0, exponent.find_first_not_of("+-0"));
    return mantissa + "e" + (negative ? "-" : "") + (exponent.empty() ? "0" : exponent);
  }
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

bool is_cancelled(const BookRunRecord& run) { return run.status == BookRunStatus::Cancelled; }

// What one blocking read brings back; the stamp lets the caller tell whether the file was saved
// again before the result is used.
struct LibraryRead {
  BookLibrary library;
  std::optional<LibraryStamp> stamp;  // of the file read
  std::optional<LibraryTrouble> trouble;
};

// Marks a read of library.json under way for as long as it lives (also when the read throws or is dropped).
struct ReadUnderWay {
  bool& flag;
  explicit ReadUnderWay(bool& f) : flag(f) { flag = true; }
  ~ReadUnderWay() { flag = false; }
  ReadUnderWay(const ReadUnderWay&) = delete;
  ReadUnderWay& operator=(const ReadUnderWay&) = delete;
};

}  // namespace

// library_loading starts true so that select_uploaded_book waits for the first finished read. The
// two shared bools are pointers, so copies of the state see the same flag. The folder path is made
// valid UTF-8 because a native path may hold arbitrary bytes.
ComposerState ComposerState::create(AppSignals app) {
  return ComposerState{
      .app = std::move(app),
      .book_library = ui::Signal<BookLibrary>(BookLibrary{}),
      .selected_book_id = ui::Signal<std::optional<Uuid>>(std::nullopt),
      .page_start = ui::Signal<std::uint32_t>(1),
      .page_end = ui::Signal<std::uint32_t>(1),
      .current_page = ui::Signal<std::uint32_t>(1),
      .enabled_block_types = ui::Signal<BlockTypeSet>(default_enabled_block_types()),
      .rotation_count = ui::Signal<std::uint8_t>(kDefaultRotationCount),
      .pedagogy_style = ui::Signal<std::string>(std::string(kDefaultPedagogyStyle)),
      .event_log = ui::Signal<EventLog>(EventLog{}),
      .generation_state = ui::Signal<std::optional<BookGenerationState>>(std::nullopt),
      .current_book_run = ui::Signal<std::optional<BookRunRecord>>(std::nullopt),
      .history_folder = ui::Signal<std::string>(engine::utf8::replace_invalid(lessons_dir().native())),
      .page_render_error = ui::Signal<std::optional<std::string>>(std::nullopt),
      .book_uploading = ui::Signal<bool>(false),
      .upload_revision = ui::Signal<std::uint64_t>(0),
      .upload_error = ui::Signal<std::optional<std::string>>(std::nullopt),
      .uploaded_book = ui::Signal<std::optional<Uuid>>(std::nullopt),
      .viewed_session_id = ui::Signal<std::optional<Uuid>>(std::nullopt),
      .last_selected_book_id = ui::Signal<std::optional<Uuid>>(std::nullopt),
      .selected_book = ui::Signal<std::optional<BookSession>>(std::nullopt),
      .pages_rendered_ahead = ui::Signal<PagesAhead>(PagesAhead{}),
      .library_loading = ui::Signal<bool>(true),
      .library_trouble = ui::Signal<std::optional<LibraryTrouble>>(std::nullopt),
      .library_reading = std::make_shared<bool>(false),
      .upload_dialog_open = std::make_shared<bool>(false),
      .live_inputs = LiveInputs::create(),
  };
}

BookUploadButtonProps ComposerState::upload_button() const {
  return {.book_library = book_library,
          .selected_book_id = selected_book_id,
          .page_render_error = page_render_error,
          .book_uploading = book_uploading,
          .upload_revision = upload_revision,
          .upload_error = upload_error,
          .uploaded_book = uploaded_book,
          .dialog_open = upload_dialog_open,
          .library_revision = app.library_revision,
          .generation_coroutine = app.generation_coroutine};
}

BookRemoveButtonProps ComposerState::remove_button() const {
  return {.settings = app.settings,
          .book_library = book_library,
          .selected_book_id = selected_book_id,
          .page_render_error = page_render_error,
          .lesson_draft = app.lesson_draft,
          .pack_run_view = app.pack_run_view,
          .event_log = event_log};
}

BookDetailsProps ComposerState::details() const {
  return {.book_library = book_library,
          .selected_book_id = selected_book_id,
          .page_start = page_start,
          .page_end = page_end,
          .current_page = current_page,
          .page_render_error = page_render_error,
          .pages_rendered_ahead = pages_rendered_ahead,
          .viewed_session_id = viewed_session_id};
}


// Walks the runs from the back, so the last stored entry counts as the newest. With an open run
// followed by a cancelled one for the same book, the open one is returned.
std::optional<BookRunRecord> newest_open_run(const BookLibrary& library, const Uuid& book_id) {
  for (auto it = library.runs.rbegin(); it != library.runs.rend(); ++it) {
    if (it->snapshot.book_id == book_id && !is_cancelled(*it)) return *it;
  }
  return std::nullopt;
}

void on_book_selected(const ComposerState& st) {
  const std::optional<Uuid> selected = st.selected_book_id.read();
  // Makes a repeated call for the same selection harmless: without it, each call would put the
  // page range back to the whole book and empty the event log.
  if (selected == st.last_selected_book_id.peek()) return;
  if (!selected) {
    st.generation_state.set(std::nullopt);
    st.current_book_run.set(std::nullopt);
    st.page_render_error.set(std::nullopt);
    st.pages_rendered_ahead.set({});  // rendered ahead for the book shown before
  } else if (auto it = st.book_library.peek().books.find(*selected); it != st.book_library.peek().books.end()) {
    // A copy, so the values used below do not hang on an iterator into the library while signals
    // are being set.
    const BookSession book = it->second;
    st.page_end.set(book.page_count);
    st.current_page.set(1);
    st.page_start.set(1);
    st.generation_state.set(book.generation_state);
    st.current_book_run.set(newest_open_run(st.book_library.peek(), book.id));
    st.app.lesson_draft.set(std::nullopt);
    st.event_log.set(EventLog{});
    // A generation that is under way keeps its status line and its pack card: its events still arrive.
    if (!generation_busy(st.app.daemon_status.peek())) {
      st.app.daemon_status.set(DaemonStatus::ready());
      st.app.pack_run_view.set(std::nullopt);
    }
    st.page_render_error.set(std::nullopt);
    st.pages_rendered_ahead.set({});  // rendered ahead for the book shown before
  }
  // Recorded last, and also for an id the library does not hold, so each change of selection is
  // handled once.
  st.last_selected_book_id.set(selected);
}

void sync_current_book_run(const ComposerState& st) {
  const BookLibrary& library = st.book_library.read();
  const std::optional<Uuid>& selected = st.selected_book_id.read();
  if (!selected) return;
  std::optional<BookRunRecord> open = newest_open_run(library, *selected);
  // A run the author has just cancelled stays on the card, as cancelled, until the book has an open run again or
  // is chosen anew.
  const std::optional<BookRunRecord>& shown = st.current_book_run.peek();
  if (!open && shown && is_cancelled(*shown) && shown->snapshot.book_id == *selected) return;
  // Reached with no open run too, which clears the card unless the check above kept a cancelled
  // run.
  st.current_book_run.set(std::move(open));
}

// Takes the state by value: the coroutine frame then owns a share of the library_reading flag that
// the guard below refers to, even if the caller's state is gone.
ui::Task<void> reload_book_library(ComposerState st) {
  // A second call during a read can leave at once, because the running one compares stamps and
  // reads again if the file has changed.
  if (*st.library_reading) co_return;
  const ReadUnderWay reading{*st.library_reading};
  for (;;) {
    auto job = ui::run_blocking([] {
      // Lives until the lambda returns, so the library, its stamp and its trouble are all read
      // under the same hold.
      const auto held = hold_library();
      LibraryRead read{load_library(), {}, {}};
      read.stamp = library_stamp(storage_root());
      read.trouble = library_trouble(storage_root());
      return read;
    });
    LibraryRead read = co_await job;
    // Saved again since (by the composer, a run card or the supervisor): the library set now must be that save's.
    if (library_stamp(storage_root()) != read.stamp) continue;
    st.book_library.set(std::move(read.library));
    if (st.library_trouble.peek() != read.trouble) st.library_trouble.set(std::move(read.trouble));
    // Lowered after the library is set; select_uploaded_book, which waits for this flag, then
    // looks the book up in the loaded library.
    if (st.library_loading.peek()) st.library_loading.set(false);
    co_return;
  }
}

void sync_selected_book(const ComposerState& st) {
  const std::optional<Uuid>& selected = st.selected_book_id.read();
  const BookLibrary& library = st.book_library.read();
  std::optional<BookSession> book;
  if (selected) {
    if (auto it = library.books.find(*selected); it != library.books.end()) book = it->second;
  }
  // An id that is missing from the library gives an empty value here, the same as no selection.
  st.selected_book.set(std::move(book));
}

void select_uploaded_book(const ComposerState& st) {
  const std::optional<Uuid>& uploaded = st.uploaded_book.read();
  // Selecting must wait for the book to be in the library: on_book_selected fills the page range
  // and state from that entry, and does not repeat the work for an id it has already recorded.
  if (!uploaded || st.library_loading.read() || !st.book_library.read().books.contains(*uploaded)) return;
  // Copied before the next line clears the signal that the reference points into.
  const Uuid id = *uploaded;
  st.uploaded_book.set(std::nullopt);
  if (st.selected_book_id.peek() != id) st.selected_book_id.set(id);
}

// Unlocked needs every step to pass: a known book without an open run, a ready preview, and a
// non-empty mapping that validates against that preview. A cancelled run does not lock.
bool live_section_locked(const BookLibrary& library, const std::optional<Uuid>& selected) {
  if (!selected) return true;
  for (const BookRunRecord& run : library.runs) {
    if (run.snapshot.book_id == *selected && !is_cancelled(run)) return true;
  }
  auto it = library.books.find(*selected);
  if (it == library.books.end()) return true;
  const BookSession& book = it->second;
  if (!book.preview || book.preview->status != PreviewStatus::Ready) return true;
  if (!book.mapping || book.mapping->sessions.empty()) return true;
  return !validate_book_mapping(*book.mapping, *book.preview);
}

std::string book_state_text(const BookGenerationState& state) {
  if (std::holds_alternative<StatusIdle>(state)) return "Idle";
  if (std::holds_alternative<StatusReady>(state)) return "Ready";
  if (const auto* g = std::get_if<BookGenerating>(&state)) return "Generating { progress: " + float_text(g->progress) + " }";
  // std::get throws for any other alternative, so a state added to the variant needs its own
  // branch above.
  return "Errored { message: " + debug_quoted(std::get<BookErrored>(state).message) + " }";
}

ui::Task<std::expected<void, std::string>> apply_library_change(ui::Signal<BookLibrary> book_library,
                                                                std::function<void(BookLibrary&)> change) {
  // The storage root is taken when the job is created, before any blocking work starts, and the
  // change runs inside the job, so what it captures must be usable there.
  auto job = run_expected([root = storage_root(), change = std::move(change)] { return update_library(root, change); });
  std::expected<BookLibrary, std::string> updated = co_await job;
  if (!updated) co_return std::unexpected(std::move(updated.error()));
  // Shows the library that update_library returned, not a locally edited copy. On failure the
  // signal keeps its former value and the caller gets the error text.
  book_library.set(std::move(*updated));
  co_return std::expected<void, std::string>();
}

}  // namespace app
