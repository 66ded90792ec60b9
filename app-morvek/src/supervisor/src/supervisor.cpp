#include "app/supervisor/supervisor.hpp"

#include <fmt/format.h>
#include <glib.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <system_error>
#include <utility>

#include "app/book/library/store.hpp"
#include "app/ipc/reconcile.hpp"
#include "app/lesson_file/lesson_file.hpp"
#include "app/pack_store/pack_store.hpp"
#include "app/common/paths.hpp"
#include "engine/lesson.hpp"
#include "engine/utf8.hpp"

namespace app {

namespace fs = std::filesystem;
namespace json = engine::json;

PackProgress pack_progress_snapshot(const PackManifest& manifest, bool finished) {
  PackProgress p{manifest.pack_id, manifest.source_filename, {}, finished};
  for (const auto& item : manifest.items) {
    p.items.push_back({item.order, item.title, item.topic_slug, item.status, item.error_message, item.source_text});
  }
  return p;
}

namespace {

// Blank in the Unicode sense: nothing but white space (the line is valid UTF-8).
bool is_blank(std::string_view line) {
  // An event line starts with its brace: a printable ASCII byte is no white space.
  if (!line.empty() && line[0] > ' ' && line[0] < 0x7f) return false;
  const char* p = line.data();
  const char* end = p + line.size();
  while (p < end) {
    if (!g_unichar_isspace(g_utf8_get_char(p))) return false;
    p = g_utf8_next_char(p);
  }
  return true;
}

bool finished_status(const std::string& status) { return status == "saved" || status == "failed"; }

constexpr std::string_view kRetryWithoutLesson = "Retry finished without a saved lesson";

// What became of a lesson event's payload.
struct LessonOutcome {
  bool saved = false;
  bool write_failed = false;  // read as a lesson, but its file could not be written
  std::string lesson_id;
  fs::path path;
  std::string failure;  // "invalid lesson payload: {}" or "save failed: {}"

  std::optional<std::string> file_name() const {
    if (path.filename().empty()) return std::nullopt;
    char* valid = g_utf8_make_valid(path.filename().c_str(), -1);
    std::string name(valid);
    g_free(valid);
    return name;
  }
};

enum class Flow : std::uint8_t { Next, End };

// Between a step on a worker and the task that waits for it: whether the step is under way, and whether the task
// was dropped.
struct StepGate {
  std::mutex m;
  std::condition_variable cv;
  bool running = false;
  bool dropped = false;
};

class Supervisor {
 public:
  Supervisor(AppSignals signals, SupervisorOptions options)
      : s_(std::move(signals)), o_(std::move(options)) {
    if (!o_.launch.console) o_.launch.console = write_to_stderr;
  }

  // Before the first request: a book left "processing" by an earlier run of the program waits for a plan that no
  // daemon will send (the program ended first); it is shown failed, with why. library.json is read (and written
  // when a book changes) on a worker: it can be large, and this runs at start-up.
  ui::Task<void> fail_interrupted_plans() {
    auto job = ui::run_blocking([root = root()] { return fail_interrupted_planning(root, kPlanningInterrupted); });
    auto marked = co_await job;
    if (!marked) {
      print(fmt::format("Cannot mark interrupted book planning as failed: {}", marked.error().text()));
    } else if (*marked > 0) {
      print(fmt::format("Marked {} interrupted book planning(s) as failed", *marked));
      bump_revision();
    }
  }

  // Handles one request to its end. A planning request that ends without the daemon's answer (the daemon did not
  // start, the line could not be sent, the connection broke or timed out) leaves its book failed with the reason,
  // never "processing" for good.
  ui::Task<void> run(const DaemonRequest& request) {
    auto handled = handle(request);
    co_await handled;
    if (run_.plan_book_id && !run_.plan_settled) {
      const DaemonStatus& st = s_.daemon_status.peek();
      std::string reason = st.kind == DaemonStatus::Kind::Failed ? st.text : std::string(kPlanningEndedWithoutPlan);
      auto marked = off_ui_thread([this, reason = std::move(reason)] {
        mark_planning_failed(reason);
        return Flow::End;
      });
      co_await marked;
    }
  }

 private:
  static constexpr std::string_view kPlanningInterrupted =
      "planning was interrupted: the program ended before the daemon's plan arrived";
  static constexpr std::string_view kPlanningEndedWithoutPlan = "planning ended without a plan from the daemon";
  ui::Task<void> handle(const DaemonRequest& request);
  // The state of the request in hand.
  struct Run {
    std::string interpreter_path;
    fs::path data_dir;
    std::optional<IpcCorrelation> active_correlation;
    std::optional<fs::path> pack_folder;  // where the request's lessons are saved (all pack requests)
    std::optional<PackManifest> manifest;  // generate_pack and retry_pack_item only
    std::optional<std::string> pack_id;    // the running pack
    bool pack_run = false;
    bool lesson_continues = false;
    std::optional<std::uint32_t> retry_order;
    std::optional<Uuid> plan_book_id;
    bool plan_settled = false;  // the planning request's book got its plan or its failure
    std::optional<LibraryStamp> library_seen;  // library.json at the last look
    bool cancelled = false;  // the book run was cancelled at that look
    std::optional<std::string> write_error;  // the first file of the run that could not be written
  };

