#include "app/views/library/library_browser.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <regex>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "env_guard.hpp"
#include "library_fixture.hpp"
#include "testing/env.hpp"
#include "testing/golden.hpp"
#include "ui/test_dom.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using library_testing::LocalZone;
using library_testing::SeedLesson;
using library_testing::put_lesson;
using library_testing::put_release;
using testing_support::TempDir;
using Opened = std::vector<std::pair<fs::path, app::ViewerTab>>;

const char* const kTitleSort = "#library-overlay-library-sort-title";
const char* const kDateSort = "#library-overlay-library-sort-modified";
const char* const kFilter = "#library-overlay-library-filter-input";
const char* const kCount = "#library-overlay-library-count";
const char* const kEmpty = "#library-overlay-library-empty";
const char* const kList = "#library-overlay-library-list";
const char* const kErrorMark = ".library-error-row span[title]";

// Every match of the first group of `pattern` in the DOM's HTML, in document order.
std::vector<std::string> all(const ui::TestDom& dom, const std::string& pattern) {
  const std::string html = dom.html();
  std::vector<std::string> out;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it)
    out.push_back((*it)[1]);
  return out;
}

// The titles of the lesson rows as drawn, top to bottom.
std::vector<std::string> titles(const ui::TestDom& dom) {
  return all(dom, "class=\"library-title\"[^>]*>([^<]*)</div>");
}

struct Browser {
  ui::TestDom dom;
  std::shared_ptr<Opened> opened = std::make_shared<Opened>();

  // Mounts the browser; `scan` false leaves the scan waiting on its worker.
  explicit Browser(const fs::path& folder, bool scan = true) {
    auto log = opened;
    auto props = LibraryBrowserProps{folder, "library-overlay-",
                                     [log](fs::path p, app::ViewerTab tab) { log->emplace_back(std::move(p), tab); }};
    if (scan) dom.mount(std::move(props));
    else dom.runtime().mount(ui::component(std::move(props)));
  }
  void type(const std::string& text) { dom.input(kFilter, text); }
};

TEST(LibraryBrowser, PlaceholdersWhileTheScanRuns) {
  TempDir dir;
  put_lesson(dir / "lessons", {"a", "Đại số"});
  Browser b(dir / "lessons", false);
  EXPECT_EQ(all(b.dom, "width:(\\d+)%;\"></div><div"), (std::vector<std::string>{"60", "67", "74", "81", "88"}));
  EXPECT_FALSE(b.dom.exists(kCount));
  EXPECT_FALSE(b.dom.exists(".library-row"));
  b.dom.flush();
  EXPECT_EQ(b.dom.text(kCount), "1 bài học");
  EXPECT_EQ(titles(b.dom), (std::vector<std::string>{"Đại số"}));
  EXPECT_TRUE(b.dom.errors().empty());
}

