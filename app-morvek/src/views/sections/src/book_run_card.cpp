#include "app/views/sections/book_run_card.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/book/library/store.hpp"
#include "app/common/paths.hpp"
#include "app/views/sections/pack_request.hpp"
#include "app/views/style/blocking.hpp"
#include "app/views/style/sections.hpp"
#include "item_row_parts.hpp"

namespace app {

namespace {

BookRunRecord* find_run(BookLibrary& library, const Uuid& book_id, const Uuid& run_id) {
  auto it = std::find_if(library.runs.begin(), library.runs.end(), [&](const BookRunRecord& r) {
    return r.snapshot.book_id == book_id && r.snapshot.run_id == run_id;
  });
  return it == library.runs.end() ? nullptr : &*it;
}

// The card still shows a run of the book: an action that ends after another book was selected does not log to
// that book's event log or put its run on that book's card.
bool shows_book(const LiveHandles& live, const Uuid& book_id) {
  const std::optional<BookRunRecord>& shown = live.props.current_book_run.peek();
  return shown && shown->snapshot.book_id == book_id;
}

std::optional<BookRunRecord> last_run_where(const BookLibrary& library, auto&& keep) {
  for (auto it = library.runs.rbegin(); it != library.runs.rend(); ++it) {
    if (keep(*it)) return *it;
  }
  return std::nullopt;
}

// The card saved library.json: the composer's copy of the library is read again, so that the book shows what was
// saved when it is chosen again, and the form's lock follows the run.
void report_save(const LiveHandles& live) {
  live.props.library_revision.set(live.props.library_revision.peek() + 1);
}

// Every session the run was made for is saved: the first item record of each is.
bool all_sessions_saved(const BookRunRecord& run) {
  const auto& inputs = run.snapshot.session_inputs;
  return !inputs.empty() && std::all_of(inputs.begin(), inputs.end(), [&](const SessionInput& input) {
    auto r = std::find_if(run.item_records.begin(), run.item_records.end(), [&](const BookSessionItemRecord& x) {
      return x.session_id == input.session_id && x.order == input.order;
    });
    return r != run.item_records.end() && r->status == BookSessionItemStatus::Saved;
  });
}

bool known_difficulty(std::string_view d) { return d == "beginner" || d == "intermediate" || d == "advanced"; }

struct RunLook {
  const char* header;
  bool resume;
  bool cancel;
};

RunLook run_look(BookRunStatus status) {
  switch (status) {
    case BookRunStatus::Active: return {"🔄 Đang tạo sách (chạy nền)", true, true};
    case BookRunStatus::Completed: return {"✅ Đã tạo sách hoàn tất", false, false};
    case BookRunStatus::Partial: return {"⚠️ Tạo sách một phần (có phiên thất bại)", true, false};
    case BookRunStatus::Failed: return {"❌ Tạo sách thất bại", true, false};
    case BookRunStatus::Cancelled: break;
  }
  return {"⛔ Đã hủy tạo sách", false, false};
}

namespace css = style::sections;
using item_row::Badge;

Badge item_badge(BookSessionItemStatus status) {
  switch (status) {
    case BookSessionItemStatus::Pending: return {"Chờ xử lý", css::kBadgeWaiting};
    case BookSessionItemStatus::Running: return {"Đang chạy", css::kBadgeRunning};
    case BookSessionItemStatus::Saved: return {"Đã lưu", css::kBadgeSaved};
    case BookSessionItemStatus::Failed: break;
  }
  return {"Thất bại", css::kBadgeFailed};
}

// A failure text of one run: shown while the card shows that run.
struct RunNotice {
  Uuid run_id;
  std::string text;
  bool operator==(const RunNotice&) const = default;
};

}  // namespace

std::string resume_pack_id(const Uuid& run_id) { return "pack-resume-" + run_id.text(); }

ResumeBookPack resume_book_pack_request(const BookRunRecord& run, std::vector<SessionInput> inputs,
                                        const Settings& settings, std::string_view form_difficulty) {
  const BookRunSnapshot& snap = run.snapshot;
  RunGenerationSettings gs = read_generation_settings(snap.generation_settings);
  ResumeBookPack r;
  r.correlation = IpcCorrelation{.request_id = run.request_id,
                                 .book_id = snap.book_id,
                                 .run_id = snap.run_id,
                                 .attempt_id = run.attempt_id,
                                 .source_identity = snap.source_identity,
                                 .preview_revision = snap.preview_revision,
                                 .mapping_revision = snap.mapping_revision};
  r.pack_id = resume_pack_id(snap.run_id);
  r.pack_slug = "resume";
  r.difficulty = known_difficulty(gs.difficulty) ? std::move(gs.difficulty) : std::string(form_difficulty);
  r.instruction_prompt = std::move(gs.instruction_prompt);
  r.target_language = std::move(gs.target_language);
  r.provider = ProviderConfig{settings.base_url, settings.api_key, settings.model};
  r.session_inputs = std::move(inputs);
  if (gs.rotation_count && *gs.rotation_count <= 255) r.rotation_count = static_cast<std::uint8_t>(*gs.rotation_count);
  r.enabled_block_types = std::move(gs.enabled_block_types);
  r.pedagogy_style = std::move(gs.pedagogy_style);
  return r;
}

namespace {

// What the resume's worker job did to library.json.
struct Resumed {
  std::optional<BookStoreError> refused;
  bool finished = false;  // completed from its saved sessions: nothing to send
  std::vector<SessionInput> inputs;
  std::optional<BookRunRecord> prepared;  // the run as saved, once the save went through
};

// What the cancel's worker job did: whether the file was read, an active run found and the change saved.
struct Cancelled {
  bool read = false;
  bool found = false;
  bool saved = false;
  std::optional<BookRunRecord> shown;  // the run with these ids as saved
};

// What the mark's worker job did: the store's answer to the mark, and the save's failure if it failed.
struct Marked {
  std::optional<std::expected<void, BookStoreError>> marked;
  std::optional<std::string> save_error;
  std::optional<BookRunRecord> shown;  // the book's newest run that is not cancelled, as saved
};

}  // namespace

ui::Task<std::expected<std::variant<ResumeBookPack, ResumeFinished>, BookError>> build_resume_book_pack_request(
    LiveHandles live, Uuid book_id, Uuid run_id) {
  auto job = run_expected([root = storage_root(), book_id, run_id]() -> std::expected<Resumed, std::string> {
    Resumed r;
    auto saved = update_library(root, [&](BookLibrary& library) {
      const BookRunRecord* run = find_run(library, book_id, run_id);
      // The request id is looked at before the run is made active: a resume that cannot be sent must leave the
      // run as it was, not active with nothing running it.
      if (run && run->status == BookRunStatus::Active && all_sessions_saved(*run)) {
        BookRunRecord* left = find_run(library, book_id, run_id);
        left->status = BookRunStatus::Completed;
        left->error.reset();
        r.finished = true;
        r.prepared = *left;
        return;
      }
      if (!run || !run->request_id) {
        r.refused = BookStoreError::MappingStale;
        return;
      }
      auto selected = prepare_resume(library, book_id, run_id);
      if (!selected) {
        r.refused = selected.error();
        return;
      }
      r.inputs = std::move(*selected);
      r.prepared = *find_run(library, book_id, run_id);
    });
    if (!saved) r.prepared.reset();
    return r;
  });
  std::expected<Resumed, std::string> done = co_await job;
  if (done && done->refused) co_return std::unexpected(*done->refused);
  if (!done || !done->prepared) co_return std::unexpected(BookStoreError::PersistenceFailed);
  report_save(live);
  if (done->finished) co_return ResumeFinished{std::move(*done->prepared)};
  co_return resume_book_pack_request(*done->prepared, std::move(done->inputs), live.props.settings.peek(),
                                     live.form.difficulty.peek());
}

ui::Task<std::optional<std::string>> resume_book_pack_click(LiveHandles live, Uuid book_id, Uuid run_id) {
  // Looked at before the run is made active, which a request that cannot go out must not leave it.
  auto ready = api_key_ready(live);
  const bool may_send = co_await ready;
  if (!may_send) {
    // The card's notice says why, in the place of this run's other failures.
    std::string why = live.form.key_wait.peek().refused;
    live.form.key_wait.with_mut([](KeyWait& w) { w.refused.clear(); });
    co_return why;
  }
  auto building = build_resume_book_pack_request(live, book_id, run_id);
  std::expected<std::variant<ResumeBookPack, ResumeFinished>, BookError> request = co_await building;
  if (!request) co_return fmt::format("Không thể tiếp tục: {}", request.error().text());
  if (auto* finished = std::get_if<ResumeFinished>(&*request)) {
    if (shows_book(live, book_id)) {
      live_log_append(live.props.event_log,
                      fmt::format("[book] Run {} had every session saved: completed", run_id.text()));
      live.props.current_book_run.set(std::move(finished->run));
    }
    co_return std::nullopt;
  }
  // The run is saved active with its new attempt: the request goes whichever book is shown by now.
  if (shows_book(live, book_id)) {
    live_log_append(live.props.event_log,
                    fmt::format("[book] Resuming run {} for pending/failed sessions", run_id.text()));
  }
  live.props.generation_coroutine.send(std::get<ResumeBookPack>(std::move(*request)));
  co_return std::nullopt;
}

ui::Task<std::optional<std::string>> cancel_book_run(LiveHandles live, Uuid book_id, Uuid run_id) {
  auto job = run_expected([root = storage_root(), book_id, run_id]() -> std::expected<Cancelled, std::string> {
    Cancelled c;
    auto saved = update_library(root, [&](BookLibrary& library) {
      c.read = true;
      for (BookRunRecord& run : library.runs) {
        if (run.snapshot.book_id == book_id && run.snapshot.run_id == run_id &&
            run.status == BookRunStatus::Active) {
          run.status = BookRunStatus::Cancelled;
          c.found = true;
          return;
        }
      }
    });
    if (saved) {
      c.saved = true;
      c.shown = last_run_where(*saved, [&](const BookRunRecord& r) {
        return r.snapshot.book_id == book_id && r.snapshot.run_id == run_id;
      });
    }
    return c;
  });
  std::expected<Cancelled, std::string> done = co_await job;
  if (done && done->read && !done->found) co_return std::string("Không tìm thấy phiên đang chạy để hủy");
  if (!done || !done->saved) co_return fmt::format("Lỗi khi hủy: {}", text(BookStoreError::PersistenceFailed));
  report_save(live);
  if (shows_book(live, book_id)) {
    live_log_append(live.props.event_log, fmt::format("[book] Cancelled run {}", run_id.text()));
    live.props.current_book_run.set(std::move(done->shown));
  }
  co_return std::nullopt;
}

ui::Task<std::optional<std::string>> mark_session_regeneration(LiveHandles live, Uuid book_id, Uuid run_id,
                                                               Uuid session_id) {
  auto job = run_expected([root = storage_root(), book_id, run_id, session_id]() -> std::expected<Marked, std::string> {
    Marked m;
    auto saved = update_library(root, [&](BookLibrary& library) {
      m.marked = mark_regeneration_target(library, book_id, run_id, session_id);
    });
    if (!saved) {
      m.save_error = saved.error().text();
    } else {
      m.shown = last_run_where(*saved, [&](const BookRunRecord& r) {
        return r.snapshot.book_id == book_id && r.status != BookRunStatus::Cancelled;
      });
    }
    return m;
  });
  std::expected<Marked, std::string> done = co_await job;
  if (!done) co_return fmt::format("Không thể lưu: {}", done.error());
  if (done->marked && !*done->marked)
    co_return fmt::format("Không thể đánh dấu tạo lại: {}", text(done->marked->error()));
  if (done->save_error) co_return fmt::format("Không thể lưu: {}", *done->save_error);
  report_save(live);
  if (shows_book(live, book_id)) {
    live.props.current_book_run.set(std::move(done->shown));
    live_log_append(live.props.event_log,
                    fmt::format("[book] Session {} invalidated for regeneration", session_id.text()));
  }
  co_return std::nullopt;
}

namespace {

// Runs one of the card's actions and shows its outcome. `acting` is set while it runs, so that the card's buttons
// wait (those of another book's run too, if one is shown meanwhile) and a click that reached them before they were
// drawn disabled is dropped. A task dropped with the card (another mode shown) leaves library.json as its worker
// saved it and shows nothing of it.
ui::Task<void> act(ui::Task<std::optional<std::string>> action, ui::Signal<bool> acting,
                   ui::Signal<std::optional<RunNotice>> notice, Uuid run_id) {
  std::optional<std::string> failure;
  try {
    failure = co_await action;
  } catch (...) {
    acting.set(false);
    throw;
  }
  acting.set(false);
  notice.set(failure ? std::optional<RunNotice>(RunNotice{run_id, std::move(*failure)}) : std::nullopt);
}

}  // namespace

ui::Node BookRunCardProps::render(ui::Scope& s) const {
  auto notice = s.use_signal(std::optional<RunNotice>());
  auto acting = s.use_signal(false);
  const ui::Spawner tasks = s.spawner();
  const std::optional<BookRunRecord>& shown = live.props.current_book_run.read();
  if (!shown) return {};
  const BookRunRecord& run = *shown;
  const Uuid book_id = run.snapshot.book_id;
  const Uuid run_id = run.snapshot.run_id;
  const bool busy = generation_busy(live.props.daemon_status.read());
  const bool waiting = acting.read();
  const RunLook look = run_look(run.status);
  // Each action's outcome replaces the run's notice: its failure text, or none once it went through.
  auto start = [notice, acting, tasks, run_id](ui::Task<std::optional<std::string>> action) {
    acting.set(true);
    tasks.spawn(act(std::move(action), acting, notice, run_id));
  };

  auto header = ui::el("div")
                    .style(css::kRunHeader)
                    .child(ui::el("span").id("book-run-state").style(css::kRunState).text(look.header));
  if (look.resume) {
    header.child(ui::el("button")
                     .id("book-run-resume")
                     .attr("type", "button")
                     .style(css::either(!busy && !waiting, css::kRunResume, css::kRunResumeOff))
                     .disabled(busy || waiting)
                     .text("↻ Tiếp tục / Thử lại")
                     .on_click([live = live, book_id, run_id, acting, start] {
                       if (acting.peek()) return;
                       start(resume_book_pack_click(live, book_id, run_id));
                     }));
  }
  if (look.cancel) {
    header.child(ui::el("button")
                     .id("book-run-cancel")
                     .attr("type", "button")
                     .style(css::kRunCancel)
                     .disabled(waiting)
                     .text("⛔ Hủy")
                     .on_click([live = live, book_id, run_id, acting, start] {
                       if (acting.peek()) return;
                       start(cancel_book_run(live, book_id, run_id));
                     }));
  }

  // Why a run that did not finish ended so, in the daemon's words: for a run without session rows the only
  // trace of what went wrong.
  ui::Node reason;
  if ((run.status == BookRunStatus::Failed || run.status == BookRunStatus::Partial) && run.error &&
      !run.error->empty()) {
    reason = item_row::error_line("book-run-reason", "Lỗi: " + *run.error);
  }

  ui::Node failure;
  if (const std::optional<RunNotice>& n = notice.read(); n && n->run_id == run_id) {
    failure = ui::el("p")
                  .id("book-run-notice")
                  .style(css::kRunNotice)
                  .text(n->text);
  }

  std::vector<ui::Node> rows;
  rows.reserve(run.item_records.size());
  for (std::size_t i = 0; i < run.item_records.size(); ++i) {
    const BookSessionItemRecord& record = run.item_records[i];
    const auto& sessions = run.snapshot.sessions;
    auto session = std::find_if(sessions.begin(), sessions.end(),
                                [&](const BookRunSession& x) { return x.id == record.session_id; });
    auto left = ui::el("div").style(css::kRunRowLeft).child(
        ui::el("div")
            .style(css::kRunRowTitle)
            .text(session == sessions.end() ? std::string("Phiên không rõ") : session->title));
    if (record.error) {
      left.child(item_row::error_line("book-run-error", "Lỗi: " + *record.error));
    }
    auto right = ui::el("div")
                     .style(css::kRunRowRight)
                     .child(item_row::badge("book-run-badge", item_badge(record.status)));
    if (record.status == BookSessionItemStatus::Saved && !busy) {
      right.child(item_row::again_button("book-run-regenerate", "↻ Tạo lại")
                      .disabled(waiting)
                      .on_click([live = live, book_id, run_id, session_id = record.session_id, acting, start] {
                        if (acting.peek()) return;
                        start(mark_session_regeneration(live, book_id, run_id, session_id));
                      }));
    }
    rows.push_back(ui::el("div")
                       .key(record.session_id.text() + "#" + std::to_string(i))
                       .cls("book-run-row")
                       .attr("data-session", record.session_id.text())
                       .style(css::kRunRow)
                       .child(std::move(left), std::move(right)));
  }

  return ui::el("div")
      .id("book-run-card")
      .style(css::kCard)
      .child(std::move(header), std::move(reason), std::move(failure),
             ui::el("p").style(css::kRunResultsHead).text("Kết quả từng phiên:"),
             ui::el("div").style(css::kColumn035).children(std::move(rows)));
}

}  // namespace app