  // What a step does to the signals, the console and the daemon: done at once on the UI thread; kept, in order, for
  // the UI thread while the step runs on a worker (see off_ui_thread).
  template <class F>
  void on_ui(F&& fn) const {
    if (deferred_) deferred_->emplace_back(std::forward<F>(fn));
    else fn();
  }
  void print(std::string_view line) const {
    if (!deferred_) return o_.launch.console(line);
    deferred_->emplace_back([this, text = std::string(line)] { o_.launch.console(text); });
  }
  void status(DaemonStatus st) const {
    on_ui([this, st = std::move(st)]() mutable { s_.daemon_status.set(std::move(st)); });
  }
  // Prints a failed write and keeps the first one as the run's error.
  void write_failed(std::string line) {
    print(line);
    if (!run_.write_error) run_.write_error = std::move(line);
  }
  // The end of a run that went as the daemon meant: Done, unless something it had to write was not written.
  void finish() const {
    status(run_.write_error ? DaemonStatus::failed(*run_.write_error) : DaemonStatus::done());
  }
  // For a pack made by this run that planned lessons and saved none of them, the message that says so.
  std::optional<std::string> nothing_saved() const {
    if (!run_.pack_run || !run_.manifest || run_.manifest->items.empty()) return std::nullopt;
    const auto& items = run_.manifest->items;
    if (std::any_of(items.begin(), items.end(), [](const PackManifestItem& i) { return i.status == "saved"; })) {
      return std::nullopt;
    }
    const auto failed = std::count_if(items.begin(), items.end(),
                                      [](const PackManifestItem& i) { return i.status == "failed"; });
    return fmt::format("Pack finished without a saved lesson: {} of {} items failed", failed, items.size());
  }
  fs::path root() const { return o_.storage_root ? *o_.storage_root : storage_root(); }
  std::string now() const { return manifest_time(o_.clock()); }

  // ---- pack items
  PackManifestItem* item(std::uint32_t order) {
    if (!run_.manifest || !run_.pack_folder) return nullptr;
    for (auto& i : run_.manifest->items) {
      if (i.order == order) return &i;
    }
    return nullptr;
  }
  void show_pack(bool finished) const {
    if (!run_.manifest) return;
    on_ui([this, view = pack_progress_snapshot(*run_.manifest, finished)]() mutable {
      s_.pack_run_view.set(std::move(view));
    });
  }
  void touch_pack_manifest() {
    if (!run_.manifest || !run_.pack_folder) return;
    run_.manifest->updated_at = now();
    if (auto saved = save_pack_manifest(*run_.pack_folder, *run_.manifest); !saved) {
      write_failed(fmt::format("Failed to write pack manifest: {}", saved.error().text()));
    }
  }
  void mark_pack_item_running(std::uint32_t order) {
    auto* i = item(order);
    if (!i) return;
    i->status = "running";
    i->error_message.reset();
    touch_pack_manifest();
  }
  void apply_pack_item_status(std::uint32_t order, const std::string& st, const std::optional<std::string>& message) {
    auto* i = item(order);
    if (!i) return;
    i->status = st;
    if (st == "failed") i->error_message = message;
    else i->error_message.reset();
    touch_pack_manifest();
  }
  void record_pack_item_lesson(std::uint32_t order, const LessonOutcome& outcome) {
    auto* i = item(order);
    if (!i) return;
    if (outcome.saved) {
      i->status = "saved";
      i->error_message.reset();
      i->lesson_id = outcome.lesson_id;
      i->lesson_path = outcome.file_name();
    } else {
      i->status = "failed";
      i->error_message = outcome.failure;
    }
    touch_pack_manifest();
  }
  void mark_pack_item_failed(std::uint32_t order, const std::string& message) {
    auto* i = item(order);
    if (!i) return;
    i->status = "failed";
    i->error_message = message;
    touch_pack_manifest();
  }
  void fail_unfinished_items(const std::string& message) {
    if (!run_.manifest || !run_.pack_folder) return;
    for (auto& i : run_.manifest->items) {
      if (run_.retry_order && i.order != *run_.retry_order) continue;
      if (finished_status(i.status)) continue;
      i.status = "failed";
      i.error_message = message;
    }
    touch_pack_manifest();
    show_pack(true);
  }

  // ---- library
  void bump_revision() const {
    on_ui([this] { s_.library_revision.set(s_.library_revision.peek() + 1); });
  }
  void save_library_or_print(const BookLibrary& library, std::string_view message) {
    if (auto saved = save_library(root(), library); !saved) {
      write_failed(fmt::format(fmt::runtime(message), saved.error().text()));
    } else {
      bump_revision();
    }
  }
  void update_planned_lesson(const IpcCorrelation& c, const std::optional<Uuid>& session_id,
                             PlannedLessonStatus new_status, std::string_view save_message) {
    if (!session_id || !c.book_id) return;
    const auto held = hold_library();
    BookLibrary library = load_library(root());
    auto book = library.books.find(*c.book_id);
    if (book == library.books.end() || !book->second.planned_lessons) return;
    auto& planned = *book->second.planned_lessons;
    auto it = std::find_if(planned.begin(), planned.end(), [&](const PlannedLesson& p) { return p.id == *session_id; });
    if (it == planned.end()) return;
    it->status = std::move(new_status);
    save_library_or_print(library, save_message);
  }
  // The reconciliation's result, printed; false when the rest of the event is to be skipped.
  bool hand_over(ReconcileResult r, std::string_view failure, std::string_view stale) {
    switch (r) {
      case ReconcileResult::PersistenceFailed:
        write_failed(fmt::format(fmt::runtime(failure), text(BookStoreError::PersistenceFailed)));
        return true;
      case ReconcileResult::NotApplied:
        print(stale);
        return false;
      case ReconcileResult::Applied:
        bump_revision();
        return true;
    }
    return true;
  }

