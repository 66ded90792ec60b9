#pragma once
// The lesson normaliser: brings an older or hand-written lesson tree into the form the lesson model reads,
// and reports field by field what it changed.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json.hpp"
#include "engine/lesson.hpp"

namespace learn {

// One difference between the authored and the normalised tree. `before` is absent for an added value,
// `after` for a removed one; both hold previews (see preview_value).
struct FieldChange {
  std::string path;
  std::optional<std::string> before;
  std::optional<std::string> after;
  bool operator==(const FieldChange&) const = default;
};

// In place, over the whole tree: a lesson object (one with "steps") gets a legacy "version" moved to
// "schema_version" and an empty "signals" when missing; a block object (a known "type" and a string "id")
// gets version 1.0 when it has none; every "difficulty_variant" string is lower-cased. Nothing present is
// otherwise changed or removed.
void normalize_lesson_value(engine::json::Value& value);

// In place: every member named "difficulty_variant" whose value is a string gets that string in lower case.
void lowercase_difficulty_variants(engine::json::Value& value);

// Normalises a copy of `authored`, validates it and reads it as a Lesson. The error is the validator's message.
[[nodiscard]] std::expected<engine::Lesson, std::string> adapt_lesson(const engine::json::Value& authored);

// The message of a failed adapt_lesson as the author can use it. The validator read the normalised tree as compact
// text, so a position in its message names a place in that text, not in the file. When the authored text fails
// the validator with the same message, that failure is given instead: the same words, with the line and column
// in the author's file. Otherwise the member or value the reader stood at in the compact text is found again in
// `authored_text` (a legacy file fails first on what the normaliser mends), and its line and column there are
// given; when the author did not write it (the normaliser did), the words are given without a place. A message
// without a position is returned unchanged.
std::string locate_adapt_error(const std::string& error, std::string_view authored_text);

// Appends one change per difference between `authored` and `adapted` at `path`, visiting array elements by
// index and object members in ascending key order. Numbers of different kinds (1 and 1.0) differ.
void diff_values(const engine::json::Value& authored, const engine::json::Value& adapted, const std::string& path,
                 std::vector<FieldChange>& changes);

// The compact JSON text of `value`, cut to 57 characters and "…" when it is longer than 60 characters.
std::string preview_value(const engine::json::Value& value);

// The lines of `text` joined by single line feeds: CR LF counts as a line end, a final line end adds no line.
std::string normalize_line_endings(std::string_view text);

// The lines of the "--diff" report for the file at `path`, whose text is `input` and whose tree is `authored`.
std::vector<std::string> diff_report(const std::string& path, std::string_view input,
                                     const engine::json::Value& authored);

}  // namespace learn
