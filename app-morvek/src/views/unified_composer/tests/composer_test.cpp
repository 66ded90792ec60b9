// The composer headless, over libraries seeded into a temporary storage root: the live section's lock, the book
// select while library.json is read and after, its effects, the banner and OCR viewer, the reload after a
// supervisor save, the fresh state after a mode change, and changes of library.json that keep what another writer
// saved.

#include <gtest/gtest.h>

#include "app/book/library/store.hpp"
#include "app/views/style/composer.hpp"
#include "app/views/unified_composer/composer.hpp"
#include "app/views/unified_composer/ocr_viewer.hpp"
#include "composer_signals.hpp"
#include "ready_book.hpp"
#include "testing/env.hpp"
#include "ui/test_dom.hpp"

namespace {

namespace fs = std::filesystem;
namespace json = engine::json;
using app::BookLibrary;
using app::BookRunStatus;
using app::DaemonStatus;
using testing_support::ready_book;
using testing_support::ScopedEnv;
using testing_support::TempDir;

app::Uuid id(std::string_view text) { return *app::Uuid::parse(text); }

const app::Uuid kBook = id("0190a8a0-0000-7000-8000-0000000000b1");
const app::Uuid kOther = id("0190a8a0-0000-7000-8000-0000000000b2");
const app::Uuid kSession = id("0190a8a0-0000-7000-8000-0000000000c1");

app::BookRunRecord run_of(app::Uuid book_id, BookRunStatus status) {
  app::BookRunRecord r;
  r.snapshot.run_id = app::Uuid::new_v7();
  r.snapshot.book_id = book_id;
  r.snapshot.generation_settings = json::Value(json::Object{});
  r.status = status;
  return r;
}

BookLibrary with_book(app::BookSession b) {
  BookLibrary lib;
  lib.books.emplace(b.id, std::move(b));
  return lib;
}

struct Composer {
  TempDir root;
  ScopedEnv env{{"QUORBIT_STORAGE_DIR", root.path().string()}};
  ui::Signal<app::Settings> settings{app::Settings{}};
  ui::Signal<std::optional<json::Value>> draft{std::nullopt};
  ui::Signal<DaemonStatus> status{DaemonStatus::ready()};
  ui::Signal<std::optional<app::PackProgress>> pack{std::nullopt};
  ui::Signal<std::uint64_t> revision{0};
  ui::TestDom dom;

