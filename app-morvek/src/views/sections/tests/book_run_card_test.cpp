// The book run card: the resume request built from a stored run, resume, cancel and mark for regeneration
// through library.json in a temporary storage root, and the card's drawing.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <sstream>

#include "app/book/library/store.hpp"
#include "app/pack_store/pack_store.hpp"
#include "app/views/sections/book_run_card.hpp"
#include "app/views/style/sections.hpp"
#include "live_props.hpp"
#include "testing/env.hpp"
#include "testing/golden.hpp"

namespace {

namespace json = engine::json;
using app::BookLibrary;
using app::BookRunStatus;
using app::DaemonStatus;
using St = app::BookSessionItemStatus;
using testing_support::LiveFixture;
using testing_support::ScopedEnv;
using testing_support::TempDir;

const std::filesystem::path kGolden = ZELK_GOLDEN_DIR;

app::Uuid id(std::string_view text) { return *app::Uuid::parse(text); }

const app::Uuid kBook = id("0190a8a0-0000-7000-8000-0000000000b1");
const app::Uuid kRun = id("0190a8a0-0000-7000-8000-0000000000d1");
const app::Uuid kNewerRun = id("0190a8a0-0000-7000-8000-0000000000d2");
const app::Uuid kRequest = id("0190a8a0-0000-7000-8000-0000000000e1");
const app::Uuid kAttempt = id("0190a8a0-0000-7000-8000-0000000000f1");
const app::Uuid kS1 = id("0190a8a0-0000-7000-8000-0000000000c1");
const app::Uuid kS2 = id("0190a8a0-0000-7000-8000-0000000000c2");
const app::Uuid kUnmapped = id("0190a8a0-0000-7000-8000-0000000000c9");
const app::Uuid kPending = id("0190a8a0-0000-7000-8000-0000000000ca");

app::Settings current_settings() {
  app::Settings s;
  s.base_url = "http://127.0.0.1:9/v1";
  s.api_key = "sk-current";
  s.model = "model-now";
  return s;
}

app::BookSessionItemRecord record(app::Uuid session, std::uint32_t order, St status,
                                  std::optional<std::string> error = std::nullopt) {
  return {session, order, status, std::nullopt, std::nullopt, std::move(error)};
}

// A run over two sessions of the book: the first saved, the second failed.
app::BookRunRecord stored_run(BookRunStatus status, std::string_view settings = "{}", app::Uuid run_id = kRun) {
  app::BookRunRecord r;
  r.snapshot.run_id = run_id;
  r.snapshot.book_id = kBook;
  r.snapshot.source_identity = "sha256:abc";
  r.snapshot.preview_revision = "rev-1";
  r.snapshot.mapping_revision = "map-1";
  r.snapshot.sessions = {{kS1, 1, "Chương 1", {1, 4}}, {kS2, 2, "Chương 2", {5, 8}}};
  r.snapshot.session_inputs = {{kS1, 1, "Chương 1", {1, 4}, "Nội dung một"}, {kS2, 2, "Chương 2", {5, 8}, "Nội dung hai"}};
  r.snapshot.generation_settings = *json::parse(settings);
  r.status = status;
  r.request_id = kRequest;
  r.attempt_id = kAttempt;
  r.item_records = {record(kS1, 1, St::Saved), record(kS2, 2, St::Failed, "hết thời gian")};
  return r;
}

BookLibrary library_with(std::vector<app::BookRunRecord> runs) {
  app::BookSession book;
  book.id = kBook;
  book.title = "Toán 6";
  book.generation_state = app::StatusIdle{};
  book.mapping = app::BookSessionMappingSet{"map-1", "rev-1", {{kS1, 1, "Chương 1", {1, 4}, "rev-1"},
                                                               {kS2, 2, "Chương 2", {5, 8}, "rev-1"}}};
  BookLibrary lib;
  lib.books.emplace(kBook, std::move(book));
  lib.runs = std::move(runs);
  return lib;
}

std::vector<std::string> golden_lines(const std::filesystem::path& file) {
  std::istringstream in(testing_support::read_text(file));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line + "\n");
  return lines;
}