  // ---- events
  // The request under way is a book run's: its correlation names the book and the run.
  bool in_book_run() const {
    return run_.active_correlation && run_.active_correlation->run_id && run_.active_correlation->book_id;
  }
  // Whether the book run of this request is cancelled in library.json. The file is read again only when it
  // changed since the last look (the cancel button saves it), so a stream of events costs a stat each.
  bool book_run_cancelled() {
    if (!in_book_run()) return false;
    return book_run_cancelled_in_library();
  }
  // Whether the cancellation check of the next event reads library.json: a book run's, and the file changed
  // since the last look (another writer saved it: the cancel button, the author's session ticks, an upload).
  bool cancellation_check_reads() {
    if (!in_book_run()) return false;
    const std::optional<LibraryStamp> seen = library_stamp(root());
    return seen && run_.library_seen != seen;
  }
  bool book_run_cancelled_in_library() {
    const std::optional<LibraryStamp> seen = library_stamp(root());
    if (!seen) return false;
    if (run_.library_seen == seen) return run_.cancelled;
    run_.library_seen = seen;
    const BookLibrary library = load_library(root());
    const IpcCorrelation& c = *run_.active_correlation;
    run_.cancelled = std::any_of(library.runs.begin(), library.runs.end(), [&](const BookRunRecord& r) {
      return r.snapshot.run_id == *c.run_id && r.snapshot.book_id == *c.book_id &&
             r.status == BookRunStatus::Cancelled;
    });
    return run_.cancelled;
  }
  bool names_other_pack(const std::string* event_pack) const {
    if (!event_pack || event_pack->empty()) return false;
    return !run_.pack_id || *event_pack != *run_.pack_id;
  }
  // Applies the event; it may take texts out of it.
  Flow apply(DaemonEvent& event);
  // A decoded line applied, skipped (a type this program does not know) or nothing: the text that ends the
  // connection is then in `lost`.
  std::optional<Flow> take(std::expected<DaemonEvent, EventDecodeError>& event, std::string& lost);
  Flow on_progress(ProgressEvent& e);
  Flow on_pack_plan(const PackPlanEvent& e);
  Flow on_item_status(const ItemStatusEvent& e);
  Flow on_lesson(const LessonEvent& e);
  Flow on_pack_complete(const PackCompleteEvent& e);
  Flow on_plan_response(const PlanBookLessonsResponse& e);
  Flow on_error(const ErrorEvent& e);
  // Runs `step` on a worker thread while the task waits, the UI loop going on meanwhile: an event's files
  // (library.json, the lesson, the pack's manifest and curriculum) are read and written there. What the step does
  // on the UI (on_ui) is done afterwards, in its order, back on the UI thread. Dropping the task waits for a step
  // under way, which uses this supervisor; a step that has not begun then does nothing.
  ui::Task<Flow> off_ui_thread(std::function<Flow()> step);
  LessonOutcome save_lesson(const LessonEvent& e, std::optional<engine::Lesson>& lesson);
  // The planning request's book gets OCR status failed with `message`; then the run ends Failed with it.
  Flow fail_planning(const std::string& message);
  void mark_planning_failed(const std::string& message);

  ui::Task<void> events();
  // A book run that this request no longer generates, since its daemon was lost or did not start, is not left
  // active as if it went on in the background (see reconcile_run_interrupted); library.json is changed on a worker.
  ui::Task<void> interrupt_book_run(std::string message);

