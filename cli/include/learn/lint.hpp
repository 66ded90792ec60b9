#pragma once
// The lesson linter: the validator's verdict plus warnings from a pass over the raw JSON tree.

#include <string>
#include <string_view>
#include <vector>

namespace learn {

struct LintReport {
  // One printed line per finding, in the order they were made: the "ERROR: " line first, then the warnings.
  std::vector<std::string> findings;
  // True when the validator rejected the lesson; only this fails the command.
  bool failed = false;
};

// The pieces of `text` between the sentence ends ".", "?" and "!", keeping only those with a non-blank
// character; each piece is returned as it stands in `text`, blanks included.
std::vector<std::string_view> split_sentences(std::string_view text);

// Lints a lesson text. The raw pass runs whenever the text is JSON, also when the validator rejects it.
LintReport lint_lesson(std::string_view text);

}  // namespace learn
