/*
 * Builds what a learner sees after checking an answer, and supplies the texts and rule content for
 * it. BlockFeedbackProps makes the choice: nothing before a check, a reinforcement panel for a
 * right answer, and for a wrong one either the rule from the surrounding context or a plain line.
 * The two panels share one heading helper and leave out the parts that have no content.
 */
#include "player/feedback.hpp"

#include "player/grading.hpp"

namespace player {

RuleContent RuleContent::fallback() {
  return RuleContent{
      .statement = "Hãy xem lại câu hỏi và cân nhắc các thông tin đã được đề cập trong tài liệu nguồn.",
      .examples = {}};
}

RuleContent RuleContent::from_concept(const engine::Concept& concept_) {
  return RuleContent{.statement = concept_.rule_explanation.rule_statement,
                     .examples = concept_.rule_explanation.pattern_examples};
}

// Where no texts are provided by the surroundings, default-built ones are used, so callers need
// not handle a missing value.
EngineTexts use_texts(ui::Scope& scope) { return scope.use_context<EngineTexts>().value_or(EngineTexts{}); }

namespace {

ui::Node feedback_head(const char* icon, const std::string& title) {
  return ui::el("div")
      .cls("zelk-feedback__head")
      .child(ui::el("span").cls("zelk-feedback__icon").text(icon))
      .child(ui::el("span").cls("zelk-feedback__title").text(title));
}

}  // namespace

ui::Node CorrectReinforcementProps::render(ui::Scope&) const {
  auto panel = ui::el("div")
                   .cls("zelk-feedback zelk-feedback--correct " + class_)
                   .attr("role", "status")
                   .child(feedback_head("✓", texts.correct_title));
  if (!reasoning.empty()) panel.child(ui::el("p").cls("zelk-feedback__reasoning").text(reasoning));
  return panel;
}

ui::Node RuleOverlayProps::render(ui::Scope&) const {
  auto panel = ui::el("div")
                   .cls("zelk-feedback zelk-feedback--rule " + class_)
                   .attr("role", "note")
                   .child(feedback_head("💡", texts.rule_title));
  if (!statement.empty()) panel.child(ui::el("p").cls("zelk-feedback__statement").text(statement));
  // The title goes with the list: without examples neither is drawn.
  if (!examples.empty()) {
    panel.child(ui::el("p").cls("zelk-feedback__examples-title").text(texts.rule_examples_title));
    auto list = ui::el("ul").cls("zelk-feedback__examples");
    for (const auto& e : examples) list.child(ui::el("li").cls("zelk-feedback__example").text(e));
    panel.child(std::move(list));
  }
  panel.child(ui::el("button")
                  .cls("zelk-feedback__dismiss")
                  .attr("type", "button")
                  .text(texts.rule_dismiss)
                  .on_click([cb = on_dismiss] { cb(); }));
  return panel;
}

ui::Node BlockFeedbackProps::render(ui::Scope& scope) const {
  // Hooks first and in fixed order, whatever is rendered.
  auto rule_signal = scope.use_context<RuleContext>();
  EngineTexts texts = use_texts(scope);
  auto dismiss = scope.use_callback<void()>([] {});
  std::optional<RuleContent> rule;
  // The context can be absent, or present but testing false; in both cases `rule` stays empty and
  // a wrong answer gets the plain line.
  if (rule_signal && *rule_signal) rule = rule_signal->read();

  // An unset verdict means that nothing has been checked yet, which differs from false, a wrong
  // answer.
  if (!correct) return ui::Node();
  if (*correct) {
    // The block's explanation is used on this path alone; a wrong answer does not reveal it.
    return ui::component(CorrectReinforcementProps{.reasoning = explanation, .class_ = class_, .texts = texts});
  }
  // One example or a statement with visible text is enough for the panel. A statement of mere
  // spaces without examples would leave it with a heading and a button only, so that case falls
  // through to the plain line.
  if (rule && (!trim_unicode(rule->statement).empty() || !rule->examples.empty())) {
    return ui::component(RuleOverlayProps{.statement = rule->statement,
                                          .examples = rule->examples,
                                          .class_ = class_,
                                          .texts = texts,
                                          .on_dismiss = dismiss});
  }
  return ui::el("p").cls("zelk-block__feedback is-wrong").text(texts.wrong_line);
}

}  // namespace player