TEST(BookRunCard, TheResumeRequestComesFromTheStoredRunAndTheCurrentProvider) {
  struct Row {
    const char* name;
    const char* settings;  // the run's generation_settings
    const char* form_difficulty;
  };
  // Line by line the requests of golden/resume_book_pack.jsonl. The stored provider, key included, never goes:
  // every line carries the current settings' provider.
  const Row rows[] = {
      {"every key stored",
       R"({"difficulty":"advanced","instruction_prompt":"Ngắn gọn","target_language":"English",)"
       R"("base_url":"http://old/v1","api_key":"sk-stale","model":"old-model","rotation_count":7,)"
       R"("enabled_block_types":["text",5,"flashcard"],"pedagogy_style":"socratic"})",
       "beginner"},
      {"no keys: the form's difficulty and the defaults", "{}", "intermediate"},
      {"rotation 7.0 is no integer", R"({"rotation_count":7.0})", "beginner"},
      {"rotation as text", R"({"rotation_count":"7"})", "beginner"},
      {"rotation 263 is left out, not cut to 7", R"({"rotation_count":263})", "beginner"},
      {"rotation 255 is the largest that goes", R"({"rotation_count":255})", "beginner"},
      {"a difficulty outside the three gives the form's", R"({"difficulty":"medium"})", "advanced"},
      {"block types as text are left out", R"({"enabled_block_types":"text","pedagogy_style":3})", "beginner"},
      {"settings that are no object", "[1,2]", "intermediate"},
  };
  const std::vector<std::string> expected = golden_lines(kGolden / "resume_book_pack.jsonl");
  ASSERT_EQ(expected.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    const app::BookRunRecord run = stored_run(BookRunStatus::Active, rows[i].settings);
    const app::ResumeBookPack request = app::resume_book_pack_request(run, {run.snapshot.session_inputs[1]},
                                                                      current_settings(), rows[i].form_difficulty);
    EXPECT_EQ(app::request_line(request), expected[i]);
  }
  EXPECT_TRUE(app::is_valid_pack_id(app::resume_pack_id(kRun)));
}

// The live section under the composer's lock with a library.json in a temporary storage root and its run shown.
struct Card {
  TempDir root;
  ScopedEnv env{{"QUORBIT_STORAGE_DIR", root.path().string()}};
  LiveFixture fx;
  std::shared_ptr<std::vector<app::DaemonRequest>> requests = std::make_shared<std::vector<app::DaemonRequest>>();
  ui::TestDom dom;

  explicit Card(const BookLibrary& library, std::optional<app::BookRunRecord> shown = std::nullopt) {
    EXPECT_TRUE(app::save_library(root.path(), library));
    fx.settings.set(current_settings());
    fx.log.set({"[client] earlier"});
    fx.run.set(shown ? shown : std::optional(library.runs.back()));
    dom.runtime().spawn(testing_support::collect(fx.channel, requests));
    dom.mount(fx.props(/*locked=*/true));
  }
  std::string file() const { return testing_support::read_text(app::library_path(root.path())); }
  BookLibrary on_disk() const { return *app::read_book_library(file()); }
  std::string notice() const { return dom.exists("#book-run-notice") ? dom.text("#book-run-notice") : ""; }
};

