#pragma once
// Grading of every block kind, the number reader and text rules it uses, and the JSON forms of list answers.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/json.hpp"
#include "engine/lesson.hpp"

namespace player {

// Correct (true), wrong (false) or not gradable (nullopt). Callers count only `true` as correct.
using Grade = std::optional<bool>;

// The tolerance of numeric and math-input blocks that set none.
inline constexpr double kDefaultTolerance = 1e-6;

// Grades `answer` against `block` by the rule of the block's kind. Text, math-display, flashcard and
// reveal-ladder blocks are never gradable.
Grade grade_answer(const engine::Block& block, const engine::json::Value& answer);

// The normal form of symbolic math answers: Unicode white space dropped, U+00D7 written as "*" and U+00F7 as
// "/", everything else kept (no case folding).
std::string normalize_symbolic(std::string_view text);

// Reads a decimal number the same way in every locale: an optional sign, digits with at most one point and at
// least one digit, an optional exponent; or INF, INFINITY, NAN in any case. Surrounding Unicode white space is
// ignored; anything else (inner spaces, a decimal comma, "1/2", "nan(1)", hex) gives nullopt. Magnitudes beyond
// the double range read as infinities, tiny ones as zero.
std::optional<double> parse_number(std::string_view text);

// Reads an answer value as a number: a JSON number as a double, a JSON string through `parse_number`.
std::optional<double> answer_number(const engine::json::Value& answer);

// `text` without Unicode white space (the White_Space property) at both ends.
std::string_view trim_unicode(std::string_view text);

// The full Unicode lower-case mapping of a whole text (final sigma included), locale-independent.
std::string lower_unicode(std::string_view text);

// `lower_unicode`, then composed (NFC): a letter typed with combining marks, as some Vietnamese input methods and
// editors write it, is the same text as the precomposed letter. For searches and orders that compare what people
// typed; the marks themselves stay.
std::string lower_composed(std::string_view text);

// A list of texts as a JSON array of strings, in order.
engine::json::Value encode_answer_list(std::span<const std::string> texts);
// (left, right) pairs as a JSON array of two-element arrays, in order.
engine::json::Value encode_answer_list(std::span<const std::pair<std::string, std::string>> pairs);
// A map from left to right text as a JSON array of {"left", "right"} objects, in the map's order.
engine::json::Value encode_answer_list(const std::map<std::string, std::string>& links);

}  // namespace player
