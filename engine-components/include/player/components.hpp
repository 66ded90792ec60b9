#pragma once
// The block components. `BlockRenderer` creates them; hosts and tests may also mount one directly.

#include <cstddef>
#include <string>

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

// A card that turns between its front and back at every press; each turn is reported to the lesson context.
// Never graded, and the same in both render modes.
struct FlashcardProps {
  engine::FlashcardBlock block;
  bool operator==(const FlashcardProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// Rungs sorted by level (stable) and opened one at a time, the first open from the start; opening the last one
// marks the lesson context solved. Never graded, and the same in both render modes.
struct RevealLadderProps {
  engine::RevealLadderBlock block;
  bool operator==(const RevealLadderProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// Cards in their seeded start order, moved by drag and drop, by tapping two cards or by the up and down
// buttons, then checked as a whole; a right check is final.
struct DragOrderProps {
  engine::DragOrderBlock block;
  BlockCommon common;
  bool operator==(const DragOrderProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};


// A range slider between the block's min and max, checked against its target range; a right check is final.
struct SliderExploreProps {
  engine::SliderExploreBlock block;
  BlockCommon common;
  bool operator==(const SliderExploreProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// Left texts in stored order, right texts in seeded order, linked by a click on each and drawn as SVG lines;
// checked once every left text has a link; a right check is final.
struct MatchPairsProps {
  engine::MatchPairsBlock block;
  BlockCommon common;
  bool operator==(const MatchPairsProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// The display text of a slider number: a whole number when `step` >= 1 and `x` is within 1e-9 of one, else
// fixed-point with one digit (`step` >= 0.1) or two, correctly rounded from the stored double, ties to even.
std::string slider_display_text(double x, double step);

// A number as the shortest decimal text that reads back to the same double, without exponent.
std::string plain_number_text(double x);

// The y coordinate (0 to 100) of the middle of row `index` of `rows` in the match-pairs link strip, computed in
// single precision and written as the shortest text that reads back to the same float, without exponent.
std::string match_line_y(std::size_t index, std::size_t rows);

}  // namespace player
