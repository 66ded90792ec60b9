#pragma once
// The outline converter: a Markdown-like lesson outline into a Lesson.
//
//   # Title                 domain: name        language: code
//   ## Step: <id>           ### Step title
//   paragraph lines         = display math      ? question, then "- [x] " / "- [ ] " choices
//   [hint] text             [feedback...] and "~ " lines end what is open and are dropped

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/lesson.hpp"

namespace learn {

struct PendingChoice {
  std::string id;
  std::string text;
  bool correct = false;
};

// The converter's state while it reads the outline line by line. Both counters run over the whole outline, so
// block ids ("blk-N") and choice ids ("cN") are unique in the lesson.
struct OutlineBuilder {
  std::string title;
  std::string domain = "general";
  std::optional<std::string> language;
  std::vector<engine::Step> steps;
  std::vector<engine::Block> blocks;
  std::vector<std::string> paragraph;
  std::vector<PendingChoice> choices;
  std::optional<std::string> step_id;
  std::optional<std::string> step_title;
  std::optional<std::string> question;
  std::uint64_t block_counter = 0;
  std::uint64_t choice_counter = 0;

  // Turns the open paragraph, when it holds more than blanks, into a text block; empties it either way.
  void flush_paragraph();
  // Turns the open question into a multiple-choice block, or drops it when it has no choices.
  void close_question();
  // Ends the open paragraph and question and appends the open step to `steps`.
  void close_step();
  void push_paragraph_line(std::string_view line);

  std::string next_block_id();
};

// Converts an outline; a byte order mark in front of it is skipped. Fails only with "convert error: no title found (expected `# Title`)" or
// "convert error: no steps found (expected `## Step: <id>`)"; the lesson is not validated.
[[nodiscard]] std::expected<engine::Lesson, std::string> convert_markdown(std::string_view outline);

}  // namespace learn