  AppSignals s_;
  SupervisorOptions o_;
  std::optional<DaemonHandle> daemon_;
  Run run_;
  // The settings' data folder when the step under way began (the settings are the UI's).
  fs::path settings_data_dir_;
  // Where the step under way on a worker keeps its UI work; null on the UI thread.
  std::vector<std::function<void()>>* deferred_ = nullptr;
};

ui::Task<void> Supervisor::handle(const DaemonRequest& request) {
  run_ = Run{};
  const Settings settings = s_.settings.peek();
  run_.interpreter_path = o_.interpreter(settings);
  run_.active_correlation = request.correlation();
  if (request.requires_correlation() && !run_.active_correlation->names_all_ids()) {
    status(DaemonStatus::failed(std::string(kCorrelationGateMessage)));
    co_return;
  }
  run_.data_dir = s_.settings.peek().data_dir;
  // A pack id that the pack store would map to its shared "_invalid" folder would mix the files of unrelated
  // packs there; such a request is refused before anything is written.
  if (const std::string* pack_id = request.pack_id()) {
    if (!is_valid_pack_id(*pack_id)) {
      std::string message = fmt::format("Invalid pack id: {}", *pack_id);
      print(message);
      status(DaemonStatus::failed(std::move(message)));
      co_return;
    }
    // Every file of the pack goes into this folder: it must not lead out of the data folder through a link.
    run_.pack_folder = checked_pack_dir(run_.data_dir, *pack_id);
    if (!run_.pack_folder) {
      std::string message = fmt::format("Pack folder {} lies outside the data folder {}",
                                        pack_dir(run_.data_dir, *pack_id).string(), run_.data_dir.string());
      print(message);
      status(DaemonStatus::failed(std::move(message)));
      co_return;
    }
    run_.pack_id = *pack_id;
  }

  if (const auto* g = std::get_if<GeneratePack>(&request)) {
    run_.pack_run = run_.lesson_continues = true;
    std::error_code ec;
    fs::create_directories(*run_.pack_folder, ec);
    if (ec) write_failed(fmt::format("Failed to create pack dir {}: {}", run_.pack_folder->string(), ec.message()));
    s_.lesson_draft.set(std::nullopt);
    PackManifest m;
    m.pack_id = g->pack_id;
    m.pack_slug = g->pack_slug;
    // A manifest whose text is not UTF-8 could not be read back, and the pack not restored.
    m.source_filename = engine::utf8::replace_invalid(g->source_filename);
    m.difficulty = g->difficulty;
    m.target_language = g->target_language;
    m.created_at = m.updated_at = now();
    run_.manifest = std::move(m);
  } else if (std::holds_alternative<ResumeBookPack>(request)) {
    run_.pack_run = run_.lesson_continues = true;
  } else if (const auto* r = std::get_if<RetryPackItem>(&request)) {
    run_.lesson_continues = true;
    run_.retry_order = r->pack_order;
    auto loaded = load_pack_manifest(*run_.pack_folder);
    std::optional<std::string> reason;
    if (!loaded) reason = loaded.error().text();
    else if (std::none_of(loaded->items.begin(), loaded->items.end(),
                          [&](const PackManifestItem& i) { return i.order == r->pack_order; })) {
      reason = fmt::format("item {} not in manifest", r->pack_order);
    }
    if (reason) {
      std::string message =
          fmt::format("Cannot retry pack item (manifest in {}): {}", run_.pack_folder->string(), *reason);
      print(message);
      status(DaemonStatus::failed(std::move(message)));
      co_return;
    }
    run_.manifest = std::move(*loaded);
    mark_pack_item_running(r->pack_order);
  } else {
    run_.plan_book_id = std::get<PlanBookLessons>(request).book_id;
  }
  show_pack(false);

  if (!daemon_) {
    status(DaemonStatus::starting());
    auto start = spawn_daemon(run_.interpreter_path, o_.launch);
    auto started = co_await start;
    if (!started) {
      std::string message = "Failed to start daemon: " + started.error();
      fail_unfinished_items(message);
      auto interrupted = interrupt_book_run(message);
      co_await interrupted;
      status(DaemonStatus::failed(std::move(message)));
      co_return;
    }
    daemon_.emplace(std::move(*started));
    status(DaemonStatus::ready());
  }
  status(DaemonStatus::progress("Connecting…", 0, 1));

  auto send = send_daemon_request(*daemon_, request, o_.event_timeout);
  auto sent = co_await send;
  if (!sent) {
    daemon_.reset();
    status(DaemonStatus::starting());
    std::optional<std::string> message;
    auto restart = spawn_daemon(run_.interpreter_path, o_.launch);
    auto restarted = co_await restart;
    if (!restarted) {
      message = "Daemon restart failed: " + restarted.error();
    } else {
      auto resend = send_daemon_request(*restarted, request, o_.event_timeout);
      auto resent = co_await resend;
      if (!resent) message = "Daemon restart failed: " + resent.error();
      else daemon_.emplace(std::move(*restarted));
    }
    if (message) {
      fail_unfinished_items(*message);
      auto interrupted = interrupt_book_run(*message);
      co_await interrupted;
      status(DaemonStatus::failed(std::move(*message)));
      co_return;
    }
  }

  auto loop = events();
  co_await loop;
}

ui::Task<void> Supervisor::events() {
  std::string lost;
  std::string read;  // the last line read_line gave
  for (;;) {
    if (!daemon_) {
      fail_unfinished_items("daemon unexpectedly gone");
      auto interrupted = interrupt_book_run("daemon unexpectedly gone");
      co_await interrupted;
      status(DaemonStatus::failed("daemon unexpectedly gone"));
      co_return;
    }
    // A line that is in the read buffer already is decoded where it lies: a burst of events (the daemon's
    // progress lines come many to a read) then costs no copy of the line and no task per line.
    std::string_view line;
    auto buffered = daemon_->peek_line();
    if (buffered) {
      if (!*buffered) {
        lost = std::move(buffered->error().text);
        break;
      }
      line = **buffered;
    } else {
      auto next = daemon_->read_line(o_.event_timeout);
      auto got = co_await next;
      if (!got) {
        lost = got.error().timed_out ? "daemon sent no event for " + duration_text(o_.event_timeout)
                                     : std::move(got.error().text);
        break;
      }
      if (!*got) {
        lost = "daemon closed stdout";
        break;
      }
      read = std::move(**got);
      line = read;
    }
    if (is_blank(line)) {
      if (buffered) daemon_->drop_peeked_line();
      continue;
    }
    // Both ways give UTF-8 lines only.
    auto event = decode_daemon_event(line, LineEncoding::Utf8);
    // The event holds copies of its texts: a peeked line is done with before the event is applied, which may drop
    // the daemon.
    if (buffered) daemon_->drop_peeked_line();
    std::optional<Flow> flow;
    // Any event but progress may read and write files; a progress event reads library.json when another writer
    // changed it since the last look. An event's own saves change library.json: the cancellation check looks at
    // it again there, so that the progress events after it find it as they left it.
    if (event && (!std::holds_alternative<ProgressEvent>(*event) || cancellation_check_reads())) {
      auto applied = off_ui_thread([this, &event] {
        const Flow f = apply(*event);
        if (f == Flow::Next) book_run_cancelled();
        return f;
      });
      flow = co_await applied;
    } else {
      flow = take(event, lost);
    }
    if (!flow) break;
    if (*flow == Flow::End) co_return;
  }
  fail_unfinished_items("Connection to daemon lost");
  auto interrupted = interrupt_book_run("Connection to daemon lost");
  co_await interrupted;
  status(DaemonStatus::failed(std::move(lost)));
  daemon_.reset();
}

ui::Task<void> Supervisor::interrupt_book_run(std::string message) {
  if (!in_book_run()) co_return;
  auto step = off_ui_thread([this, message = std::move(message)] {
    switch (reconcile_run_interrupted(root(), *run_.active_correlation, message)) {
      case ReconcileResult::PersistenceFailed:
        write_failed(fmt::format("Failed to persist interrupted book run: {}", text(BookStoreError::PersistenceFailed)));
        break;
      case ReconcileResult::Applied:
        bump_revision();
        break;
      case ReconcileResult::NotApplied:
        break;
    }
    return Flow::End;
  });
  co_await step;
}

ui::Task<Flow> Supervisor::off_ui_thread(std::function<Flow()> step) {
  std::vector<std::function<void()>> effects;
  settings_data_dir_ = s_.settings.peek().data_dir;
  auto gate = std::make_shared<StepGate>();
  // Declared before the job: when the task is dropped, this waits for the step before `effects` goes.
  struct WaitForStep {
    std::shared_ptr<StepGate> gate;
    ~WaitForStep() {
      std::unique_lock lock(gate->m);
      gate->dropped = true;
      gate->cv.wait(lock, [this] { return !gate->running; });
    }
  } wait{gate};
  auto job = ui::run_blocking([this, gate, &effects, step = std::move(step)]() -> Flow {
    {
      std::lock_guard lock(gate->m);
      if (gate->dropped) return Flow::End;
      gate->running = true;
    }
    struct Done {
      Supervisor* s;
      StepGate* g;
      ~Done() {
        s->deferred_ = nullptr;
        std::lock_guard lock(g->m);
        g->running = false;
        g->cv.notify_all();
      }
    } done{this, gate.get()};
    deferred_ = &effects;
    return step();
  });
  const Flow flow = co_await job;
  for (auto& effect : effects) effect();
  co_return flow;
}

std::optional<Flow> Supervisor::take(std::expected<DaemonEvent, EventDecodeError>& event, std::string& lost) {
  if (event) return apply(*event);
  if (event.error().kind == EventDecodeError::Kind::UnknownType) return Flow::Next;
  lost = event.error().text();
  return std::nullopt;
}

Flow Supervisor::apply(DaemonEvent& event) {
  // The event's own correlation, none for a plan response; looked at in place, since a copy would copy its texts
  // for every event of a book run.
  const IpcCorrelation* correlation = std::visit(
      [](const auto& e) -> const IpcCorrelation* {
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, PlanBookLessonsResponse>) return nullptr;
        else return &e.correlation;
      },
      static_cast<const DaemonEvent::variant&>(event));
  if (run_.active_correlation && correlation && !IpcCorrelation::matches(*run_.active_correlation, *correlation)) {
    print("Ignoring stale or uncorrelated daemon event");
    return Flow::Next;
  }
  if (book_run_cancelled()) {
    // The author cancelled the run: nothing more of it is written, and the daemon, which would go on spending
    // model calls for it, is stopped (the next request starts another).
    std::string message = fmt::format("book run {} was cancelled; its remaining work was stopped",
                                      run_.active_correlation->run_id->text());
    print(message);
    on_ui([this] { daemon_.reset(); });
    status(DaemonStatus::failed(std::move(message)));
    return Flow::End;
  }
  // A progress event names no pack and writes no file: the commonest event goes straight to the status.
  if (auto* progress = std::get_if<ProgressEvent>(&event)) return on_progress(*progress);
  const std::string* event_pack = std::visit(
      [](const auto& e) -> const std::string* {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, PackPlanEvent> || std::is_same_v<E, ItemStatusEvent> ||
                      std::is_same_v<E, PackCompleteEvent>) {
          return &e.pack_id;
        } else if constexpr (std::is_same_v<E, LessonEvent> || std::is_same_v<E, ErrorEvent>) {
          return e.pack_id ? &*e.pack_id : nullptr;
        } else {
          return nullptr;
        }
      },
      static_cast<const DaemonEvent::variant&>(event));
  if (names_other_pack(event_pack)) {
    print(fmt::format("Ignoring daemon event for pack {} (running pack: {})", *event_pack,
                      run_.pack_id.value_or("none")));
    return Flow::Next;
  }
  // An event writes up to three files into the pack folder (lesson, manifest, curriculum) and library.json: each
  // folder is flushed once, after all of them. A progress event writes nothing.
  std::optional<FolderFlushBatch> flushes;
  if (!std::holds_alternative<ProgressEvent>(event)) flushes.emplace();
  return std::visit(
      [this](auto& e) -> Flow {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, ProgressEvent>) return on_progress(e);
        else if constexpr (std::is_same_v<E, PackPlanEvent>) return on_pack_plan(e);
        else if constexpr (std::is_same_v<E, ItemStatusEvent>) return on_item_status(e);
        else if constexpr (std::is_same_v<E, LessonEvent>) return on_lesson(e);
        else if constexpr (std::is_same_v<E, PackCompleteEvent>) return on_pack_complete(e);
        else if constexpr (std::is_same_v<E, PlanBookLessonsResponse>) return on_plan_response(e);
        else return on_error(e);
      },
      static_cast<DaemonEvent::variant&>(event));
}

