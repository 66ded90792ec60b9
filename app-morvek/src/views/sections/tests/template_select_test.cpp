// The template picker of the live section: its options, and what loading a template changes and leaves.

#include <gtest/gtest.h>

#include "app/templates/templates.hpp"
#include "app/views/sections/live_section.hpp"
#include "live_props.hpp"
#include "app/views/sections/template_select.hpp"
#include "testing/env.hpp"
#include "testing/golden.hpp"

namespace {

using app::DaemonStatus;
using testing_support::LiveFixture;

// Picks lesson templates in a mounted live section and checks the draft, fields, log and status
// that follow. Picker holds the fixture's signals and the DOM, mounts the section in its
// constructor, and pick() sends the select a change event with an option's value. State that a
// pick must replace or respect, such as an older log or a running status, is put in place before
// it. The fixture is declared before the DOM, so it is built first and outlives the mounted
// section.
struct Picker {
  LiveFixture fx;
  ui::TestDom dom;
  Picker() { dom.mount(fx.props()); }
  void pick(const char* value) { dom.change("#live-template-select", value); }
};

TEST(TemplateSelect, Markup) {
  ui::TestDom dom;
  dom.mount(app::TemplateOptionsProps{});
  EXPECT_GOLDEN(dom.html(), ZELK_GOLDEN_DIR "/template_select.html");
}

TEST(TemplateSelect, OffersThePlaceholderThenTheSixTemplatesInTableOrder) {
  Picker p;
  const std::string html = p.dom.html("#live-template-select");
  // The options are joined into one string, so a single search checks their order and that nothing
  // stands between them.
  std::string want = "<option value=\"__none__\">— chọn một mẫu bài học —</option>";
  for (const app::LessonTemplate& t : app::kLessonTemplates) {
    std::string title(t.title);
    // The page escapes an ampersand, so the expected title must too: "A & B" becomes "A &amp; B".
    // One replacement is made, which suits titles with at most one ampersand.
    if (auto amp = title.find('&'); amp != std::string::npos) title.replace(amp, 1, "&amp;");
    want += "<option value=\"" + std::string(t.slug) + "\">" + title + "</option>";
  }
  EXPECT_NE(html.find(want), std::string::npos) << html;
  // The placeholder and six templates make 7; the count catches an extra option before or after
  // the run, which the search would miss.
  EXPECT_EQ(p.dom.count("#live-template-select option"), 7u);
}

TEST(TemplateSelect, LoadingPutsTheLessonInTheDraft) {
  Picker p;
  // Two older lines are there so that the check below tells a replaced log from an appended one.
  p.fx.log.set({"[client] earlier", "[ingest] Dropped file: notes.md"});
  p.pick("cs-recursion");
  const app::LessonTemplate& t = *app::find_template("cs-recursion");
  EXPECT_EQ(p.fx.draft.peek(), app::template_lesson(t));
  EXPECT_EQ(p.dom.prop("#live-topic-slug", "value"), "cs-recursion");
  EXPECT_EQ(p.dom.prop("#live-difficulty", "value"), "intermediate");
  EXPECT_EQ(p.dom.prop("#live-source-text", "value"), "[Bundled template: Recursion in Programming (CS)]");
  EXPECT_EQ(p.fx.status.peek(), DaemonStatus::done());
  EXPECT_EQ(p.fx.log.peek(), app::EventLog{"[template] Loaded: Recursion in Programming (CS)"});
  // The marker is no source: the field stays editable and the button off.
  EXPECT_FALSE(p.dom.exists("#live-source-strip"));
  EXPECT_FALSE(p.dom.attr("#live-source-text", "readonly").has_value());
  EXPECT_TRUE(p.dom.prop("#live-generate", "disabled") == "true");

  // A second template replaces the draft and the log.
  p.pick("history-renaissance");
  EXPECT_EQ(p.fx.draft.peek(), app::template_lesson(*app::find_template("history-renaissance")));
  EXPECT_EQ(p.dom.prop("#live-difficulty", "value"), "beginner");
  EXPECT_EQ(p.fx.log.peek(), app::EventLog{"[template] Loaded: The European Renaissance (History)"});

  // Typing afterwards makes it pasted text again.
  p.dom.input("#live-source-text", "Phục Hưng");
  // prop gives an optional, and an empty one equals no string, so the property must be present and
  // "false" here.
  EXPECT_TRUE(p.dom.prop("#live-generate", "disabled") == "false");
}

TEST(TemplateSelect, ThePlaceholderAndUnknownValuesChangeNothing) {
  // "CS-Recursion" differs from a real slug in case alone, so it shows that the lookup is
  // case-sensitive.
  for (const char* value : {"__none__", "CS-Recursion", "no-such-template"}) {
    SCOPED_TRACE(value);
    Picker p;
    // A template is loaded first so that there is a draft and a log line to lose.
    p.pick("physics-newtons-laws");
    const auto draft = p.fx.draft.peek();
    // The draft was copied before this edit: a pick that reloaded anything would overwrite the
    // typed slug, and the draft must still equal the copy.
    p.dom.input("#live-topic-slug", "tu-go");
    p.pick(value);
    EXPECT_EQ(p.fx.draft.peek(), draft);
    EXPECT_EQ(p.dom.prop("#live-topic-slug", "value"), "tu-go");
    EXPECT_EQ(p.fx.log.peek(), app::EventLog{"[template] Loaded: Newton's Three Laws of Motion (Physics)"});
  }
}

TEST(TemplateSelect, AfterADroppedFileAndDuringAGeneration) {
  testing_support::TempDir dir;
  // The folder and the variable come before the Picker, so they are in place when the section
  // mounts and last until it is gone.
  testing_support::ScopedEnv env{{"QUORBIT_STORAGE_DIR", dir.path().string()}};
  Picker p;
  testing_support::write_text(dir / "notes.md", "một hai ba");
  p.dom.drop("#live-source-text", {ui::DroppedFile{dir / "notes.md", "notes.md", 10}});
  // Without a strip here, its absence after the pick would prove nothing.
  ASSERT_TRUE(p.dom.exists("#live-source-strip"));
  p.fx.status.set(DaemonStatus::progress("Soạn bài 1", 1, 3));
  p.pick("biology-cell-division");
  // The marker replaces the text, and the field no longer counts as a loaded file.
  EXPECT_FALSE(p.dom.exists("#live-source-strip"));
  // This reads the field's value, not markup, so the ampersand is plain.
  EXPECT_EQ(p.dom.prop("#live-source-text", "value"),
            "[Bundled template: Cell Division: Mitosis & Meiosis (Biology)]");
  // A generation under way keeps its status: it is not done.
  EXPECT_EQ(p.fx.status.peek(), DaemonStatus::progress("Soạn bài 1", 1, 3));
  EXPECT_EQ(p.dom.text("#live-status"), "🔄 Bước 1/3: Soạn bài 1");
}

}  // namespace
