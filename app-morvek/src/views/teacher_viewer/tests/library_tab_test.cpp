// The library tab inside the teacher viewer: opening a row replaces the viewer's lesson, or says why it cannot.

#include "app/views/teacher_viewer/library_tab.hpp"

#include <gtest/gtest.h>

#include <string>

#include "library_fixture.hpp"
#include "testing/env.hpp"
#include "testing/golden.hpp"
#include "ui/test_dom.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using library_testing::put_lesson;
using testing_support::TempDir;

struct Tab {
  ui::TestDom dom;
  ui::Signal<std::optional<TeacherViewerState>> viewer{std::nullopt};

  Tab(const fs::path& folder, const fs::path& shown) {
    TeacherViewerState st{.path = shown, .file = *read_lesson_file(shown), .trial = std::nullopt,
                          .selected_step = 0, .tab = app::ViewerTab::Library};
    st.ensure_trial();
    st.selected_step = 1;
    viewer.set(std::move(st));
    dom.mount(LibraryTabProps{folder, viewer});
  }
  std::string strip() const { return dom.text("#teacher-viewer-open-error span"); }
};

// The viewer shows lesson a on the library tab with a trial under way; b is opened from the tab's list.
TEST(LibraryTab, OpensInTheViewerOrSaysWhyNot) {
  TempDir dir;
  const fs::path folder = dir / "l";
  const fs::path shown = put_lesson(folder, {"a", "Đại số"});
  const fs::path other = put_lesson(folder, {"b", "Hình học"});
  struct Row {
    const char* name;
    const char* button;
    bool deleted;  // b is gone since the scan
    app::ViewerTab tab;
  } rows[] = {
      {"Xem: the overview of that lesson, no trial", ".library-open-overview", false, app::ViewerTab::Overview},
      {"Học thử: the try tab with a fresh trial", ".library-open-try", false, app::ViewerTab::Try},
      {"a file deleted since the scan", ".library-open-try", true, app::ViewerTab::Library},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (!fs::exists(other)) put_lesson(folder, {"b", "Hình học"});
    Tab t(folder, shown);
    EXPECT_TRUE(t.dom.exists("#teacher-viewer-library-library-filter-input"));
    t.dom.input("#teacher-viewer-library-library-filter-input", "hình");
    t.dom.advance(std::chrono::milliseconds(100));
    ASSERT_EQ(t.dom.count(row.button), 1u);
    if (row.deleted) fs::remove(other);
    const TeacherViewerState before = *t.viewer.peek();
    t.dom.click(row.button);
    const TeacherViewerState& now = *t.viewer.peek();
    if (row.deleted) {
      EXPECT_EQ(t.strip().rfind("Không mở được lesson: transient read error: ", 0), 0u) << t.strip();
      EXPECT_EQ(now, before) << "the viewer keeps its lesson, tab and trial";
      EXPECT_EQ(t.dom.count(row.button), 1u) << "the list stays as it was scanned";
      EXPECT_EQ(t.dom.prop("#teacher-viewer-library-library-filter-input", "value"), "hình")
          << "and as it was filtered";
      t.dom.click("#teacher-viewer-open-error button");
      EXPECT_FALSE(t.dom.exists("#teacher-viewer-open-error"));
      continue;
    }
    EXPECT_FALSE(t.dom.exists("#teacher-viewer-open-error"));
    EXPECT_EQ(now.path, other);
    EXPECT_EQ(now.file.lesson.lesson.title, "Hình học");
    EXPECT_EQ(now.tab, row.tab);
    EXPECT_EQ(now.selected_step, 0u);
    ASSERT_EQ(now.trial.has_value(), row.tab == app::ViewerTab::Try);
    if (now.trial) {
      EXPECT_EQ(now.trial->lesson.id, "b");
      EXPECT_EQ(now.trial->current_step_idx, 0u);
    }
  }
}

// The tab's markup with the strip of a lesson that could not be opened above the list.
TEST(LibraryTab, Markup) {
  const library_testing::LocalZone zone("UTC0");
  TempDir dir;
  const fs::path folder = dir / "l";
  const fs::path shown = put_lesson(folder, {"a", "Đại số", GenerationReady{}, 0, 1'000});
  const fs::path other = put_lesson(folder, {"b", "Hình học", GenerationReady{}, 0, 2'000});
  Tab t(folder, shown);
  fs::remove(other);
  t.dom.click(".library-open-overview");
  std::string html = t.dom.html();
  // The error names the file, which lies in a fresh folder.
  for (std::size_t at = html.find(dir.path().string()); at != std::string::npos; at = html.find(dir.path().string()))
    html.replace(at, dir.path().string().size(), "{dir}");
  EXPECT_GOLDEN(html, ZELK_GOLDEN_DIR "/library_tab.html");
}

}  // namespace
}  // namespace app
