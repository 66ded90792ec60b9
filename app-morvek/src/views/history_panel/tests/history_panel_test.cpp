// The history panel over a temporary lessons folder: the book filter, the state and book lines of a row,
// unreadable files, the empty and missing folder, the scans after a run and the rows drawn a step at a time.

#include "app/views/history_panel/history_panel.hpp"

#include <gtest/gtest.h>

#include "history_harness.hpp"
#include "testing/env.hpp"
#include "testing/golden.hpp"
#include "ui/test_dom.hpp"

namespace {

namespace fs = std::filesystem;
using app::DaemonStatus;
using app::Uuid;
using testing_support::TempDir;

const Uuid kBookA = *Uuid::parse("0190a8a0-0000-7000-8000-0000000000a1");
const Uuid kBookB = *Uuid::parse("0190a8a0-0000-7000-8000-0000000000a2");
const Uuid kBookC = *Uuid::parse("0190a8a0-0000-7000-8000-0000000000a3");

void put_lesson(const fs::path& folder, const std::string& id, const std::string& title, std::optional<Uuid> book,
                app::LessonGenerationState state = app::GenerationReady{}) {
  engine::Lesson l;
  l.id = id;
  l.title = title;
  l.domain = "math";
  l.objective_id = "o";
  app::LessonFile file = app::LessonFile::make(app::LessonSession(std::move(l)), book);
  file.generation_state = std::move(state);
  fs::create_directories(folder);
  ASSERT_TRUE(app::save_lesson_file(file, folder));
}

struct Panel {
  TempDir root;
  fs::path lessons = root / "lessons";
  ui::Signal<std::string> folder{lessons.string()};
  ui::Signal<DaemonStatus> status{DaemonStatus::ready()};
  ui::Signal<std::optional<Uuid>> book{std::nullopt};
  ui::TestDom dom;

  void mount(std::optional<Uuid> filter = std::nullopt) {
    book.set(filter);
    dom.mount(testing_support::HistoryHarnessProps{folder, book, status});
  }
  void select(std::optional<Uuid> filter) {
    book.set(filter);
    dom.flush();
  }
  // The rows' summaries in order (the titles hold nothing that the HTML escapes).
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    const std::string html = dom.exists("#history-rows") ? dom.html("#history-rows") : "";
    for (std::size_t at = html.find("<summary"); at != std::string::npos; at = html.find("<summary", at)) {
      const std::size_t start = html.find('>', at) + 1;
      const std::size_t end = html.find("</summary>", start);
      out.push_back(html.substr(start, end - start));
      at = end;
    }
    return out;
  }
};