TEST(BookRunCard, ResumePreparesTheStoredRunThenLogsAndSends) {
  Card c(library_with({stored_run(BookRunStatus::Partial, R"({"difficulty":"intermediate"})")}));
  ASSERT_FALSE(c.dom.prop("#book-run-resume", "disabled").value_or("false") == "true");
  c.dom.click("#book-run-resume");
  c.dom.flush();

  const app::BookRunRecord saved = c.on_disk().runs.at(0);
  EXPECT_EQ(saved.status, BookRunStatus::Active);
  ASSERT_TRUE(saved.attempt_id);
  EXPECT_NE(*saved.attempt_id, kAttempt);
  EXPECT_EQ(saved.item_records.at(1), record(kS2, 2, St::Pending));
  EXPECT_EQ(saved.item_records.at(0), record(kS1, 1, St::Saved));

  ASSERT_EQ(c.requests->size(), 1u);
  const auto& r = std::get<app::ResumeBookPack>(c.requests->at(0));
  EXPECT_EQ(r.correlation.attempt_id, saved.attempt_id);
  EXPECT_EQ(r.correlation.request_id, kRequest);
  EXPECT_EQ(r.pack_id, "pack-resume-" + kRun.text());
  EXPECT_EQ(r.difficulty, "intermediate");
  ASSERT_EQ(r.session_inputs.size(), 1u);
  EXPECT_EQ(r.session_inputs[0].session_id, kS2);
  EXPECT_EQ(c.fx.log.peek(), (app::EventLog{"[client] earlier", "[book] Resuming run " + kRun.text() +
                                                                  " for pending/failed sessions"}));
  // The card keeps what it showed until the supervisor saves the run.
  EXPECT_EQ(c.fx.run.peek()->status, BookRunStatus::Partial);
  EXPECT_EQ(c.notice(), "");
}

