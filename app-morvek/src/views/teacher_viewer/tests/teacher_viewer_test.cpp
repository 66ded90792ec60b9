// The viewer's frame: header, badge, tab bar, which body each tab shows, the try tab's readiness gate, the tab
// handlers and the trial that lives in the state across tab switches.

#include <gtest/gtest.h>

#include "app/views/style/teacher_viewer.hpp"
#include "app/views/teacher_viewer/teacher_viewer.hpp"
#include "library_fixture.hpp"
#include "lessons.hpp"
#include "testing/env.hpp"
#include "testing/golden.hpp"

namespace {

using app::LessonPhase;
using app::TeacherViewerState;
using namespace viewer_test;

namespace css = app::style::teacher_viewer;
// Built as std::string from the style header's constants so that whole style attributes can be
// compared in a vector of strings.
const std::string kActiveTab(css::kActiveTab);
const std::string kInactiveTab(css::kInactiveTab);
constexpr const char* kBadge = "#teacher-viewer-overlay #teacher-viewer-try-badge";
constexpr const char* kNotReady = "Bài học chưa ở trạng thái Sẵn sàng — Học thử bị tắt.";
// Listed in the order of the tab bar. The first test indexes its expected styles by the numeric
// value of ViewerTab, so the enum's values must follow this order from 0.
const char* const kTabIds[] = {"#teacher-viewer-tab-library", "#teacher-viewer-tab-curriculum",
                               "#teacher-viewer-tab-overview", "#teacher-viewer-tab-try"};

// A mounted viewer together with the signal it reads and a count of close requests. The close
// callback captures `this`, so a host must stay where it was built. `dom` is declared last and
// therefore destroyed first, while the signal and counter its callbacks use are still alive.
struct ViewerHost {
  app::ViewerSignal viewer;
  int closed = 0;
  ui::TestDom dom;
  explicit ViewerHost(std::optional<TeacherViewerState> st) : viewer(std::move(st)) {
    dom.mount(app::TeacherViewerProps{.folder = "/lessons", .viewer_state = viewer, .on_close = [this] { ++closed; }});
  }
  // A button that is missing or has no style gives an empty entry rather than being skipped, so
  // the result keeps four entries in bar order.
  std::vector<std::string> tab_styles() const {
    std::vector<std::string> out;
    for (const char* id : kTabIds) out.push_back(dom.attr(id, "style").value_or(""));
    return out;
  }
};

// Mounts a fresh viewer for each row and checks the frame, which is the same for all of them,
// before the parts that depend on the tab and on readiness.
TEST(TeacherViewer, HeaderTabsAndBodyByTabAndReadiness) {
  struct Row {
    const char* name;
    app::ViewerTab tab;
    app::LessonGenerationState generation;
    bool badge;
    const char* body;  // a selector inside the body, or "" for an empty body
  };
  const Row rows[] = {
      {"library", app::ViewerTab::Library, app::GenerationReady{}, false,
       "#teacher-viewer-library-library-filter-input"},
      {"curriculum", app::ViewerTab::Curriculum, app::GenerationReady{}, false, "#curriculum-tab"},
      {"overview", app::ViewerTab::Overview, app::GenerationReady{}, false, "#teacher-viewer-steps button"},
      {"overview of a generating lesson", app::ViewerTab::Overview, app::GenerationGenerating{2}, false,
       ".zelk-block"},
      {"try", app::ViewerTab::Try, app::GenerationReady{}, true, ".step-frame"},
      {"try of a generating lesson", app::ViewerTab::Try, app::GenerationGenerating{2}, true, ""},
      {"try of an errored lesson", app::ViewerTab::Try, app::GenerationErrored{"x"}, true, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ViewerHost h(state_of(pools_lesson(), row.tab, row.generation));
    const bool ready = std::holds_alternative<app::GenerationReady>(row.generation);
    EXPECT_EQ(h.dom.text("#teacher-viewer-overlay h2"), "Phân số cơ bản");
    EXPECT_EQ(h.dom.attr("#teacher-viewer-overlay h2", "title"), "/lessons/phan-so-l1.json");
    // Counting rather than testing for existence also catches a badge drawn twice.
    EXPECT_EQ(h.dom.count(kBadge), row.badge ? 1u : 0u);
    if (row.badge) {
      EXPECT_EQ(h.dom.text(kBadge), "Học thử — không lưu");
    }
    EXPECT_EQ(h.dom.text("#teacher-viewer-close"), "Đóng");
    // The labels run together because the text of the bar joins its buttons with no separator.
    EXPECT_EQ(h.dom.text("#teacher-viewer-tabs"), "Thư việnCurriculumTổng quanHọc thử");
    // Exactly one button may be active. A Library row, for example, expects the first style active
    // and the other three inactive.
    std::vector<std::string> styles(4, kInactiveTab);
    styles[static_cast<std::size_t>(row.tab)] = kActiveTab;
    EXPECT_EQ(h.tab_styles(), styles);
    EXPECT_EQ(h.dom.attr("#teacher-viewer-tab-try", "disabled").has_value(), !ready);
    EXPECT_EQ(h.dom.attr("#teacher-viewer-tab-try", "title"),
              ready ? "Học thử bài học (không lưu)" : "Bài học chưa Sẵn sàng — Học thử bị tắt");

    const std::string body_sel = "#teacher-viewer-overlay #teacher-viewer-body";
    ASSERT_TRUE(h.dom.exists(body_sel));
    // Prefixing the row's selector with the body's id makes a match elsewhere in the viewer
    // insufficient. The two rows of the try tab over a lesson that is not ready have no selector:
    // there the notice must be the body's entire text.
    if (*row.body) {
      EXPECT_TRUE(h.dom.exists(body_sel + " " + row.body));
    } else if (row.tab == app::ViewerTab::Try) {
      EXPECT_EQ(h.dom.text(body_sel), kNotReady);
    } else {
      EXPECT_EQ(h.dom.text(body_sel), "") << "the slot renders nothing until its tab exists";
    }
  }
}

TEST(TeacherViewer, EmptyWithoutAStateAndClosedByItsButton) {
  ViewerHost empty(std::nullopt);
  EXPECT_EQ(empty.dom.html(), "<div></div>");
  // With no viewer open there are no buttons to click, so the handlers are called directly on the
  // empty signal.
  for (auto handler : {app::show_library_tab, app::show_curriculum_tab, app::show_overview_tab, app::start_try_tab})
    handler(empty.viewer);
  EXPECT_FALSE(empty.viewer.peek()) << "the tab handlers need an open viewer";

  ViewerHost h(state_of(pools_lesson(), app::ViewerTab::Overview));
  // Kept from before the click, so that the comparison below shows the viewer left its own state
  // alone and only ran the callback.
  const auto before = h.viewer.peek();
  h.dom.click("#teacher-viewer-close");
  EXPECT_EQ(h.closed, 1);
  EXPECT_EQ(h.viewer.peek(), before) << "closing is the owner's business";
}

TEST(TeacherViewer, TheTrialSurvivesTabSwitches) {
  ViewerHost h(state_of(pools_lesson(), app::ViewerTab::Overview));
  EXPECT_FALSE(h.viewer.peek()->trial) << "the overview starts no trial";
  h.dom.click("#teacher-viewer-tab-try");
  // An assertion that stops the test, because the lines below dereference the trial.
  ASSERT_TRUE(h.viewer.peek()->trial);
  EXPECT_EQ(h.viewer.peek()->tab, app::ViewerTab::Try);

  // Two steps answered: the first wrong (rule seen, next variant right), the second right.
  answer(h.dom, false);
  h.dom.click(".zelk-feedback__dismiss");
  answer(h.dom, true);
  h.dom.click("#teacher-viewer-try-continue");
  // This wrong answer on the second step leaves the trial with its rule box open over three-q2. A
  // trial started anew would show two-q1 on the first step, so a restart cannot go unnoticed
  // below.
  answer(h.dom, false);
  ASSERT_EQ(h.viewer.peek()->trial->phase, LessonPhase::AwaitingRuleAck);
  // A copy, since the session in the signal is what the tab switches might alter.
  const app::LessonSession trial = *h.viewer.peek()->trial;

  // Each round leaves from the try tab and ends on it again, so the next one starts from the same
  // place.
  for (const char* tab : {"#teacher-viewer-tab-overview", "#teacher-viewer-tab-library",
                          "#teacher-viewer-tab-curriculum"}) {
    SCOPED_TRACE(tab);
    h.dom.click(tab);
    EXPECT_FALSE(h.dom.exists(".step-frame")) << "only the current tab's body is mounted";
    EXPECT_FALSE(h.dom.exists(kBadge));
    // The same button that started the trial must now take up the existing one.
    h.dom.click("#teacher-viewer-tab-try");
    EXPECT_EQ(*h.viewer.peek()->trial, trial) << "same step, phase and mastery";
    EXPECT_TRUE(h.dom.exists(".zelk-feedback--rule"));
    // The input's name is "mc_" followed by the block id. three-q1 was answered wrong, so the next
    // variant, three-q2, is under the rule.
    EXPECT_EQ(h.dom.attr(".step-frame .zelk-choice input", "name"), "mc_three-q2");
  }
}

TEST(TeacherViewer, TheTryButtonOfALessonThatIsNotReadyDeliversNothing) {
  ViewerHost h(state_of(pools_lesson(), app::ViewerTab::Overview, app::GenerationGenerating{1}));
  h.dom.click("#teacher-viewer-tab-try");
  // Both the tab and the trial are checked, since a click that got through could change either
  // one.
  EXPECT_EQ(h.viewer.peek()->tab, app::ViewerTab::Overview);
  EXPECT_FALSE(h.viewer.peek()->trial);
}

// The publish dialog of the library tab covers the viewer's header and tab bar too: while it is open, the keyboard
// reaches its controls only; once it is closed, the viewer's are reachable again.
TEST(TeacherViewer, ThePublishDialogOfTheLibraryTabKeepsTheKeyboard) {
  // Declared ahead of the DOM, so the environment is in place when the viewer mounts and until it
  // is torn down.
  testing_support::ScopedEnv env{{"APPWRITE_ENDPOINT", "http://127.0.0.1:9/v1"},
                                 {"APPWRITE_PROJECT_ID", "p"},
                                 {"APPWRITE_API_KEY", "k"},
                                 {"APPWRITE_DATABASE_ID", std::nullopt},
                                 {"QUORBIT_DATABASE_ID", std::nullopt}};
  testing_support::TempDir dir;
  app::library_testing::put_lesson(dir / "l", {"a", "Đại số"});
  app::library_testing::put_release(dir / "l", app::library_testing::lesson("a", "Đại số"), "a");
  app::ViewerSignal viewer(state_of(pools_lesson(), app::ViewerTab::Library, app::GenerationReady{}));
  ui::TestDom dom;
  dom.mount(app::TeacherViewerProps{.folder = dir / "l", .viewer_state = viewer, .on_close = [] {}});
  // The baseline: nothing is inert before the dialog opens, so what is found later comes from the
  // dialog.
  EXPECT_EQ(dom.count("[inert]"), 0u);
  dom.click(".library-publish");
  ASSERT_TRUE(dom.exists("#publish-dialog"));
  // Were the dialog itself inside an inert part, its own controls would be out of reach too.
  EXPECT_EQ(dom.count("[inert] #publish-dialog"), 0u);
  for (const std::string tag : {"button", "input", "select"}) {
    SCOPED_TRACE(tag);
    // Every control must be in the dialog or inert. The check above keeps the two groups apart, so
    // the sum counts none twice: with 3 buttons in the dialog and 5 inert ones the page must hold
    // 8, and a ninth would be one the keyboard still reaches.
    EXPECT_EQ(dom.count("#publish-dialog " + tag) + dom.count("[inert] " + tag), dom.count(tag));
  }
  EXPECT_TRUE(dom.exists("[inert] #teacher-viewer-tab-overview"));
  EXPECT_TRUE(dom.exists("[inert] #teacher-viewer-close"));
  dom.click("#publish-dialog-cancel");
  EXPECT_EQ(dom.count("[inert]"), 0u);
  // A library tab that went while its dialog was open leaves nothing inert behind when it comes back.
  dom.click(".library-publish");
  ASSERT_TRUE(dom.exists("#publish-dialog"));
  for (const app::ViewerTab tab : {app::ViewerTab::Overview, app::ViewerTab::Library}) {
    // The tab is set through the signal because the tab bar is inert while the dialog is open. The
    // flush after each write lets the library tab go before it is asked for again.
    viewer.with_mut([tab](std::optional<TeacherViewerState>& st) { st->tab = tab; });
    dom.flush();
  }
  EXPECT_FALSE(dom.exists("#publish-dialog"));
  EXPECT_EQ(dom.count("[inert]"), 0u);
}

// The viewer's markup on the overview, the try tab (of a ready lesson and of one that is not), and the library tab
// over a folder of one lesson.
TEST(TeacherViewer, Markup) {
  // Holds the local zone fixed, so that markup depending on it does not vary between machines.
  const app::library_testing::LocalZone zone("UTC0");
  testing_support::TempDir dir;
  app::library_testing::put_lesson(dir / "l", {"a", "Đại số", app::GenerationReady{}, 0, 1'000});
  struct Row {
    const char* golden;
    app::ViewerTab tab;
    app::LessonGenerationState generation;
  };
  // The names start with a slash because they are appended to the golden directory with no
  // separator.
  const Row rows[] = {
      {"/teacher_viewer_overview.html", app::ViewerTab::Overview, app::GenerationReady{}},
      {"/teacher_viewer_try.html", app::ViewerTab::Try, app::GenerationReady{}},
      {"/teacher_viewer_try_not_ready.html", app::ViewerTab::Try, app::GenerationGenerating{2}},
      {"/teacher_viewer_library.html", app::ViewerTab::Library, app::GenerationReady{}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.golden);
    // A new signal for each row keeps a trial started by one try row out of the next.
    app::ViewerSignal viewer(state_of(pools_lesson(), row.tab, row.generation));
    ui::TestDom dom;
    dom.mount(app::TeacherViewerProps{.folder = dir / "l", .viewer_state = viewer, .on_close = [] {}});
    EXPECT_GOLDEN(dom.html(), ZELK_GOLDEN_DIR + std::string(row.golden));
  }
}

}  // namespace