Flow Supervisor::on_progress(ProgressEvent& e) {
  // The status is changed in place: a burst of progress lines then builds and moves no status per line. Applied
  // on a worker, the change waits for the end of the step, while the event is still there.
  on_ui([this, &e] {
    s_.daemon_status.with_mut([&](DaemonStatus& st) {
      st.kind = DaemonStatus::Kind::Progress;
      // Copied into the status's own buffer, which a long title then reuses from line to line.
      st.text.assign(e.step_title);
      st.step_n = e.step_n;
      st.total_steps = e.total_steps;
    });
  });
  return Flow::Next;
}

Flow Supervisor::on_pack_plan(const PackPlanEvent& e) {
  if (!run_.manifest || !run_.pack_folder) return Flow::Next;
  run_.manifest->items.clear();
  for (const auto& p : e.items) {
    PackManifestItem item;
    item.order = p.order;
    item.title = p.title;
    item.topic_slug = p.topic_slug;
    item.source_text = p.source_text;
    item.status = "pending";
    run_.manifest->items.push_back(std::move(item));
  }
  touch_pack_manifest();
  show_pack(false);
  return Flow::Next;
}

Flow Supervisor::on_item_status(const ItemStatusEvent& e) {
  if (e.bad_pack_order) {
    print(fmt::format("Ignoring daemon item_status event with an invalid pack_order (status {})", e.status));
    return Flow::Next;
  }
  if (e.status == "saved") {
    if (run_.retry_order && *run_.retry_order == e.pack_order) {
      fail_unfinished_items(std::string(kRetryWithoutLesson));
      // The retry succeeded only if its item was saved; otherwise the item's error is the run's.
      const PackManifestItem* retried = item(*run_.retry_order);
      if (retried && retried->status == "saved") finish();
      else status(DaemonStatus::failed(retried && retried->error_message ? *retried->error_message
                                                                        : std::string(kRetryWithoutLesson)));
      return Flow::End;
    }
    return Flow::Next;
  }
  if (e.status == "running") {
    update_planned_lesson(e.correlation, e.session_id, StatusGenerating{},
                          "Failed to save library after PlannedLesson status update: {}");
  }
  if (run_.manifest && run_.pack_folder) {
    apply_pack_item_status(e.pack_order, e.status, e.message);
    show_pack(false);
  }
  return Flow::Next;
}