// A run left active with every session saved (the program was closed after its last lesson, before its
// completion came) has nothing left to make: resuming completes it from what was saved and sends nothing. Only an
// active run whose sessions are all saved is completed so.
TEST(BookRunCard, ResumingAnActiveRunWhoseSessionsAreAllSavedCompletesIt) {
  struct Row {
    const char* name;
    BookRunStatus status;
    std::vector<St> records;
    BookRunStatus stored_after;
    std::size_t requests;
  };
  const Row rows[] = {
      {"active, all saved", BookRunStatus::Active, {St::Saved, St::Saved}, BookRunStatus::Completed, 0},
      {"active, one failed", BookRunStatus::Active, {St::Saved, St::Failed}, BookRunStatus::Active, 1},
      {"active, one session without a record", BookRunStatus::Active, {St::Saved}, BookRunStatus::Active, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    app::BookRunRecord run = stored_run(row.status);
    run.item_records.clear();
    for (std::size_t i = 0; i < row.records.size(); ++i)
      run.item_records.push_back(record(i == 0 ? kS1 : kS2, static_cast<std::uint32_t>(i + 1), row.records[i]));
    run.error = "earlier failure";
    Card c(library_with({run}));
    c.dom.click("#book-run-resume");
    c.dom.flush();
    EXPECT_EQ(c.notice(), "");
    EXPECT_EQ(c.requests->size(), row.requests);
    const app::BookRunRecord saved = c.on_disk().runs.at(0);
    EXPECT_EQ(saved.status, row.stored_after);
    EXPECT_EQ(c.fx.revision.peek(), 1u);  // the composer reads the library again
    if (row.stored_after == BookRunStatus::Completed) {
      EXPECT_EQ(saved.attempt_id, kAttempt);
      EXPECT_FALSE(saved.error);
      EXPECT_EQ(saved.item_records, run.item_records);
      EXPECT_EQ(c.dom.text("#book-run-state"), "✅ Đã tạo sách hoàn tất");
      EXPECT_EQ(c.fx.log.peek(), (app::EventLog{"[client] earlier",
                                                "[book] Run " + kRun.text() + " had every session saved: completed"}));
    }
  }
}

TEST(BookRunCard, AResumeThatCannotGoLeavesEverythingAsItWas) {
  struct Row {
    const char* name;
    std::function<void(BookLibrary&)> change;  // of the library on disk; the card shows the partial run kRun
    const char* notice;
    bool unreadable = false;
  };
  const Row rows[] = {
      {"no stored request id: refused before the run is made active",
       [](BookLibrary& l) { l.runs[0].request_id.reset(); },
       "Không thể tiếp tục: book mapping is not confirmed or is stale"},
      {"the run is gone", [](BookLibrary& l) { l.runs.clear(); },
       "Không thể tiếp tục: book mapping is not confirmed or is stale"},
      {"nothing left to run",
       [](BookLibrary& l) { l.runs[0].item_records[1].status = St::Saved; },
       "Không thể tiếp tục: a run is already active for this book"},
      {"completed meanwhile", [](BookLibrary& l) { l.runs[0].status = BookRunStatus::Completed; },
       "Không thể tiếp tục: a run is already active for this book"},
      {"library.json cannot be read", [](BookLibrary&) {}, "Không thể tiếp tục: book run persistence failed", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const app::BookRunRecord shown = stored_run(BookRunStatus::Partial);
    BookLibrary lib = library_with({shown});
    row.change(lib);
    Card c(lib, shown);
    if (row.unreadable) testing_support::write_text(app::library_path(c.root.path()), "{\"books\": [");
    const std::string before = c.file();
    c.dom.click("#book-run-resume");
    c.dom.flush();
    EXPECT_EQ(c.notice(), row.notice);
    EXPECT_EQ(c.file(), before);
    EXPECT_TRUE(c.requests->empty());
    EXPECT_EQ(c.fx.log.peek(), app::EventLog{"[client] earlier"});
  }
}

TEST(BookRunCard, CancelStoresTheRunCancelledAndShowsIt) {
  Card c(library_with({stored_run(BookRunStatus::Active)}));
  ASSERT_TRUE(c.dom.exists("#book-run-cancel"));
  c.dom.click("#book-run-cancel");
  c.dom.flush();
  EXPECT_EQ(c.on_disk().runs.at(0).status, BookRunStatus::Cancelled);
  EXPECT_EQ(c.fx.log.peek(), (app::EventLog{"[client] earlier", "[book] Cancelled run " + kRun.text()}));
  EXPECT_EQ(c.dom.text("#book-run-state"), "⛔ Đã hủy tạo sách");
  EXPECT_FALSE(c.dom.exists("#book-run-resume"));
  EXPECT_FALSE(c.dom.exists("#book-run-cancel"));
  EXPECT_TRUE(c.requests->empty());

  // A run that the supervisor finished meanwhile is no longer active: nothing to cancel, nothing written.
  const app::BookRunRecord shown = stored_run(BookRunStatus::Active);
  Card late(library_with({stored_run(BookRunStatus::Partial)}), shown);
  const std::string before = late.file();
  late.dom.click("#book-run-cancel");
  late.dom.flush();
  EXPECT_EQ(late.notice(), "Không tìm thấy phiên đang chạy để hủy");
  EXPECT_EQ(late.file(), before);
  EXPECT_EQ(late.fx.log.peek(), app::EventLog{"[client] earlier"});
}

TEST(BookRunCard, MarkEditsTheRunTheCardShows) {
  // The card shows the partial run; the book's last run is a newer cancelled one, which must stay as it is.
  const app::BookRunRecord shown = stored_run(BookRunStatus::Partial);
  Card c(library_with({shown, stored_run(BookRunStatus::Cancelled, "{}", kNewerRun)}), shown);
  ASSERT_EQ(c.dom.count(".book-run-regenerate"), 1u);  // the saved session only
  c.dom.click(".book-run-regenerate");
  c.dom.flush();
  const BookLibrary saved = c.on_disk();
  EXPECT_EQ(saved.runs[0].item_records[0], record(kS1, 1, St::Pending));
  EXPECT_EQ(saved.runs[0].regeneration_target_ids, std::vector<app::Uuid>{kS1});
  EXPECT_EQ(saved.runs[1], stored_run(BookRunStatus::Cancelled, "{}", kNewerRun));
  EXPECT_EQ(c.fx.run.peek(), saved.runs[0]);
  EXPECT_EQ(c.fx.log.peek(), (app::EventLog{"[client] earlier", "[book] Session " + kS1.text() +
                                                                  " invalidated for regeneration"}));
  EXPECT_TRUE(c.requests->empty());

  // A saved session that the book's mapping no longer lists cannot be marked.
  app::BookRunRecord odd = stored_run(BookRunStatus::Partial);
  odd.item_records = {record(kUnmapped, 3, St::Saved)};
  Card refused(library_with({odd}));
  const std::string before = refused.file();
  refused.dom.click(".book-run-regenerate");
  refused.dom.flush();
  EXPECT_EQ(refused.notice(), "Không thể đánh dấu tạo lại: book mapping is not confirmed or is stale");
  EXPECT_EQ(refused.file(), before);
  EXPECT_EQ(refused.fx.log.peek(), app::EventLog{"[client] earlier"});
}

// The card's three actions on an active run whose first session is saved: every button is shown.
struct Action {
  const char* name;
  const char* button;
  std::function<void(const BookLibrary&)> saved;  // the action's change, as library.json holds it
  std::function<void(const Card&)> shown;         // what the card and its signals show once it went through
};

std::vector<Action> card_actions() {
  return {
      {"resume", "#book-run-resume",
       [](const BookLibrary& lib) {
         ASSERT_TRUE(lib.runs.at(0).attempt_id);
         EXPECT_NE(*lib.runs.at(0).attempt_id, kAttempt);
         EXPECT_EQ(lib.runs.at(0).item_records.at(1), record(kS2, 2, St::Pending));
       },
       [](const Card& c) {
         ASSERT_EQ(c.requests->size(), 1u);
         EXPECT_EQ(std::get<app::ResumeBookPack>(c.requests->at(0)).correlation.attempt_id,
                   c.on_disk().runs.at(0).attempt_id);
         EXPECT_EQ(c.fx.log.peek(), (app::EventLog{"[client] earlier", "[book] Resuming run " + kRun.text() +
                                                                         " for pending/failed sessions"}));
         EXPECT_EQ(c.fx.run.peek()->status, BookRunStatus::Active);
         EXPECT_EQ(c.fx.run.peek()->attempt_id, kAttempt);
       }},
      {"cancel", "#book-run-cancel",
       [](const BookLibrary& lib) { EXPECT_EQ(lib.runs.at(0).status, BookRunStatus::Cancelled); },
       [](const Card& c) {
         EXPECT_TRUE(c.requests->empty());
         EXPECT_EQ(c.fx.log.peek(), (app::EventLog{"[client] earlier", "[book] Cancelled run " + kRun.text()}));
         EXPECT_EQ(c.dom.text("#book-run-state"), "⛔ Đã hủy tạo sách");
         EXPECT_FALSE(c.dom.exists("#book-run-cancel"));
       }},
      {"mark", ".book-run-regenerate",
       [](const BookLibrary& lib) {
         EXPECT_EQ(lib.runs.at(0).item_records.at(0), record(kS1, 1, St::Pending));
         EXPECT_EQ(lib.runs.at(0).regeneration_target_ids, std::vector<app::Uuid>{kS1});
       },
       [](const Card& c) {
         EXPECT_TRUE(c.requests->empty());
         EXPECT_EQ(c.fx.log.peek(), (app::EventLog{"[client] earlier", "[book] Session " + kS1.text() +
                                                                         " invalidated for regeneration"}));
         EXPECT_EQ(c.fx.run.peek(), c.on_disk().runs.at(0));
       }},
  };
}

bool disabled(const ui::TestDom& dom, std::string_view selector) {
  return dom.prop(selector, "disabled").value_or("false") == "true";
}

// The save runs on a worker: until it has, library.json is as it was, the window goes on taking input and the
// card's buttons wait, so that a second click saves nothing more; then the change is in the file and the card
// shows what it showed before the save moved off the UI thread.
TEST(BookRunCard, AnActionSavesOnAWorkerWhileTheCardsButtonsWait) {
  for (const Action& action : card_actions()) {
    SCOPED_TRACE(action.name);
    const app::BookRunRecord shown = stored_run(BookRunStatus::Active);
    Card c(library_with({shown}), shown);
    const std::string before = c.file();
    c.dom.scheduler().hold_worker_jobs(true);
    c.dom.click(action.button);
    EXPECT_EQ(c.file(), before);
    for (const char* button : {"#book-run-resume", "#book-run-cancel", ".book-run-regenerate"}) {
      EXPECT_TRUE(disabled(c.dom, button)) << button;
    }
    EXPECT_EQ(c.dom.attr("#book-run-resume", "style"), std::string(app::style::sections::kRunResumeOff));
    c.dom.input("#live-source-text", "Nguồn gõ trong lúc lưu");
    EXPECT_EQ(c.dom.prop("#live-source-text", "value"), "Nguồn gõ trong lúc lưu");
    c.dom.click(action.button);
    EXPECT_TRUE(c.requests->empty());
    EXPECT_EQ(c.fx.log.peek(), app::EventLog{"[client] earlier"});
    EXPECT_EQ(c.fx.run.peek(), shown);

    c.dom.scheduler().hold_worker_jobs(false);
    c.dom.flush();
    action.saved(c.on_disk());
    action.shown(c);
    EXPECT_EQ(c.notice(), "");
    for (const char* button : {"#book-run-resume", "#book-run-cancel", ".book-run-regenerate"}) {
      if (c.dom.exists(button)) {
        EXPECT_FALSE(disabled(c.dom, button)) << button;
      }
    }
    EXPECT_TRUE(c.dom.errors().empty());
  }
}

// What the author does while an action saves. Another mode takes the card away and drops the action's task: the
// worker still saves the whole change, and nothing after it happens. Another book keeps the task: the change is
// saved, a resume's request goes (its run is saved active for it), but nothing of it is logged or shown for the
// book now selected.
TEST(BookRunCard, AnActionThatEndsAfterTheAuthorMovedOnKeepsItsWholeSaveAndShowsNothing) {
  const app::BookRunRecord shown = stored_run(BookRunStatus::Active);
  app::BookRunRecord others = stored_run(BookRunStatus::Partial, "{}", kNewerRun);
  others.snapshot.book_id = id("0190a8a0-0000-7000-8000-0000000000b2");
  struct Away {
    const char* name;
    std::function<void(Card&)> go;
    std::optional<app::BookRunRecord> run_after;  // the current run once the action has ended
    bool resume_sends;
  };
  const Away aways[] = {
      {"another mode", [](Card& c) { c.dom.unmount(); }, shown, false},
      {"another book with a run", [&](Card& c) { c.fx.run.set(others); }, others, true},
      {"another book without a run", [](Card& c) { c.fx.run.set(std::nullopt); }, std::nullopt, true},
  };
  for (const Action& action : card_actions()) {
    for (const Away& away : aways) {
      SCOPED_TRACE(std::string(action.name) + ", " + away.name);
      Card c(library_with({shown}), shown);
      c.dom.scheduler().hold_worker_jobs(true);
      c.dom.click(action.button);
      away.go(c);
      c.dom.flush();
      c.dom.scheduler().hold_worker_jobs(false);
      c.dom.flush();
      action.saved(c.on_disk());
      const bool sends = away.resume_sends && action.name == std::string_view("resume");
      ASSERT_EQ(c.requests->size(), sends ? 1u : 0u);
      if (sends) {
        EXPECT_EQ(std::get<app::ResumeBookPack>(c.requests->at(0)).correlation.attempt_id,
                  c.on_disk().runs.at(0).attempt_id);
      }
      EXPECT_EQ(c.fx.log.peek(), app::EventLog{"[client] earlier"});
      EXPECT_EQ(c.fx.run.peek(), away.run_after);
      if (c.dom.exists("#book-run-card")) {
        EXPECT_EQ(c.notice(), "");
        EXPECT_FALSE(disabled(c.dom, "#book-run-resume"));
      }
      EXPECT_TRUE(c.dom.errors().empty());
    }
  }
}

// While it lives, files may not grow past 100 bytes: library.json is still read, but its new version cannot be
// written.
struct NoRoomToWrite {
  rlimit old{};
  void (*old_handler)(int) = nullptr;
  NoRoomToWrite() {
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    old_handler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = old;
    tiny.rlim_cur = 100;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  }
  ~NoRoomToWrite() {
    setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, old_handler);
  }
};

TEST(BookRunCard, AnActionWhoseSaveFailsSaysSoAndChangesNothing) {
  struct Row {
    const char* name;
    BookRunStatus status;
    const char* button;
    std::string notice;  // the card's notice; the mark's also names the file and why
  };
  const Row rows[] = {
      {"resume", BookRunStatus::Partial, "#book-run-resume", "Không thể tiếp tục: book run persistence failed"},
      {"cancel", BookRunStatus::Active, "#book-run-cancel", "Lỗi khi hủy: book run persistence failed"},
      {"mark", BookRunStatus::Partial, ".book-run-regenerate", "Không thể lưu: cannot write "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const app::BookRunRecord shown = stored_run(row.status);
    Card c(library_with({shown}), shown);
    const std::string before = c.file();
    {
      NoRoomToWrite full;
      c.dom.click(row.button);
      c.dom.flush();
    }
    std::string notice = row.notice;
    if (row.name == std::string_view("mark")) notice += app::library_path(c.root.path()).string() + ": File too large";
    EXPECT_EQ(c.notice(), notice);
    EXPECT_EQ(c.file(), before);
    EXPECT_TRUE(c.requests->empty());
    EXPECT_EQ(c.fx.log.peek(), app::EventLog{"[client] earlier"});
    EXPECT_EQ(c.fx.run.peek(), shown);
  }
}

TEST(BookRunCard, DrawsTheRunStateItsRowsAndTheButtonsItAllows) {
  struct Row {
    const char* name;
    BookRunStatus status;
    DaemonStatus daemon;
    const char* header;
    bool resume, cancel;
    bool resume_enabled;
    std::size_t regenerate;  // "↻ Tạo lại" buttons (one saved session)
  };
  const Row rows[] = {
      {"active", BookRunStatus::Active, DaemonStatus::ready(), "🔄 Đang tạo sách (chạy nền)", true, true, true, 1},
      {"completed", BookRunStatus::Completed, DaemonStatus::done(), "✅ Đã tạo sách hoàn tất", false, false, false, 1},
      {"partial", BookRunStatus::Partial, DaemonStatus::failed("x"), "⚠️ Tạo sách một phần (có phiên thất bại)", true,
       false, true, 1},
      {"failed", BookRunStatus::Failed, DaemonStatus::ready(), "❌ Tạo sách thất bại", true, false, true, 1},
      {"cancelled", BookRunStatus::Cancelled, DaemonStatus::ready(), "⛔ Đã hủy tạo sách", false, false, false, 1},
      {"active while generating: cancel stays", BookRunStatus::Active, DaemonStatus::progress("Soạn", 1, 3),
       "🔄 Đang tạo sách (chạy nền)", true, true, false, 0},
      {"partial while starting", BookRunStatus::Partial, DaemonStatus::starting(),
       "⚠️ Tạo sách một phần (có phiên thất bại)", true, false, false, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LiveFixture fx;
    app::BookRunRecord run = stored_run(row.status);
    run.item_records.push_back(record(kUnmapped, 3, St::Running));
    run.item_records.push_back(record(kPending, 4, St::Pending));
    fx.run.set(run);
    fx.status.set(row.daemon);
    ui::TestDom dom;
    dom.mount(fx.props(/*locked=*/true));
    EXPECT_EQ(dom.text("#book-run-state"), row.header);
    EXPECT_EQ(dom.exists("#book-run-resume"), row.resume);
    EXPECT_EQ(dom.exists("#book-run-cancel"), row.cancel);
    if (row.resume) {
      EXPECT_EQ(dom.prop("#book-run-resume", "disabled").value_or("false") == "false", row.resume_enabled);
    }
    if (row.cancel) {
      EXPECT_EQ(dom.prop("#book-run-cancel", "disabled").value_or("false"), "false");
    }
    EXPECT_EQ(dom.count(".book-run-regenerate"), row.regenerate);
    EXPECT_EQ(dom.text("#book-run-card p"), "Kết quả từng phiên:");
    ASSERT_EQ(dom.count(".book-run-row"), 4u);
    EXPECT_EQ(dom.text(".book-run-row[data-session=" + kS2.text() + "] .book-run-error"), "Lỗi: hết thời gian");
    const auto badge = [&](const app::Uuid& session) {
      return dom.text(".book-run-row[data-session=" + session.text() + "] .book-run-badge");
    };
    EXPECT_EQ(badge(kS1), "Đã lưu");
    EXPECT_EQ(badge(kS2), "Thất bại");
    EXPECT_EQ(badge(kUnmapped), "Đang chạy");
    EXPECT_EQ(badge(kPending), "Chờ xử lý");
    EXPECT_NE(dom.text(".book-run-row[data-session=" + kUnmapped.text() + "]").find("Phiên không rõ"),
              std::string::npos);
    EXPECT_TRUE(dom.errors().empty());
  }
}

// A run that ended without finishing says why under its state, as the daemon said it; a run without session rows
// has nothing else to tell it by.
TEST(BookRunCard, ARunThatDidNotFinishShowsWhy) {
  struct Row {
    const char* name;
    BookRunStatus status;
    std::optional<std::string> error;
    bool rows;
    std::optional<std::string> shown;
  };
  const Row rows[] = {
      {"failed as a whole, no rows", BookRunStatus::Failed, "Incorrect API key provided", false,
       "Lỗi: Incorrect API key provided"},
      {"partial, its rows too", BookRunStatus::Partial, "daemon exited", true, "Lỗi: daemon exited"},
      {"failed without a reason", BookRunStatus::Failed, std::nullopt, false, std::nullopt},
      {"an empty reason", BookRunStatus::Failed, "", false, std::nullopt},
      {"active: an old reason is not its state", BookRunStatus::Active, "daemon exited", true, std::nullopt},
      {"completed", BookRunStatus::Completed, "daemon exited", true, std::nullopt},
      {"cancelled", BookRunStatus::Cancelled, "daemon exited", true, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LiveFixture fx;
    app::BookRunRecord run = stored_run(row.status);
    run.error = row.error;
    if (!row.rows) run.item_records.clear();
    fx.run.set(run);
    ui::TestDom dom;
    dom.mount(fx.props(/*locked=*/true));
    EXPECT_EQ(dom.exists(".book-run-reason"), row.shown.has_value());
    if (row.shown) {
      EXPECT_EQ(dom.text(".book-run-reason"), *row.shown);
    }
    EXPECT_EQ(dom.count(".book-run-row"), row.rows ? 2u : 0u);
    EXPECT_TRUE(dom.errors().empty());
  }
}

// The card in the states that draw each of its looks: an active run whose cancel failed (the notice), with a row
// of every status, one of them for a session the run does not list; and the same run while a generation starts
// (the resume button off, no regenerate button).
TEST(BookRunCard, Markup) {
  struct Row {
    const char* golden;
    DaemonStatus daemon;
    bool cancel;
  };
  const Row rows[] = {
      {ZELK_GOLDEN_DIR "/book_run_card.html", DaemonStatus::ready(), true},
      {ZELK_GOLDEN_DIR "/book_run_card_busy.html", DaemonStatus::starting(), false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.golden);
    app::BookRunRecord shown = stored_run(BookRunStatus::Active);
    shown.item_records.push_back(record(kUnmapped, 3, St::Running));
    shown.item_records.push_back(record(kPending, 4, St::Pending));
    Card c(library_with({stored_run(BookRunStatus::Partial)}), shown);
    c.fx.status.set(row.daemon);
    c.dom.flush();
    if (row.cancel) {
      c.dom.click("#book-run-cancel");
      ASSERT_EQ(c.notice(), "Không tìm thấy phiên đang chạy để hủy");
    }
    EXPECT_GOLDEN(c.dom.html("#book-run-card"), row.golden);
  }
}

}  // namespace
