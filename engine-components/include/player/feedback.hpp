#pragma once
// What a checked block shows under its controls: the correct panel, the rule overlay or the wrong line.

#include <optional>
#include <string>
#include <vector>

#include "engine/lesson.hpp"
#include "player/texts.hpp"
#include "ui/component.hpp"

namespace player {

// The rule shown after a wrong answer.
struct RuleContent {
  std::string statement;
  std::vector<std::string> examples;

  // The fixed rule of a step without a concept; it has no examples.
  static RuleContent fallback();
  // The rule statement and pattern examples of the concept's rule explanation.
  static RuleContent from_concept(const engine::Concept& concept_);
  bool operator==(const RuleContent&) const = default;
};

// The context value through which a host offers the rule of the current step to `BlockFeedback`; a signal
// holding nothing means no rule.
using RuleContext = ui::Signal<std::optional<RuleContent>>;

// "zelk-feedback zelk-feedback--correct {class_}": the ✓ head with `correct_title`, then `reasoning` if any.
struct CorrectReinforcementProps {
  std::string reasoning;
  std::string class_;
  EngineTexts texts;
  bool operator==(const CorrectReinforcementProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// "zelk-feedback zelk-feedback--rule {class_}": the 💡 head, the statement, the examples and a dismiss button
// that calls `on_dismiss`.
struct RuleOverlayProps {
  std::string statement;
  std::vector<std::string> examples;
  std::string class_;
  EngineTexts texts;
  ui::Callback<void()> on_dismiss;
  bool operator==(const RuleOverlayProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// Nothing while `correct` is absent; the correct panel when true; when false the rule overlay if a provided
// `RuleContext` holds a rule with a non-blank statement or an example, else the line `wrong_line`.
struct BlockFeedbackProps {
  std::string explanation;
  std::string class_;
  std::optional<bool> correct;
  bool operator==(const BlockFeedbackProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// The nearest provided `EngineTexts`, else the defaults.
EngineTexts use_texts(ui::Scope& scope);

}  // namespace player