LessonOutcome Supervisor::save_lesson(const LessonEvent& e, std::optional<engine::Lesson>& lesson) {
  LessonOutcome outcome;
  // A running pack request saves into the folder it holds; only a request without a pack saves into data_dir.
  const fs::path folder = run_.pack_folder ? *run_.pack_folder : settings_data_dir_;
  auto read = engine::Lesson::from_value(e.payload);
  if (!read) {
    outcome.failure = "invalid lesson payload: " + read.error().text();
    return outcome;
  }
  lesson = std::move(*read);
  std::optional<Uuid> book;
  if (run_.active_correlation) book = run_.active_correlation->book_id;
  LessonFile file = LessonFile::make(LessonSession(*lesson), book);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    outcome.write_failed = true;
    outcome.failure = "save failed: " + IoError{ec, fmt::format("create {}: {}", folder.string(), ec.message())}.text();
    return outcome;
  }
  auto saved = save_lesson_file(file, folder);
  if (!saved) {
    outcome.write_failed = true;
    outcome.failure = "save failed: " + saved.error().text();
    return outcome;
  }
  outcome.saved = true;
  outcome.lesson_id = lesson->id;
  outcome.path = *saved;
  return outcome;
}

Flow Supervisor::on_lesson(const LessonEvent& e) {
  // The lesson itself is kept (as one without a pack order); only the item it names cannot be told.
  if (e.bad_pack_order) print("Ignoring the invalid pack_order of a daemon lesson event");
  std::optional<engine::Lesson> lesson;
  const LessonOutcome outcome = save_lesson(e, lesson);
  // The planned lesson is completed only by a lesson that was read and saved.
  if (outcome.saved) {
    update_planned_lesson(e.correlation, e.session_id, StatusCompleted{},
                          "Failed to save library after PlannedLesson completion: {}");
  } else {
    update_planned_lesson(e.correlation, e.session_id, LessonFailed{outcome.failure},
                          "Failed to save library after PlannedLesson error: {}");
  }
  // Only a payload that reads as a lesson may become the draft; the preview cannot show anything else.
  if (lesson) {
    on_ui([this, &payload = e.payload] {
      if (!(run_.lesson_continues && s_.lesson_draft.peek())) s_.lesson_draft.set(payload);
    });
  }
  if (!outcome.saved) {
    const std::string line = "Failed to auto-save lesson: " + outcome.failure;
    if (outcome.write_failed) write_failed(line);
    else print(line);
  }

  if (run_.active_correlation) {
    bool go_on = true;
    if (!e.session_id) {
      RunOutcomeChange change{outcome.saved, outcome.saved ? e.payload : json::Value(), outcome.failure};
      go_on = hand_over(reconcile_run_outcome(root(), *run_.active_correlation, change),
                        "Failed to persist book lesson event: {}", "Ignoring stale book lesson event");
    } else {
      SessionItemChange change{*e.session_id, e.pack_order.value_or(0), BookSessionItemStatus::Failed,
                               std::nullopt, std::nullopt, std::nullopt};
      if (outcome.saved) {
        change.status = BookSessionItemStatus::Saved;
        change.lesson_id = outcome.lesson_id;
        change.lesson_path = outcome.file_name();
      } else {
        change.error = outcome.failure;
      }
      go_on = hand_over(reconcile_session_item(root(), *run_.active_correlation, change),
                        "Failed to persist book lesson item event: {}", "Ignoring stale book lesson item event");
    }
    if (!go_on) return Flow::Next;
  }

  if (run_.manifest && run_.pack_folder && e.pack_order) {
    record_pack_item_lesson(*e.pack_order, outcome);
    if (auto written = write_curriculum_json(*run_.pack_folder, *run_.manifest); !written) {
      write_failed(fmt::format("Failed to write curriculum: {}", written.error().text()));
    }
    show_pack(false);
  }
  if (run_.lesson_continues) return Flow::Next;
  // A run that this lesson ends has succeeded only if the lesson was read and saved.
  if (outcome.saved) finish();
  else status(DaemonStatus::failed(outcome.failure));
  return Flow::End;
}

