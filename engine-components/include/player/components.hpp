#pragma once
// The block components. `BlockRenderer` creates them; hosts and tests may also mount one directly.

#include "engine/lesson.hpp"
#include "player/render_mode.hpp"
#include "ui/component.hpp"

namespace player {

// A `p` "zelk-block zelk-block--text" holding the content literally.
struct TextBlockProps {
  engine::TextBlock block;
  bool operator==(const TextBlockProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// The eyebrow label and the typeset formula of a math-display block.
struct MathDisplayProps {
  engine::MathDisplayBlock block;
  bool operator==(const MathDisplayProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// Radio choices lettered A, B, ..., a check button and the feedback; a right check is final.
struct MultipleChoiceProps {
  engine::MultipleChoiceBlock block;
  BlockCommon common;
  bool operator==(const MultipleChoiceProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// A text box for a number with its units; a check writes the number at `bind` in the lesson context.
struct NumericInputProps {
  engine::NumericInputBlock block;
  BlockCommon common;
  bool operator==(const NumericInputProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// A text box for an expression, graded symbolically or numerically; a check writes the text at `bind`.
struct MathInputProps {
  engine::MathInputBlock block;
  BlockCommon common;
  bool operator==(const MathInputProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// The template split at every "____", with one input per gap up to the number of answers; checks never lock.
struct FillInBlankProps {
  engine::FillInBlankBlock block;
  BlockCommon common;
  bool operator==(const FillInBlankProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace player
