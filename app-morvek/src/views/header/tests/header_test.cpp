// The header follows the App's mode and update state and hands every click back.

#include <gtest/gtest.h>

#include "app/views/header/header.hpp"
#include "app/views/style/header.hpp"
#include "testing/golden.hpp"
#include "ui/test_dom.hpp"

namespace {

using app::OpenAs;

const std::string kActive(app::style::header::kActiveTab);
const std::string kInactive(app::style::header::kInactiveTab);

// Keeps the callbacks' calls in order. The callbacks share ownership of it, so it lives as long as
// a mounted header can still call them.
struct Recorder {
  std::vector<std::string> calls;
};

// Modes are recorded by their enum number, so a click on the Learner tab adds "mode 1".
app::HeaderProps props(ui::Signal<OpenAs> mode, std::shared_ptr<Recorder> rec, bool checking = false) {
  return app::HeaderProps{
      .mode = mode,
      .on_mode = [rec](OpenAs m) { rec->calls.push_back("mode " + std::to_string(static_cast<int>(m))); },
      .on_open_library = [rec] { rec->calls.push_back("library"); },
      .on_check_update = [rec] { rec->calls.push_back("check"); },
      .update_checking = checking};
}

TEST(Header, HighlightsTheModeItIsGivenAndShowsTheScoreChipOnlyForLearner) {
  struct Row {
    OpenAs mode;
    const char* active;
    bool score_chip;
  };
  const Row rows[] = {{OpenAs::Author, "#tab-author", false},
                      {OpenAs::Learner, "#tab-learner", true},
                      {OpenAs::Settings, "#tab-settings", false}};
  // One mounted header serves all rows: its props share this signal, so `mode.set` reaches it
  // without a new mount.
  ui::Signal<OpenAs> mode(OpenAs::Author);
  ui::TestDom dom;
  dom.mount(props(mode, std::make_shared<Recorder>()));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.active);
    mode.set(row.mode);
    // The redraw caused by the new mode happens here; the checks below would otherwise see the
    // previous row's markup.
    dom.flush();
    for (const char* tab : {"#tab-author", "#tab-learner", "#tab-settings"}) {
      EXPECT_EQ(dom.attr(tab, "style"), std::string(tab) == row.active ? kActive : kInactive) << tab;
    }
    // The library button borrows the look of an inactive tab but is no mode, so it is not
    // highlighted in any row.
    EXPECT_EQ(dom.attr("#open-library-btn", "style"), kInactive);
    EXPECT_EQ(dom.exists("#score-chip"), row.score_chip);
    if (row.score_chip) {
      EXPECT_EQ(dom.text("#score-chip"), "— / —");
    }
    // The version chip and the check button stay last, pushed right by the element before them.
    EXPECT_EQ(dom.text("#app-version-chip"), "v0.1.5");
    // The searched text has no closing quote, so it matches every style that begins with
    // `kPushRight`: the plain spacer's as well as the score chip's, which goes on after it.
    EXPECT_NE(dom.html("#header-tab-bar").find("style=\"" + std::string(app::style::header::kPushRight)),
              std::string::npos);
  }
}

TEST(Header, HandsClicksBackWithoutChangingAnything) {
  ui::Signal<OpenAs> mode(OpenAs::Author);
  auto rec = std::make_shared<Recorder>();
  ui::TestDom dom;
  dom.mount(props(mode, rec));
  dom.click("#tab-author");  // the current mode's tab still asks
  dom.click("#tab-learner");
  dom.click("#tab-settings");
  dom.click("#open-library-btn");
  dom.click("#check-update-btn");
  // Five clicks, five entries in click order. Nothing here sets the signal, so the tab clicks for
  // modes 1 and 2 are requests that were not granted.
  EXPECT_EQ(rec->calls, (std::vector<std::string>{"mode 0", "mode 1", "mode 2", "library", "check"}));
  // The App refused: the highlight stays with the mode.
  EXPECT_EQ(dom.attr("#tab-author", "style"), kActive);
}

TEST(Header, CheckButtonIsDisabledWhileACheckRuns) {
  ui::Signal<OpenAs> mode(OpenAs::Author);
  auto rec = std::make_shared<Recorder>();
  for (bool checking : {false, true}) {
    SCOPED_TRACE(checking);
    // `update_checking` is a plain bool and not a signal, so each value gets its own DOM and
    // mount.
    ui::TestDom dom;
    dom.mount(props(mode, rec, checking));
    EXPECT_EQ(dom.text("#check-update-btn"), checking ? "⏳ Đang kiểm tra…" : "🔄 Kiểm tra cập nhật");
    // The presence of the attribute is what counts, whatever its value.
    EXPECT_EQ(dom.attr("#check-update-btn", "disabled").has_value(), checking);
    EXPECT_EQ(dom.attr("#check-update-btn", "style"),
              std::string(checking ? app::style::header::kCheckButtonWaiting.view()
                                   : app::style::header::kCheckButton.view()));
  }
}

// The exact markup: Learner mode with a check running (active tab, score chip, waiting button), and Author mode
// at rest (the plain spacer, the ready button).
TEST(Header, Markup) {
  struct Row {
    const char* golden;
    OpenAs mode;
    bool checking;
  };
  // The paths are joined as adjacent string literals, so `ZELK_GOLDEN_DIR` must be defined as a
  // quoted literal.
  const Row rows[] = {{ZELK_GOLDEN_DIR "/header_learner_checking.html", OpenAs::Learner, true},
                      {ZELK_GOLDEN_DIR "/header_author.html", OpenAs::Author, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.golden);
    ui::TestDom dom;
    dom.mount(props(ui::Signal<OpenAs>(row.mode), std::make_shared<Recorder>(), row.checking));
    EXPECT_GOLDEN(dom.html(), row.golden);
  }
}

}  // namespace