// The error of a planned lesson that the daemon's end of the pack left unmade.
constexpr std::string_view kNotDelivered = "Pack finished without this lesson";

Flow Supervisor::on_pack_complete(const PackCompleteEvent& e) {
  print(fmt::format("Pack complete: {} saved, {} failed", e.saved_count, e.failed_count));
  // For a book run that took the daemon's counts (they are its item records' then) and saved none of its sessions.
  std::optional<std::string> book_run_failed;
  if (run_.active_correlation) {
    switch (reconcile_pack_completion(root(), *run_.active_correlation, e.saved_count, e.failed_count)) {
      case ReconcileResult::PersistenceFailed:
        write_failed(fmt::format("Failed to reconcile book pack complete event: {}",
                                 text(BookStoreError::PersistenceFailed)));
        break;
      case ReconcileResult::Applied:
        print("Successfully reconciled book pack run");
        bump_revision();
        if (in_book_run() && e.saved_count == 0 && e.failed_count > 0) {
          book_run_failed = fmt::format("Book run finished without a saved lesson: {} of {} sessions failed",
                                        e.failed_count, e.failed_count);
        }
        break;
      case ReconcileResult::NotApplied:
        print("Ignoring stale or inconsistent book pack complete event");
        break;
    }
  }
  // The daemon is done with the pack: a lesson it planned and never delivered will not come any more, and is
  // failed so that it can be retried (which writes the manifest and shows the pack finished).
  const auto unfinished = [](const PackManifestItem& i) { return !finished_status(i.status); };
  if (run_.pack_run && run_.manifest &&
      std::any_of(run_.manifest->items.begin(), run_.manifest->items.end(), unfinished)) {
    fail_unfinished_items(std::string(kNotDelivered));
  } else {
    show_pack(true);
  }
  // A pack or a book run whose every planned lesson failed made nothing: the daemon's end of it is no success to
  // show.
  if (const std::optional<std::string> nothing = nothing_saved(); nothing && !run_.write_error) {
    status(DaemonStatus::failed(*nothing));
  } else if (book_run_failed && !run_.write_error) {
    status(DaemonStatus::failed(*book_run_failed));
  } else {
    finish();
  }
  return run_.pack_run ? Flow::End : Flow::Next;
}