// Three readable lessons and one broken file: the error row is neither filtered nor sorted and always counts.
TEST(LibraryBrowser, RowsErrorRowsCountAndFilter) {
  TempDir dir;
  const fs::path root = dir / "lessons";
  put_lesson(root, {"a", "Đại số", GenerationReady{}, 0, 1'000});
  put_lesson(root / "pack", {"b", "Hình học", GenerationReady{}, 2, 3'000});
  put_lesson(root, {"c", "đại cương", GenerationReady{}, 0, 2'000});
  testing_support::write_text(root / "broken.json", "{\"schema_version\":");
  Browser b(root);
  EXPECT_EQ(b.dom.text(kCount), "4 bài học");
  EXPECT_EQ(titles(b.dom), (std::vector<std::string>{"Hình học", "đại cương", "Đại số"})) << "newest first";
  EXPECT_EQ(b.dom.count(kErrorMark), 1u);
  EXPECT_EQ(b.dom.attr(kErrorMark, "title"), "file is corrupt: EOF while parsing a value at line 1 column 18");
  EXPECT_EQ(all(b.dom, ">(\\d+ Cần ôn)<"), (std::vector<std::string>{"2 Cần ôn"}))
      << "only the lesson with due concepts";

  struct Row {
    const char* name;
    const char* query;
    std::vector<std::string> titles;
  } rows[] = {
      {"Vietnamese capitals", "ĐẠI", {"đại cương", "Đại số"}},
      {"no match keeps the error row", "xyz", {}},
      {"substring", "học", {"Hình học"}},
      {"cleared", "", {"Hình học", "đại cương", "Đại số"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    b.type(row.query);
    EXPECT_EQ(titles(b.dom), row.titles);
    EXPECT_EQ(b.dom.count(kErrorMark), 1u);
    EXPECT_FALSE(b.dom.exists(kEmpty));
    EXPECT_EQ(b.dom.text(kCount), "4 bài học");
  }
}

TEST(LibraryBrowser, EmptyListsAndAMissingFolder) {
  TempDir dir;
  fs::create_directories(dir / "empty");
  testing_support::write_text(dir / "empty" / "releases" / "r.json", R"({"format":"morvek-release/1"})");
  {
    Browser b(dir / "empty");
    EXPECT_EQ(b.dom.text(kEmpty), "Không tìm thấy bài học nào trong thư mục này.");
    EXPECT_EQ(b.dom.text(kCount), "0 bài học");
    b.type("x");
    EXPECT_EQ(b.dom.text(kEmpty), "Không có bài học nào phù hợp với bộ lọc.");
  }
  {
    put_lesson(dir / "one", {"a", "Đại số"});
    Browser b(dir / "one");
    b.type("hình");
    EXPECT_EQ(b.dom.text(kEmpty), "Không có bài học nào phù hợp với bộ lọc.");
  }
  {
    Browser b(dir / "missing");
    EXPECT_EQ(b.dom.text(kCount), "1 bài học");
    EXPECT_EQ(b.dom.attr(kErrorMark, "title"), "transient read error: No such file or directory");
    EXPECT_FALSE(b.dom.exists(kEmpty));
  }
}

TEST(LibraryBrowser, SortHeaders) {
  TempDir dir;
  const fs::path root = dir / "lessons";
  put_lesson(root, {"a", "apple", GenerationReady{}, 0, 3'000});
  put_lesson(root, {"b", "Banana", GenerationReady{}, 0, 1'000});
  put_lesson(root, {"c", "cherry", GenerationReady{}, 0, 2'000});
  Browser b(root);
  struct Step {
    const char* click;  // nullptr: the initial state
    const char* title_label;
    const char* date_label;
    std::vector<std::string> titles;
  } steps[] = {
      {nullptr, "Tiêu đề ⇅", "Cập nhật ↓", {"apple", "cherry", "Banana"}},
      {kTitleSort, "Tiêu đề ↓", "Cập nhật ⇅", {"cherry", "Banana", "apple"}},
      {kTitleSort, "Tiêu đề ↑", "Cập nhật ⇅", {"apple", "Banana", "cherry"}},
      {kDateSort, "Tiêu đề ⇅", "Cập nhật ↓", {"apple", "cherry", "Banana"}},
      {kDateSort, "Tiêu đề ⇅", "Cập nhật ↑", {"Banana", "cherry", "apple"}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.title_label + std::string(" ") + step.date_label);
    if (step.click) b.dom.click(step.click);
    EXPECT_EQ(b.dom.text(kTitleSort), step.title_label);
    EXPECT_EQ(b.dom.text(kDateSort), step.date_label);
    EXPECT_EQ(titles(b.dom), step.titles);
  }
}

// Every keystroke filters at once, and the box keeps what was typed.
TEST(LibraryBrowser, EachKeystrokeFiltersTheList) {
  TempDir dir;
  put_lesson(dir / "l", {"a", "Đại số"});
  put_lesson(dir / "l", {"b", "Hình học"});
  Browser b(dir / "l");
  const struct {
    const char* typed;
    std::vector<std::string> titles;
  } steps[] = {{"h", {"Hình học"}}, {"hì", {"Hình học"}}, {"đ", {"Đại số"}}, {"", {"Hình học", "Đại số"}}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.typed);
    b.dom.input(kFilter, step.typed);
    std::vector<std::string> shown = titles(b.dom);
    std::sort(shown.begin(), shown.end());  // the date order is not what this is about
    EXPECT_EQ(shown, step.titles);
    EXPECT_EQ(b.dom.prop(kFilter, "value"), step.typed);
  }
}

TEST(LibraryBrowser, ModifiedInLocalTimeAndTheEpochSortsLast) {
  const LocalZone zone("UTC-7");  // POSIX: seven hours ahead of UTC
  TempDir dir;
  put_lesson(dir / "l", {"a", "Cũ", GenerationReady{}, 0, 0});
  put_lesson(dir / "l", {"b", "Mới", GenerationReady{}, 0, 1'766'000'000});
  Browser b(dir / "l");
  EXPECT_EQ(titles(b.dom), (std::vector<std::string>{"Mới", "Cũ"}));
  EXPECT_EQ(all(b.dom, ">(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d)</div>"),
            (std::vector<std::string>{"2025-12-18 02:33", "1970-01-01 07:00"}));
}

TEST(LibraryBrowser, OpenButtonsAskForTheirTab) {
  TempDir dir;
  const fs::path path = put_lesson(dir / "l", {"a", "Đại số", GenerationGenerating{3}});
  Browser b(dir / "l");
  b.dom.click(".library-open-overview");
  b.dom.click(".library-open-try");
  EXPECT_EQ(*b.opened, (Opened{{path, app::ViewerTab::Overview}, {path, app::ViewerTab::Try}}));
}

// The publish button opens only for a ready lesson with a verified release of what the file holds, while the
// remote database is configured. Closed, its tooltip says what is missing: a lesson that is Ready and configured
// is told that it lacks its approved release, not that it must be Ready and configured.
TEST(LibraryBrowser, PublishGate) {
  const char* const kOpen = "Đăng bài lên Appwrite";
  const char* const kNeedsReady = "Cần bài Ready và cấu hình APPWRITE_* trong .env";
  const char* const kNeedsRelease = "Bài chưa có release đã duyệt (thư mục releases cạnh tệp bài)";
  const std::map<std::string, std::string> configured = {
      {"APPWRITE_ENDPOINT", "http://127.0.0.1:9/v1"}, {"APPWRITE_PROJECT_ID", "p"}, {"APPWRITE_API_KEY", "k"}};
  struct Row {
    const char* name;
    bool configured;
    LessonGenerationState state;
    const char* release;  // "same", "other lesson", "changed since", nullptr: none
    // beside the record: "broken <name>", "fifo <name>", "outside <name>" (a link to a record of the lesson
    // outside the folder)
    const char* bad_file;
    const char* title;  // kOpen, or the closed button's: kNeedsReady (Ready or configuration), kNeedsRelease
  } rows[] = {
      {"released and ready", true, GenerationReady{}, "same", nullptr, kOpen},
      {"not configured", false, GenerationReady{}, "same", nullptr, kNeedsReady},
      {"generating", true, GenerationGenerating{2}, "same", nullptr, kNeedsReady},
      {"errored", true, GenerationErrored{"cut"}, "same", nullptr, kNeedsReady},
      {"generating, not configured and not released", false, GenerationGenerating{2}, nullptr, nullptr, kNeedsReady},
      {"no release", true, GenerationReady{}, nullptr, nullptr, kNeedsRelease},
      {"a release of another lesson", true, GenerationReady{}, "other lesson", nullptr, kNeedsRelease},
      {"lesson changed since its release", true, GenerationReady{}, "changed since", nullptr, kNeedsRelease},
      {"a broken record of some other lesson", true, GenerationReady{}, "same", "broken zz", kOpen},
      {"a broken record that could be the lesson's", true, GenerationReady{}, "same", "broken a-r2", kNeedsRelease},
      {"a FIFO of some other lesson", true, GenerationReady{}, "same", "fifo zz", kOpen},
      {"a FIFO that could be the lesson's", true, GenerationReady{}, "same", "fifo a-r2", kNeedsRelease},
      {"the lesson's only record through a link out of the folder", true, GenerationReady{}, nullptr, "outside a",
       kNeedsRelease},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    appwrite::testing::EnvGuard env(row.configured ? configured : std::map<std::string, std::string>{});
    TempDir dir;
    const fs::path folder = dir / "l";
    put_lesson(folder, {"a", "Đại số", row.state});
    const std::string release = row.release ? row.release : "";
    if (release == "same") put_release(folder, library_testing::lesson("a", "Đại số"), "a");
    if (release == "other lesson") put_release(folder, library_testing::lesson("b", "Đại số"), "b");
    if (release == "changed since") put_release(folder, library_testing::lesson("a", "Đại số cũ"), "a");
    if (row.bad_file) {
      const std::string bad = row.bad_file;
      const std::string kind = bad.substr(0, bad.find(' '));
      const fs::path path = folder / "releases" / (bad.substr(bad.find(' ') + 1) + ".json");
      if (kind == "broken") testing_support::write_text(path, "{");
      if (kind == "fifo") {
        ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
      }
      if (kind == "outside") {
        put_release(dir / "elsewhere", library_testing::lesson("a", "Đại số"), "a");
        fs::create_directories(path.parent_path());
        fs::create_symlink(dir / "elsewhere" / "releases" / "a.json", path);
      }
    }
    // A read that waits for a writer on the FIFO is let go after a while, so that such a read fails the test
    // instead of hanging it.
    std::jthread fifo_writer([&](std::stop_token stop) {
      if (!row.bad_file || !std::string_view(row.bad_file).starts_with("fifo ")) return;
      const fs::path fifo = folder / "releases" / (std::string(row.bad_file).substr(5) + ".json");
      for (int waited = 0; !stop.stop_requested(); waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (waited < 2000) continue;
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    });
    Browser b(folder);
    const bool open = std::string_view(row.title) == kOpen;
    EXPECT_EQ(b.dom.attr(".library-publish", "title"), row.title);
    EXPECT_EQ(b.dom.attr(".library-publish", "disabled").has_value(), !open);
    // The records are no lessons, and a bad one is no unreadable lesson.
    EXPECT_EQ(b.dom.text(kCount), "1 bài học");
    EXPECT_EQ(b.dom.count(kErrorMark), 0u);
    b.dom.click(".library-publish");
    EXPECT_EQ(b.dom.exists("#publish-dialog"), open);
    if (open && b.dom.exists("#publish-dialog")) {
      EXPECT_EQ(b.dom.text("#publish-dialog p"), "Đại số");
      b.dom.click("#publish-dialog-cancel");
      EXPECT_FALSE(b.dom.exists("#publish-dialog"));
    }
  }
}

// The browser's markup while the scan runs, with rows of every kind under a filter, and with nothing to list.
TEST(LibraryBrowser, Markup) {
  const LocalZone zone("UTC0");
  appwrite::testing::EnvGuard env(
      {{"APPWRITE_ENDPOINT", "http://127.0.0.1:9/v1"}, {"APPWRITE_PROJECT_ID", "p"}, {"APPWRITE_API_KEY", "k"}});
  TempDir dir;
  const fs::path root = dir / "lessons";
  put_lesson(root, {"a", "Đại số", GenerationReady{}, 0, 1'000});
  put_release(root, library_testing::lesson("a", "Đại số"), "a");
  put_lesson(root / "pack", {"b", "Hình học đại cương", GenerationReady{}, 2, 3'000});
  put_lesson(root, {"c", "đại cương", GenerationGenerating{1}, 0, 2'000});
  put_lesson(root, {"d", "Lý", GenerationReady{}, 0, 4'000});
  testing_support::write_text(root / "broken.json", "{\"schema_version\":");
  {
    Browser b(root, false);
    EXPECT_GOLDEN(b.dom.html(), ZELK_GOLDEN_DIR "/library_browser_scanning.html");
    b.dom.flush();
  }
  Browser b(root);
  b.type("đại");
  EXPECT_GOLDEN(b.dom.html(), ZELK_GOLDEN_DIR "/library_browser.html");
  fs::create_directories(dir / "empty");
  Browser empty(dir / "empty");
  EXPECT_GOLDEN(empty.dom.html(), ZELK_GOLDEN_DIR "/library_browser_empty.html");
}

// Only the rows near the visible part are drawn; the rest of the list's height is empty space.
TEST(LibraryBrowser, DrawsAWindowThatFollowsTheScroll) {
  TempDir dir;
  const fs::path root = dir / "l";
  for (int i = 0; i < 250; ++i) {
    char id[8];
    std::snprintf(id, sizeof id, "%03d", i);
    put_lesson(root, {id, std::string("Bài ") + id, GenerationReady{}, 0, 1'000 + i});
  }
  testing_support::write_text(root / "broken.json", "{");
  Browser b(root);
  auto spacers = [&] { return all(b.dom, "<div style=\"height:(\\d+)px;\"></div>"); };
  auto first_and_last = [&] {
    auto t = titles(b.dom);
    return t.empty() ? std::string() : t.front() + ".." + t.back() + " " + std::to_string(t.size());
  };
  EXPECT_EQ(b.dom.text(kCount), "251 bài học");
  // First the rows of a usual view, a frame later the whole window.
  EXPECT_EQ(first_and_last(), "Bài 249..Bài 230 20");
  EXPECT_EQ(spacers(), (std::vector<std::string>{"0", std::to_string(231 * 52)}));
  b.dom.advance(std::chrono::milliseconds(16));
  EXPECT_EQ(first_and_last(), "Bài 249..Bài 190 60");
  EXPECT_EQ(spacers(), (std::vector<std::string>{"0", std::to_string(191 * 52)}));

  ui::Event scroll;
  scroll.type = "scroll";
  scroll.y = 52 * 130 + 10;  // row 130 at the top of the view
  b.dom.fire(kList, scroll);
  EXPECT_EQ(first_and_last(), "Bài 129..Bài 070 60");
  EXPECT_EQ(spacers(), (std::vector<std::string>{std::to_string(120 * 52), std::to_string(71 * 52)}));

  scroll.y = 52 * 250;  // the end: the error row comes last
  b.dom.fire(kList, scroll);
  EXPECT_EQ(first_and_last(), "Bài 058..Bài 000 59");
  EXPECT_EQ(b.dom.count(kErrorMark), 1u);
  EXPECT_EQ(spacers(), (std::vector<std::string>{std::to_string(191 * 52), "0"}));

  // A filter that leaves few rows pulls the window back to the top.
  b.type("Bài 24");
  EXPECT_EQ(first_and_last(), "Bài 249..Bài 240 10");
  EXPECT_EQ(spacers(), (std::vector<std::string>{"0", "0"}));
  EXPECT_TRUE(b.dom.errors().empty());
}

}  // namespace
}  // namespace app
