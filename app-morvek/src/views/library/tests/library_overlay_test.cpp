#include "app/views/library/library_overlay.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/views/style/double_click.hpp"
#include "library_fixture.hpp"
#include "env_guard.hpp"
#include "testing/env.hpp"
#include "testing/golden.hpp"
#include "ui/test_dom.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using library_testing::SeedLesson;
using library_testing::put_lesson;
using testing_support::TempDir;

TEST(LibraryOverlay, ClicksInsideKeepItOpenTheBackdropAndCloseButtonClose) {
  TempDir dir;
  put_lesson(dir / "l", {"a", "Đại số"});
  auto log = std::make_shared<std::vector<std::string>>();
  ui::TestDom dom;
  dom.mount(LibraryOverlayProps{dir / "l", [log] { log->push_back("close"); },
                                [log](fs::path p, app::ViewerTab tab) {
                                  log->push_back("open " + p.filename().string() + " " + std::to_string(static_cast<int>(tab)));
                                }});
  EXPECT_EQ(dom.text("#library-overlay-panel h2"), "Thư viện bài học");
  for (const char* inside : {"#library-overlay-library-filter-input", "#library-overlay-library-sort-title",
                             ".library-row", "#library-overlay-panel h2", "#library-overlay-panel"}) {
    SCOPED_TRACE(inside);
    dom.click(inside);
    EXPECT_TRUE(log->empty());
  }
  dom.advance(kDoubleClickTime);
  dom.click("#library-overlay-backdrop");
  dom.click("#library-overlay-close");
  EXPECT_EQ(*log, (std::vector<std::string>{"close", "close"}));
  log->clear();
  // Opening asks to close first, so the overlay goes whether or not the lesson opens.
  dom.click(".library-open-try");
  dom.click(".library-open-overview");
  EXPECT_EQ(*log, (std::vector<std::string>{"close", "open a.json 3", "close", "open a.json 2"}));
}

// Opened by a click (the header's button, a palette row), the overlay lies under the pointer: the second click of
// a double click lands on its backdrop and must not close it again at once. A click there later does; "✕" and
// Escape close it at any time.
TEST(LibraryOverlay, TheSecondClickOfADoubleClickThatOpenedItLeavesItOpen) {
  TempDir dir;
  int closed = 0;
  ui::TestDom dom;
  dom.mount(LibraryOverlayProps{dir / "l", [&closed] { ++closed; }, [](fs::path, app::ViewerTab) {}});
  dom.click("#library-overlay-backdrop");
  dom.advance(kDoubleClickTime - std::chrono::milliseconds(1));
  dom.click("#library-overlay-backdrop");
  EXPECT_EQ(closed, 0);
  dom.click("#library-overlay-close");
  EXPECT_EQ(closed, 1);
  dom.advance(std::chrono::milliseconds(1));
  dom.click("#library-overlay-backdrop");
  EXPECT_EQ(closed, 2);
}

// Whether the keyboard reaches the controls inside `inside` only: every other control lies in an inert part.
::testing::AssertionResult keyboard_only_in(const ui::TestDom& dom, const std::string& inside) {
  if (dom.count("[inert] " + inside) != 0) return ::testing::AssertionFailure() << inside << " is inert";
  for (const std::string tag : {"button", "input", "select"}) {
    const std::size_t all = dom.count(tag), in = dom.count(inside + " " + tag), inert = dom.count("[inert] " + tag);
    if (in + inert != all)
      return ::testing::AssertionFailure() << all << " " << tag << ": " << in << " inside, " << inert << " inert";
  }
  return ::testing::AssertionSuccess();
}

// The publish dialog covers the whole overlay: while it is open, Tab cannot leave it for the list or the title
// bar beneath it; once it is closed, they are the keyboard's again.
TEST(LibraryOverlay, ThePublishDialogKeepsTheKeyboard) {
  appwrite::testing::EnvGuard env(
      {{"APPWRITE_ENDPOINT", "http://127.0.0.1:9/v1"}, {"APPWRITE_PROJECT_ID", "p"}, {"APPWRITE_API_KEY", "k"}});
  TempDir dir;
  put_lesson(dir / "l", {"a", "Đại số"});
  library_testing::put_release(dir / "l", library_testing::lesson("a", "Đại số"), "a");
  ui::TestDom dom;
  dom.mount(LibraryOverlayProps{dir / "l", [] {}, [](fs::path, ViewerTab) {}});
  EXPECT_EQ(dom.count("[inert]"), 0u);
  dom.click(".library-publish");
  ASSERT_TRUE(dom.exists("#publish-dialog"));
  EXPECT_TRUE(keyboard_only_in(dom, "#publish-dialog"));
  dom.click("#publish-dialog-cancel");
  EXPECT_FALSE(dom.exists("#publish-dialog"));
  EXPECT_EQ(dom.count("[inert]"), 0u);
}

TEST(LibraryOverlay, Markup) {
  appwrite::testing::EnvGuard unconfigured;
  const library_testing::LocalZone zone("UTC0");
  TempDir dir;
  put_lesson(dir / "l", {"a", "Đại số", GenerationReady{}, 0, 1'000});
  ui::TestDom dom;
  dom.mount(LibraryOverlayProps{dir / "l", [] {}, [](fs::path, ViewerTab) {}});
  EXPECT_GOLDEN(dom.html(), ZELK_GOLDEN_DIR "/library_overlay.html");
}

}  // namespace
}  // namespace app
