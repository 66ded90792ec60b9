/*
 * Mounts small host components in a test DOM and compares the exact HTML that the feedback panel
 * renders. The hosts supply the rule and the texts through context, so the component under test
 * receives only its own props. A correct answer yields a status panel, a wrong one either a rule
 * panel or a single plain line, and an unchecked one nothing. Further tests change the rule
 * through its signal, press the dismiss button and build rule content from a concept.
 */
#include "player/feedback.hpp"

#include <gtest/gtest.h>

#include "ui/test_dom.hpp"

namespace player {
namespace {

// Provides an optional rule and optional texts above one BlockFeedback.
struct FeedbackHost {
  std::optional<RuleContent> rule;
  // Tells a missing context apart from a context whose signal holds no rule. While this is false,
  // a value in `rule` has no effect.
  bool provide_rule = false;
  std::optional<EngineTexts> texts;
  BlockFeedbackProps feedback;
  bool operator==(const FeedbackHost&) const = default;
  ui::Node render(ui::Scope& s) const {
    if (provide_rule) s.provide_context(RuleContext(rule));
    // Without texts in context the component uses its built-in Vietnamese strings, and the
    // expected HTML in the table below relies on that.
    if (texts) s.provide_context(*texts);
    return ui::component(feedback);
  }
};

// Provides a rule signal that the test changes.
struct RuleHost {
  // Copies of a RuleContext share one signal, so a value set on the test's own copy reaches the
  // copy held here.
  RuleContext rule;
  bool operator==(const RuleHost&) const = default;
  ui::Node render(ui::Scope& s) const {
    s.provide_context(rule);
    return ui::component(BlockFeedbackProps{.correct = false});
  }
};

constexpr const char* kCorrectHead =
    R"(<div class="zelk-feedback__head"><span class="zelk-feedback__icon">✓</span><span class="zelk-feedback__title">Chính xác!</span></div>)";
constexpr const char* kRuleHead =
    R"(<div class="zelk-feedback__head"><span class="zelk-feedback__icon">💡</span><span class="zelk-feedback__title">Gợi ý</span></div>)";
constexpr const char* kDismiss = R"(<button class="zelk-feedback__dismiss" type="button">Đã hiểu — Thử lại →</button>)";

TEST(BlockFeedback, ChoosesThePanel) {
  struct Row {
    const char* name;
    FeedbackHost host;
    std::string html;
  };
  // The class attribute keeps a trailing space when no extra class is given, and the expected
  // strings must keep it too. A statement of white space alone, U+00A0 included, counts as blank
  // and without examples leads to the plain line. Examples alone are enough for the rule panel,
  // which then leaves out the statement paragraph.
  const Row rows[] = {
      {"unchecked renders nothing", {.feedback = {.explanation = "why", .correct = std::nullopt}}, ""},
      {"correct without explanation",
       {.feedback = {.correct = true}},
       std::string(R"(<div class="zelk-feedback zelk-feedback--correct " role="status">)") + kCorrectHead + "</div>"},
      {"correct with explanation and class",
       {.feedback = {.explanation = "a <b> & c", .class_ = "x y", .correct = true}},
       std::string(R"(<div class="zelk-feedback zelk-feedback--correct x y" role="status">)") + kCorrectHead +
           R"(<p class="zelk-feedback__reasoning">a &lt;b&gt; &amp; c</p></div>)"},
      {"wrong without rule context",
       {.feedback = {.correct = false}},
       R"(<p class="zelk-block__feedback is-wrong">Chưa đúng — thử lại nhé.</p>)"},
      {"wrong with an empty rule signal",
       {.provide_rule = true, .feedback = {.correct = false}},
       R"(<p class="zelk-block__feedback is-wrong">Chưa đúng — thử lại nhé.</p>)"},
      {"wrong with a blank rule",
       {.rule = RuleContent{" \u00A0\t", {}}, .provide_rule = true, .feedback = {.correct = false}},
       R"(<p class="zelk-block__feedback is-wrong">Chưa đúng — thử lại nhé.</p>)"},
      {"wrong with examples only",
       {.rule = RuleContent{"", {"1+1=2", "2+2=4"}}, .provide_rule = true, .feedback = {.correct = false}},
       std::string(R"(<div class="zelk-feedback zelk-feedback--rule " role="note">)") + kRuleHead +
           R"(<p class="zelk-feedback__examples-title">Ví dụ:</p><ul class="zelk-feedback__examples">)"
           R"(<li class="zelk-feedback__example">1+1=2</li><li class="zelk-feedback__example">2+2=4</li></ul>)" +
           kDismiss + "</div>"},
      {"wrong with the fallback rule, statement kept as stored",
       {.rule = RuleContent::fallback(), .provide_rule = true, .feedback = {.correct = false}},
       std::string(R"(<div class="zelk-feedback zelk-feedback--rule " role="note">)") + kRuleHead +
           R"(<p class="zelk-feedback__statement">Hãy xem lại câu hỏi và cân nhắc các thông tin đã được đề cập trong tài liệu nguồn.</p>)" +
           kDismiss + "</div>"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ui::TestDom dom;
    dom.mount(r.host);
    EXPECT_EQ(dom.html(), r.html);
  }
}

TEST(BlockFeedback, NearestTextsAndRuleChanges) {
  EngineTexts texts;
  // Only this one text is replaced, so the plain line must now come from the context and not from
  // the default.
  texts.wrong_line = "Try again.";
  ui::TestDom dom;
  dom.mount(FeedbackHost{.texts = texts, .feedback = {.correct = false}});
  EXPECT_EQ(dom.html(), R"(<p class="zelk-block__feedback is-wrong">Try again.</p>)");

  // A host that changes the rule through its signal re-renders the panel.
  RuleContext rule(std::nullopt);
  ui::TestDom dom2;
  dom2.mount(RuleHost{rule});
  // The signal starts without a rule, so the host shows the plain line first.
  EXPECT_TRUE(dom2.exists("p.zelk-block__feedback"));
  rule.set(RuleContent{"Rule.", {}});
  // The panel is read only after the flush, which carries out the re-render that the new rule
  // asked for.
  dom2.flush();
  EXPECT_EQ(dom2.text(".zelk-feedback__statement"), "Rule.");
}

TEST(RuleOverlay, DismissCallsTheHostOncePerClick) {
  int dismissed = 0;
  ui::TestDom dom;
  dom.mount(RuleOverlayProps{.statement = "S", .class_ = "host-overlay", .on_dismiss = [&] { ++dismissed; }});
  EXPECT_EQ(dom.html(), std::string(R"(<div class="zelk-feedback zelk-feedback--rule host-overlay" role="note">)") +
                            kRuleHead + R"(<p class="zelk-feedback__statement">S</p>)" + kDismiss + "</div>");
  // The overlay reports the press but does not remove itself, so the second click still finds the
  // button and the count reaches 2.
  dom.click(".zelk-feedback__dismiss");
  dom.click(".zelk-feedback__dismiss");
  EXPECT_EQ(dismissed, 2);
}

TEST(RuleContent, FromConcept) {
  engine::Concept c;
  c.rule_explanation.rule_statement = "Add the tens first.";
  c.rule_explanation.pattern_examples = {"12+30=42"};
  EXPECT_EQ(RuleContent::from_concept(c), (RuleContent{"Add the tens first.", {"12+30=42"}}));
  // The fallback carries a statement alone, which is why its row in the panel table expects no
  // list.
  EXPECT_TRUE(RuleContent::fallback().examples.empty());
}

}  // namespace
}  // namespace player