Flow Supervisor::on_plan_response(const PlanBookLessonsResponse& e) {
  // Only the plan that this request asked for may replace a book's planned lessons. Another kind of run goes on
  // with its own events; a planning request answered for another book fails, since its own answer will not come.
  if (!run_.plan_book_id) {
    print(fmt::format("Ignoring PlanBookLessons response for book {}: no plan was asked for it", e.book_id.text()));
    return Flow::Next;
  }
  if (*run_.plan_book_id != e.book_id) {
    std::string message = fmt::format("PlanBookLessons response for book {} while planning book {}",
                                      e.book_id.text(), run_.plan_book_id->text());
    print(message);
    return fail_planning(message);
  }
  print(fmt::format("PlanBookLessons response for book {}: {} lessons", e.book_id.text(), e.lessons.size()));
  run_.plan_settled = true;
  const auto held = hold_library();
  BookLibrary library = load_library(root());
  auto book = library.books.find(e.book_id);
  if (book == library.books.end()) {
    print(fmt::format("PlanBookLessons: book {} not found in library", e.book_id.text()));
  } else {
    std::vector<PlannedLesson> planned;
    for (const auto& item : e.lessons) {
      PlannedLesson p = PlannedLesson::make(item.order, item.title, item.topic_slug, item.source_text);
      p.source_page_range = item.source_page_range;
      planned.push_back(std::move(p));
    }
    book->second.planned_lessons = std::move(planned);
    book->second.ocr_status = StatusReady{};
    save_library_or_print(library, "Failed to save library after OCR: {}");
  }
  finish();
  return Flow::End;
}

Flow Supervisor::fail_planning(const std::string& message) {
  mark_planning_failed(message);
  status(DaemonStatus::failed(message));
  return Flow::End;
}

void Supervisor::mark_planning_failed(const std::string& message) {
  run_.plan_settled = true;
  const auto held = hold_library();
  BookLibrary library = load_library(root());
  auto book = library.books.find(*run_.plan_book_id);
  if (book != library.books.end()) {
    book->second.ocr_status = OcrFailed{message};
    save_library_or_print(library, "Failed to save library after OCR error: {}");
  } else {
    print(fmt::format("PlanBookLessons error: book {} not found in library", run_.plan_book_id->text()));
  }
}

Flow Supervisor::on_error(const ErrorEvent& e) {
  // An error that names no item the run generates is not the run's: failing every unfinished item (as an error
  // without a pack order does) or another item would report what did not happen.
  if (e.bad_pack_order) {
    print("Ignoring daemon error event with an invalid pack_order: " + e.message);
    return Flow::Next;
  }
  const bool retries_another = run_.retry_order && e.pack_order && *e.pack_order != *run_.retry_order;
  if (run_.manifest && e.pack_order && (!item(*e.pack_order) || retries_another)) {
    print(fmt::format("Ignoring daemon error event for pack item {}, which this run does not generate: {}",
                      *e.pack_order, e.message));
    return Flow::Next;
  }
  update_planned_lesson(e.correlation, e.session_id, LessonFailed{e.message},
                        "Failed to save library after PlannedLesson error: {}");
  if (run_.plan_book_id) return fail_planning(e.message);
  if (run_.active_correlation) {
    bool go_on = true;
    if (e.session_id) {
      SessionItemChange change{*e.session_id, e.pack_order.value_or(0), BookSessionItemStatus::Failed,
                               std::nullopt, std::nullopt, e.message};
      go_on = hand_over(reconcile_session_item(root(), *run_.active_correlation, change),
                        "Failed to persist book error item event: {}", "Ignoring stale book error item event");
    } else {
      // Stale or not, an error for the run as a whole is the daemon's last word on this request: the run ends.
      // A run that its resume gave item records takes no outcome for the whole run; it is generated no more all
      // the same, so its unfinished sessions fail with the message rather than stay active.
      RunOutcomeChange change{false, json::Value(), e.message};
      ReconcileResult r = reconcile_run_outcome(root(), *run_.active_correlation, change);
      if (r == ReconcileResult::NotApplied) r = reconcile_run_interrupted(root(), *run_.active_correlation, e.message);
      hand_over(r, "Failed to persist book error event: {}", "Ignoring stale book error event");
    }
    if (!go_on) return Flow::Next;
  }
  if (run_.manifest && run_.pack_folder && (e.pack_order || run_.retry_order)) {
    mark_pack_item_failed(e.pack_order ? *e.pack_order : *run_.retry_order, e.message);
    show_pack(false);
  }
  if (run_.pack_run && e.pack_order) {
    print(fmt::format("Pack item {} failed: {}", *e.pack_order, e.message));
    return Flow::Next;
  }
  fail_unfinished_items(e.message);
  status(DaemonStatus::failed(e.message));
  return Flow::End;
}

}  // namespace

ui::Task<void> daemon_supervisor(ui::Channel<DaemonRequest> requests, AppSignals signals,
                                 SupervisorOptions options) {
  Supervisor supervisor(std::move(signals), std::move(options));
  auto interrupted = supervisor.fail_interrupted_plans();
  co_await interrupted;
  for (;;) {
    auto next = requests.recv();
    DaemonRequest request = co_await next;
    auto run = supervisor.run(request);
    co_await run;
  }
}

}  // namespace app