  explicit Composer(const BookLibrary& library = {}) {
    EXPECT_TRUE(app::save_library(root.path(), library));
  }
  app::AppSignals props() const {
    return testing_support::composer_signals(settings, {}, draft, status, pack, revision);
  }
  void mount() { dom.mount(app::WithAppSignals<app::UnifiedComposerProps>{props(), {}}); }
  void select(const app::Uuid& book) { dom.change("#book-select", book.text()); }
  bool locked() { return dom.prop("#live-form", "disabled").value_or("false") == "true"; }
};

TEST(ComposerLock, HoldsUnlessTheSelectedBookIsReadyMappedAndHasNoRunLeft) {
  struct Row {
    const char* name;
    std::function<void(BookLibrary&)> change;  // applied to a library holding the ready book kBook
    bool select = true;
    bool locked;
  };
  auto book = [](BookLibrary& lib) -> app::BookSession& { return lib.books.at(kBook); };
  const Row rows[] = {
      {"ready and mapped, no runs", [](BookLibrary&) {}, true, false},
      {"nothing selected", [](BookLibrary&) {}, false, true},
      {"only a cancelled run", [](BookLibrary& l) { l.runs.push_back(run_of(kBook, BookRunStatus::Cancelled)); }, true,
       false},
      {"a run of another book", [](BookLibrary& l) { l.runs.push_back(run_of(kOther, BookRunStatus::Active)); }, true,
       false},
      {"an active run", [](BookLibrary& l) { l.runs.push_back(run_of(kBook, BookRunStatus::Active)); }, true, true},
      {"a completed run after a cancelled one",
       [](BookLibrary& l) {
         l.runs.push_back(run_of(kBook, BookRunStatus::Completed));
         l.runs.push_back(run_of(kBook, BookRunStatus::Cancelled));
       },
       true, true},
      {"a partial run", [](BookLibrary& l) { l.runs.push_back(run_of(kBook, BookRunStatus::Partial)); }, true, true},
      {"a failed run", [](BookLibrary& l) { l.runs.push_back(run_of(kBook, BookRunStatus::Failed)); }, true, true},
      {"preview still importing",
       [&](BookLibrary& l) { book(l).preview->status = app::PreviewStatus::Importing; }, true, true},
      {"no preview", [&](BookLibrary& l) { book(l).preview.reset(); }, true, true},
      {"no mapping", [&](BookLibrary& l) { book(l).mapping.reset(); }, true, true},
      {"a mapping without sessions", [&](BookLibrary& l) { book(l).mapping->sessions.clear(); }, true, true},
      {"a stale mapping", [&](BookLibrary& l) { book(l).mapping->sessions[0].preview_revision = "rev-0"; }, true, true},
      {"a session past the last page", [&](BookLibrary& l) { book(l).mapping->sessions[0].pages = {10, 13}; }, true,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BookLibrary lib = with_book(ready_book(kBook, "Toán 6"));
    row.change(lib);
    EXPECT_EQ(app::live_section_locked(lib, row.select ? std::optional(kBook) : std::nullopt), row.locked);
    Composer c(lib);
    c.mount();
    if (row.select) c.select(kBook);
    EXPECT_EQ(c.locked(), row.locked);
    EXPECT_EQ(c.dom.prop("#live-progress", "disabled").value_or("false"), row.locked ? "true" : "false");
  }
  // A selected id that no book has locks too.
  EXPECT_TRUE(app::live_section_locked(with_book(ready_book(kBook, "Toán 6")), kOther));
  EXPECT_TRUE(app::live_section_locked(BookLibrary{}, std::nullopt));
}

TEST(Composer, WithoutABookTheSelectOffersTheLibraryAndNothingElseIsShown) {
  BookLibrary lib = with_book(ready_book(kBook, "Sách"));
  lib.books.emplace(kOther, ready_book(kOther, "Sách"));
  lib.books.at(kOther).page_count = 7;
  Composer c(lib);
  c.mount();
  EXPECT_EQ(c.dom.prop("#book-select", "value"), "");
  EXPECT_EQ(c.dom.count("#book-select option"), 3u);
  EXPECT_EQ(c.dom.text("#book-select option[value=\"\"]"), "— Chọn một cuốn sách —");
  EXPECT_EQ(c.dom.text("#book-select option[value=\"" + kBook.text() + "\"]"), "Sách (12 trang)");
  EXPECT_EQ(c.dom.text("#book-select option[value=\"" + kOther.text() + "\"]"), "Sách (7 trang)");
  EXPECT_FALSE(c.dom.exists("#composer-book-banner"));
  EXPECT_FALSE(c.dom.exists("#composer-ocr-viewer"));
  EXPECT_TRUE(c.locked());
  // The sections in order, with their titles.
  const std::string html = c.dom.html();
  EXPECT_LT(html.find("<section id=\"scope\""), html.find("<section id=\"live\""));
  EXPECT_LT(html.find("<section id=\"live\""), html.find("<section id=\"preview\""));
  EXPECT_NE(html.find("<span>🎯 Phạm vi &amp; Sư phạm</span>"), std::string::npos);
  EXPECT_NE(html.find("<span>📡 Tạo bài học trực tiếp</span>"), std::string::npos);
  EXPECT_NE(html.find("<span>👁️ Xem trước</span>"), std::string::npos);
  EXPECT_TRUE(c.dom.errors().empty());
}

TEST(Composer, TheLibraryIsReadOnAWorkerWhileTheSelectSaysItWaits) {
  BookLibrary lib = with_book(ready_book(kBook, "Toán 6"));
  lib.books.emplace(kOther, ready_book(kOther, "Văn 6"));
  Composer c(lib);
  c.dom.scheduler().hold_worker_jobs(true);
  c.mount();
  // Mounted and drawn before library.json is read: one line that says so, in a select that takes no choice.
  EXPECT_EQ(c.dom.count("#book-select option"), 1u);
  EXPECT_EQ(c.dom.text("#book-select option"), "Đang tải thư viện sách…");
  EXPECT_EQ(c.dom.prop("#book-select", "disabled"), "true");
  EXPECT_EQ(c.dom.attr("#book-select", "style"), std::string(app::style::composer::kBookSelect.view()));
  EXPECT_FALSE(c.dom.exists("#book-remove"));
  EXPECT_TRUE(c.locked());
  c.select(kBook);
  EXPECT_EQ(c.dom.count("#book-select option"), 1u);
  EXPECT_FALSE(c.dom.exists("#composer-book-banner"));

  c.dom.scheduler().hold_worker_jobs(false);
  c.dom.flush();
  EXPECT_EQ(c.dom.prop("#book-select", "disabled"), "false");
  EXPECT_FALSE(c.dom.attr("#book-select", "disabled"));
  EXPECT_EQ(c.dom.attr("#book-select", "style"), std::string(app::style::composer::kBookSelect.view()));
  EXPECT_EQ(c.dom.count("#book-select option"), 3u);
  EXPECT_EQ(c.dom.text("#book-select option[value=\"\"]"), "— Chọn một cuốn sách —");
  EXPECT_EQ(c.dom.text("#book-select option[value=\"" + kBook.text() + "\"]"), "Toán 6 (12 trang)");
  EXPECT_EQ(c.dom.text("#book-select option[value=\"" + kOther.text() + "\"]"), "Văn 6 (12 trang)");
  EXPECT_EQ(c.dom.prop("#book-select", "value"), "");
  c.select(kBook);
  EXPECT_EQ(c.dom.text("#composer-book-banner strong"), "📚 Đang soạn bài từ: ");
  EXPECT_FALSE(c.locked());
  EXPECT_TRUE(c.dom.errors().empty());
}

TEST(Composer, ASaveDuringTheFirstReadIsNotOverwrittenByWhatWasReadBefore) {
  Composer c(with_book(ready_book(kBook, "Toán 6")));
  BookLibrary newer = with_book(ready_book(kBook, "Toán 6"));
  newer.books.emplace(kOther, ready_book(kOther, "Văn 6"));
  newer.runs.push_back(run_of(kBook, BookRunStatus::Active));
  c.dom.scheduler().hold_worker_jobs(true);
  c.mount();
  // Another writer's save on a worker, queued right behind the composer's read: it lands after the read and
  // before the composer sets what it read. Its revision is reported later.
  c.dom.scheduler().run_on_worker([&] { ASSERT_TRUE(app::save_library(c.root.path(), newer)); });
  c.dom.scheduler().hold_worker_jobs(false);
  c.dom.flush();
  EXPECT_EQ(c.dom.count("#book-select option"), 3u);
  EXPECT_EQ(c.dom.prop("#book-select", "disabled"), "false");
  c.select(kBook);
  EXPECT_TRUE(c.locked());  // the newer library's run
  c.revision.set(1);
  c.dom.flush();
  EXPECT_EQ(c.dom.count("#book-select option"), 3u);
  EXPECT_TRUE(c.locked());
  EXPECT_TRUE(c.dom.errors().empty());
}

TEST(Composer, SelectingABookStartsAFreshAuthoringStateUnlessAGenerationRuns) {
  struct Row {
    const char* name;
    DaemonStatus status;
    bool keeps_status_and_pack;
  };
  const Row rows[] = {{"ready", DaemonStatus::done(), false},
                      {"failed", DaemonStatus::failed("x"), false},
                      {"starting", DaemonStatus::starting(), true},
                      {"in progress", DaemonStatus::progress("Bước", 2, 5), true}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BookLibrary lib = with_book(ready_book(kBook, "Toán 6"));
    lib.books.at(kBook).generation_state = app::BookGenerating{0.5f};
    lib.runs.push_back(run_of(kBook, BookRunStatus::Partial));
    lib.runs.push_back(run_of(kBook, BookRunStatus::Cancelled));
    Composer c(lib);
    c.status.set(row.status);
    c.draft.set(json::Value("draft"));
    c.pack.set(app::PackProgress{.pack_id = "pack-1", .source_filename = "a.md", .items = {}, .finished = false});
    c.mount();
    c.select(kBook);
    EXPECT_EQ(c.dom.prop("#book-select", "value"), kBook.text());
    EXPECT_FALSE(c.draft.peek());
    EXPECT_EQ(c.status.peek(), row.keeps_status_and_pack ? row.status : DaemonStatus::ready());
    EXPECT_EQ(c.pack.peek().has_value(), row.keeps_status_and_pack);
    // The banner names the book and its state.
    EXPECT_EQ(c.dom.text("#composer-book-banner"),
              "📚 Đang soạn bài từ: Toán 6Trạng thái: Generating { progress: 0.5 }");
    // The book's newest run that is not cancelled is current, so the form stays locked.
    EXPECT_TRUE(c.locked());
    // Choosing the first option again leaves the draft and the status alone.
    c.draft.set(json::Value("again"));
    c.dom.change("#book-select", "");
    EXPECT_EQ(c.draft.peek(), json::Value("again"));
    EXPECT_FALSE(c.dom.exists("#composer-book-banner"));
    // An unparsable value changes nothing.
    c.dom.change("#book-select", "not-a-uuid");
    EXPECT_EQ(c.dom.prop("#book-select", "value"), "");
  }
}

TEST(Composer, ASaveByTheSupervisorReachesTheComposerThroughTheRevision) {
  Composer c(with_book(ready_book(kBook, "Toán 6")));
  c.mount();
  c.select(kBook);
  EXPECT_FALSE(c.locked());
  c.dom.input("#live-source-text", "Nguồn của tôi");
  // The supervisor saves a run of the book and raises the revision: the lock follows, the source stays. The
  // file is read on a worker: until it is, the composer shows what it had and goes on taking input.
  BookLibrary lib = app::load_library(c.root.path());
  lib.runs.push_back(run_of(kBook, BookRunStatus::Active));
  lib.books.at(kBook).generation_state = app::StatusReady{};
  ASSERT_TRUE(app::save_library(c.root.path(), lib));
  c.dom.scheduler().hold_worker_jobs(true);
  c.revision.set(1);
  c.dom.flush();
  EXPECT_FALSE(c.locked());
  c.dom.input("#live-source-text", "Nguồn của tôi, sửa lại");
  c.dom.scheduler().hold_worker_jobs(false);
  c.dom.flush();
  EXPECT_TRUE(c.locked());
  EXPECT_EQ(c.dom.text("#composer-book-banner span"), "Trạng thái: Ready");
  EXPECT_EQ(c.dom.prop("#live-source-text", "value"), "Nguồn của tôi, sửa lại");
}

TEST(Composer, RevisionsRaisedWhileTheLibraryIsReadShareThatRead) {
  Composer c(with_book(ready_book(kBook, "Toán 6")));
  c.dom.scheduler().hold_worker_jobs(true);
  c.mount();
  const std::size_t at_mount = c.dom.scheduler().held_worker_jobs();  // the library's read and the history's scan
  // A book run's saves, each reported while the first read waits: the read under way takes them (the file is
  // read again when it was saved since), so no second read of the whole file starts beside it.
  BookLibrary lib = with_book(ready_book(kBook, "Toán 6"));
  lib.books.emplace(kOther, ready_book(kOther, "Văn 6"));
  for (std::uint64_t revision = 1; revision <= 3; ++revision) {
    lib.runs.push_back(run_of(kBook, BookRunStatus::Active));
    ASSERT_TRUE(app::save_library(c.root.path(), lib));
    c.revision.set(revision);
    c.dom.flush();
  }
  EXPECT_EQ(c.dom.scheduler().held_worker_jobs(), at_mount);
  c.dom.scheduler().hold_worker_jobs(false);
  c.dom.flush();
  EXPECT_EQ(c.dom.count("#book-select option"), 3u);
  c.select(kBook);
  EXPECT_TRUE(c.locked());
  // Once it has ended, the next revision reads again.
  lib.runs.clear();
  ASSERT_TRUE(app::save_library(c.root.path(), lib));
  c.dom.scheduler().hold_worker_jobs(true);
  c.revision.set(4);
  c.dom.flush();
  EXPECT_EQ(c.dom.scheduler().held_worker_jobs(), 1u);
  c.dom.scheduler().hold_worker_jobs(false);
  c.dom.flush();
  EXPECT_FALSE(c.locked());
  EXPECT_TRUE(c.dom.errors().empty());
}

// The run card saves library.json itself; the composer's library follows that save, so choosing the book again
// shows the run as the card left it, and the form's lock follows it too.
TEST(Composer, WhatTheRunCardSavedIsWhatTheBookShowsWhenChosenAgain) {
  struct Row {
    const char* name;
    BookRunStatus status;
    const char* click;
    const char* state_after;  // the card's header right after the click; none: no card
    const char* state_again;  // once the book is chosen again
    bool locked_again;
  };
  const Row rows[] = {
      {"cancel", BookRunStatus::Active, "#book-run-cancel", "⛔ Đã hủy tạo sách", nullptr, false},
      {"mark for regeneration", BookRunStatus::Completed, ".book-run-regenerate",
       "⚠️ Tạo sách một phần (có phiên thất bại)", "⚠️ Tạo sách một phần (có phiên thất bại)", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    BookLibrary lib = with_book(ready_book(kBook, "Toán 6", kSession));
    lib.books.emplace(kOther, ready_book(kOther, "Văn 6"));
    app::BookRunRecord run = run_of(kBook, row.status);
    run.snapshot.sessions = {{kSession, 1, "Chương 1", {1, 4}}};
    run.item_records = {{kSession, 1, app::BookSessionItemStatus::Saved, "l1", "l1.json", std::nullopt}};
    lib.runs.push_back(run);
    Composer c(lib);
    c.mount();
    c.select(kBook);
    ASSERT_TRUE(c.dom.exists(row.click));
    c.dom.click(row.click);
    c.dom.flush();
    EXPECT_EQ(c.dom.text("#book-run-state"), row.state_after);
    c.select(kOther);
    c.select(kBook);
    c.dom.flush();
    if (row.state_again) {
      EXPECT_EQ(c.dom.text("#book-run-state"), row.state_again);
      EXPECT_EQ(c.dom.text(".book-run-badge"), "Chờ xử lý");
    } else {
      EXPECT_FALSE(c.dom.exists("#book-run-card"));
    }
    EXPECT_EQ(c.locked(), row.locked_again);
    EXPECT_TRUE(c.dom.errors().empty());
  }
}

TEST(Composer, TheOcrViewerShowsTheChosenSessionOfAPlannedBook) {
  app::BookSession b = ready_book(kBook, "Toán 6");
  app::PlannedLesson p = app::PlannedLesson::make(2, "Phân số", "phan-so", "một  hai\nba");
  b.planned_lessons = std::vector<app::PlannedLesson>{p};
  struct Row {
    const char* name;
    app::OcrStatus ocr;
    std::optional<app::Uuid> viewed;
    const char* shown;  // nullptr: no viewer
  };
  const Row rows[] = {
      {"OCR still running", app::OcrProcessing{0.4f}, p.id, nullptr},
      {"no session chosen", app::StatusReady{}, std::nullopt, "Chọn một phiên từ danh sách để xem nội dung OCR"},
      {"a session the book does not have", app::StatusReady{}, kSession,
       "Chọn một phiên từ danh sách để xem nội dung OCR"},
      {"the chosen session", app::StatusReady{}, p.id, "📄 Nội dung OCR — Bài 2: Phân số (3 từ)một  hai\nba"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    b.ocr_status = row.ocr;
    ui::TestDom dom;
    dom.mount(app::OcrViewerProps{b, row.viewed});
    if (!row.shown) {
      EXPECT_FALSE(dom.exists("#composer-ocr-viewer"));
    } else {
      EXPECT_EQ(dom.text("#composer-ocr-viewer"), row.shown);
    }
  }
  b.ocr_status = app::StatusReady{};
  b.planned_lessons = std::vector<app::PlannedLesson>{};
  ui::TestDom dom;
  dom.mount(app::OcrViewerProps{b, p.id});
  EXPECT_FALSE(dom.exists("#composer-ocr-viewer"));
}

TEST(Composer, TheBookStateReadsAsItsVariant) {
  struct Row {
    app::BookGenerationState state;
    const char* text;
  };
  const Row rows[] = {
      {app::StatusIdle{}, "Idle"},
      {app::StatusReady{}, "Ready"},
      {app::BookGenerating{0.5f}, "Generating { progress: 0.5 }"},
      {app::BookGenerating{1.0f}, "Generating { progress: 1.0 }"},
      {app::BookGenerating{0.1f}, "Generating { progress: 0.1 }"},
      {app::BookGenerating{0.0f}, "Generating { progress: 0.0 }"},
      {app::BookGenerating{1e-7f}, "Generating { progress: 1e-7 }"},
      {app::BookErrored{"Hết hạn \"API\"\\x\n"}, "Errored { message: \"Hết hạn \\\"API\\\"\\\\x\\n\" }"},
      {app::BookErrored{std::string("a\x01" "b")}, "Errored { message: \"a\\u{1}b\" }"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(app::book_state_text(row.state), row.text);
  }
}

TEST(Composer, LeavingAuthorModeDropsTheScopeChoices) {
  Composer c;
  c.mount();
  c.dom.toggle("input[data-tag=text]", false);
  c.dom.input("#scope-rotation-count", "9");
  c.dom.toggle("input[value=minimal]", true);
  c.dom.input("#live-topic-slug", "khac");
  c.dom.unmount();
  c.mount();
  EXPECT_EQ(c.dom.prop("input[data-tag=text]", "checked"), "true");
  EXPECT_EQ(c.dom.text("#scope-rotation-value"), "3");
  EXPECT_EQ(c.dom.prop("input[value=brilliant]", "checked"), "true");
  EXPECT_EQ(c.dom.prop("#live-topic-slug", "value"), "churchianity");
}

// Runs apply_library_change as a task of `dom` to its end (worker job included) and gives its result.
std::expected<void, std::string> apply_change(ui::TestDom& dom, const ui::Signal<BookLibrary>& book_library,
                                              std::function<void(BookLibrary&)> change) {
  auto out = std::make_shared<std::optional<std::expected<void, std::string>>>();
  dom.runtime().spawn(
      [](ui::Signal<BookLibrary> lib, std::function<void(BookLibrary&)> fn,
         std::shared_ptr<std::optional<std::expected<void, std::string>>> result) -> ui::Task<void> {
        auto applying = app::apply_library_change(lib, std::move(fn));
        *result = co_await applying;
      }(book_library, std::move(change), out));
  dom.flush();
  EXPECT_TRUE(out->has_value()) << "the change did not end";
  return out->value_or(std::unexpected(std::string("not ended")));
}

TEST(Composer, ALibraryChangeKeepsWhatTheSupervisorSavedAndNeverOverwritesAnUnreadableFile) {
  Composer c(with_book(ready_book(kBook, "Toán 6")));
  // The supervisor saves a run that the composer has not reloaded yet.
  BookLibrary saved = app::load_library(c.root.path());
  saved.runs.push_back(run_of(kBook, BookRunStatus::Active));
  ASSERT_TRUE(app::save_library(c.root.path(), saved));

  // A state whose library is not read yet holds the empty library: a change made then still keeps the book
  // and the run in the file.
  app::ComposerState st = app::ComposerState::create(c.props());
  EXPECT_TRUE(st.library_loading.peek());
  EXPECT_EQ(st.book_library.peek(), BookLibrary{});
  auto r = apply_change(c.dom, st.book_library,
                        [](BookLibrary& lib) { lib.books.emplace(kOther, ready_book(kOther, "Văn 6")); });
  ASSERT_TRUE(r);
  EXPECT_EQ(st.book_library.peek().books.size(), 2u);
  EXPECT_EQ(st.book_library.peek().runs.size(), 1u);
  EXPECT_EQ(app::load_library(c.root.path()), st.book_library.peek());

  // An unreadable file: the error comes back, the file and the signal stay as they were.
  const std::string broken = "{\"books\": {";
  testing_support::write_text(c.root / "library.json", broken);
  const BookLibrary before = st.book_library.peek();
  r = apply_change(c.dom, st.book_library, [](BookLibrary& lib) { lib.books.clear(); });
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("library.json cannot be read: "), std::string::npos) << r.error();
  EXPECT_EQ(testing_support::read_text(c.root / "library.json"), broken);
  EXPECT_EQ(st.book_library.peek(), before);
}

}  // namespace