TEST(HistoryPanel, ListsTheSelectedBooksLessonsOrAllOfThem) {
  struct Row {
    const char* name;
    std::optional<Uuid> book;
    std::vector<std::string> titles;  // sorted: the walk's order is the file system's
  };
  const Row rows[] = {
      {"no book: every lesson and the unreadable files, named",
       std::nullopt,
       {"Chia phân số", "Cộng phân số", "Mẫu sẵn có", "Phân số là gì", "⚠️ Không đọc được tệp bài học: hong.json",
        "⚠️ Không đọc được tệp bài học: pack-1/vo.json"}},
      // An unreadable file names no book: it is no book's lesson.
      {"book A: its two lessons", kBookA, {"Cộng phân số", "Phân số là gì"}},
      {"book B in a sub-folder", kBookB, {"Chia phân số"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Panel p;
    put_lesson(p.lessons, "l1", "Phân số là gì", kBookA);
    put_lesson(p.lessons, "l2", "Cộng phân số", kBookA);
    put_lesson(p.lessons / "pack-1", "l3", "Chia phân số", kBookB);
    put_lesson(p.lessons, "l4", "Mẫu sẵn có", std::nullopt);
    testing_support::write_text(p.lessons / "hong.json", "{\"schema_version\": ");
    testing_support::write_text(p.lessons / "pack-1" / "vo.json", "[");
    testing_support::write_text(p.lessons / "pack-1" / "pack_manifest.json", "{}");
    p.mount(row.book);
    std::vector<std::string> titles = p.titles();
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, row.titles);
    EXPECT_EQ(p.dom.text("#history-panel h3"), "Lịch sử bài học");
    if (!row.book) {
      EXPECT_NE(p.dom.text(".history-row--error .history-error").find("file is corrupt: "), std::string::npos);
    }
    EXPECT_TRUE(p.dom.errors().empty());
  }
}

TEST(HistoryPanel, EmptyWhenNothingMatches) {
  struct Row {
    const char* name;
    std::function<void(const fs::path&)> fill;
    std::optional<Uuid> book;
  };
  const Row rows[] = {
      {"missing folder", [](const fs::path&) {}, std::nullopt},
      {"empty folder", [](const fs::path& f) { fs::create_directories(f); }, std::nullopt},
      {"a book without lessons yet", [](const fs::path& f) { put_lesson(f, "l1", "Khác", kBookA); }, kBookC},
      {"pasted-text lessons while a book is selected",
       [](const fs::path& f) { put_lesson(f, "l1", "Dán", std::nullopt); }, kBookA},
      {"a freshly uploaded book beside an unreadable file",
       [](const fs::path& f) {
         fs::create_directories(f);
         testing_support::write_text(f / "hong.json", "{\"schema_version\": ");
       },
       kBookC},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Panel p;
    row.fill(p.lessons);
    p.mount(row.book);
    EXPECT_EQ(p.dom.text("#history-empty"), "Chưa có bài học nào được tạo.");
    EXPECT_FALSE(p.dom.exists(".history-row"));
  }
}

TEST(HistoryPanel, ARowShowsItsStateAndItsBook) {
  struct Row {
    const char* name;
    app::LessonGenerationState state;
    std::optional<Uuid> book;
    const char* state_line;
  };
  const Row rows[] = {
      {"ready from a book", app::GenerationReady{}, kBookA, "Trạng thái: Ready"},
      {"generating", app::GenerationGenerating{12}, std::nullopt, "Trạng thái: Generating { last_block_idx: 12 }"},
      {"errored, reason escaped", app::GenerationErrored{"hết \"hạn\" \\ mức\n"}, std::nullopt,
       "Trạng thái: Errored { reason: \"hết \\\"hạn\\\" \\\\ mức\\n\" }"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Panel p;
    put_lesson(p.lessons, "l1", "Bài một", row.book, row.state);
    p.mount();
    EXPECT_EQ(p.dom.text(".history-state"), row.state_line);
    EXPECT_EQ(p.dom.exists(".history-book"), row.book.has_value());
    if (row.book) {
      EXPECT_EQ(p.dom.text(".history-book"), "Nguồn sách: 0190a8a0-0000-7000-8000-0000000000a1");
    }
    EXPECT_EQ(p.dom.attr("details", "open"), std::nullopt);
  }
}

TEST(HistoryPanel, ALessonWithABlankTitleIsNamedByItsFile) {
  struct Row {
    const char* name;
    std::string title;
    std::string sub_folder;
    std::string summary;
  };
  const Row rows[] = {
      {"empty title", "", "", "l1.json"},
      {"white space only", " \n\t ", "", "l1.json"},
      {"in a pack folder", "", "pack-1", "pack-1/l1.json"},
      {"a title is kept as it is", "  Bài một ", "", "  Bài một "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Panel p;
    put_lesson(row.sub_folder.empty() ? p.lessons : p.lessons / row.sub_folder, "l1", row.title, std::nullopt);
    p.mount();
    EXPECT_EQ(p.dom.text(".history-row summary"), row.summary);
  }
}

// A lessons folder that cannot be listed is no empty history: its row names the folder by its whole path.
TEST(HistoryPanel, AFolderThatCannotBeListedIsNamed) {
  Panel p;
  testing_support::write_text(p.lessons, "not a folder");
  p.mount();
  EXPECT_FALSE(p.dom.exists("#history-empty"));
  EXPECT_EQ(p.dom.text(".history-row--error summary"), "⚠️ Không đọc được tệp bài học: " + p.lessons.string());
  EXPECT_NE(p.dom.text(".history-error").find("transient read error: "), std::string::npos);
}

TEST(HistoryPanel, ScansAgainForANewFilterFolderOrFinishedRun) {
  Panel p;
  put_lesson(p.lessons, "l1", "Bài A", kBookA);
  p.mount(kBookA);
  EXPECT_EQ(p.titles(), std::vector<std::string>{"Bài A"});

  // A lesson saved during a run shows when the run ends, not with its progress.
  put_lesson(p.lessons, "l2", "Bài A2", kBookA);
  p.status.set(DaemonStatus::progress("Soạn", 1, 2));
  p.dom.flush();
  EXPECT_EQ(p.titles().size(), 1u);
  p.status.set(DaemonStatus::done());
  p.dom.flush();
  EXPECT_EQ(p.titles().size(), 2u);

  // Another book: the list held is filtered at once, then scanned again.
  put_lesson(p.lessons, "l3", "Bài B", kBookB);
  p.select(kBookB);
  EXPECT_EQ(p.titles(), std::vector<std::string>{"Bài B"});

  // Another folder.
  put_lesson(p.root / "other", "l4", "Bài khác", kBookB);
  p.folder.set((p.root / "other").string());
  p.dom.flush();
  EXPECT_EQ(p.titles(), std::vector<std::string>{"Bài khác"});
}

TEST(HistoryPanel, DrawsTheFirstRowsAtOnceAndTheRestAStepPerFrame) {
  Panel p;
  const std::size_t total = app::kHistoryFirstRows + app::kHistoryRowStep + 7;
  for (std::size_t i = 0; i < total; ++i) put_lesson(p.lessons, "l" + std::to_string(i), "Bài " + std::to_string(i), kBookA);
  p.mount();
  EXPECT_EQ(p.dom.count(".history-row"), app::kHistoryFirstRows);
  p.dom.advance(std::chrono::milliseconds(16));
  EXPECT_EQ(p.dom.count(".history-row"), app::kHistoryFirstRows + app::kHistoryRowStep);
  p.dom.advance(std::chrono::milliseconds(16));
  EXPECT_EQ(p.dom.count(".history-row"), total);
  EXPECT_EQ(p.dom.scheduler().pending_timers(), 0u);

  // A new scan of the same list keeps every row drawn; another filter starts over with the first rows, while
  // the old ones wait hidden for a frame before they go.
  p.status.set(DaemonStatus::done());
  p.dom.flush();
  EXPECT_EQ(p.dom.count(".history-row"), total);
  p.select(kBookA);
  EXPECT_EQ(p.dom.count("#history-rows .history-row"), app::kHistoryFirstRows);
  EXPECT_EQ(p.dom.count(".history-row"), app::kHistoryFirstRows + total);
  p.dom.advance(std::chrono::milliseconds(16));
  EXPECT_EQ(p.dom.count(".history-row"), app::kHistoryFirstRows + app::kHistoryRowStep);
  EXPECT_TRUE(p.dom.errors().empty());
}

// The panel's markup while its first scan runs, with rows (a lesson from a book, a generating one) and an
// unreadable file, and with nothing to list. The folder's files are listed before its sub-folders', so the order
// is fixed.
TEST(HistoryPanel, Markup) {
  Panel p;
  put_lesson(p.lessons, "l1", "Phân số là gì", kBookA);
  testing_support::write_text(p.lessons / "pack-1" / "hong.json", "{\"schema_version\": ");
  put_lesson(p.lessons / "pack-1" / "pack-2", "l2", "Cộng phân số", std::nullopt, app::GenerationGenerating{3});
  p.book.set(std::nullopt);
  p.dom.runtime().mount(ui::component(testing_support::HistoryHarnessProps{p.folder, p.book, p.status}));
  EXPECT_GOLDEN(p.dom.html(), ZELK_GOLDEN_DIR "/history_panel_scanning.html");
  p.dom.flush();
  EXPECT_GOLDEN(p.dom.html(), ZELK_GOLDEN_DIR "/history_panel.html");
  p.select(kBookC);
  EXPECT_GOLDEN(p.dom.html(), ZELK_GOLDEN_DIR "/history_panel_empty.html");
}

}  // namespace
