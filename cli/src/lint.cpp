/*
 * Checks a lesson in two independent passes: the validator's refusal becomes an error that fails
 * the report, and a walk over the parsed JSON adds warnings that do not. The walk uses the generic
 * tree rather than the lesson type, so it can still give advice on a lesson the validator rejects.
 * Findings share one list, with the error first and the warnings in the order of the steps and
 * blocks.
 */
#include "learn/lint.hpp"

#include <cstdint>

#include "engine/json.hpp"
#include "engine/lesson.hpp"
#include "learn/text.hpp"

namespace learn {

namespace json = engine::json;

namespace {

// Average words per sentence from which a text block is reported (25 still passes).
constexpr std::uint64_t kLongSentenceWords = 26;

// Null stands both for a missing key and for a value that is not a string.
const std::string* string_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m ? m->as_string() : nullptr;
}

// A key whose value is missing, not a string or the empty string.
bool empty_member(const json::Value& v, std::string_view key) {
  const std::string* s = string_member(v, key);
  return !s || s->empty();
}

std::string at_step(std::size_t i, std::string_view what) {
  return "WARN: step[" + std::to_string(i) + "] " + std::string(what);
}

void lint_block(const json::Value& block, std::size_t step, std::vector<std::string>& out) {
  const std::string* type = string_member(block, "type");
  // A block without a usable type, or with one not named below, gets no warning.
  if (!type) return;
  const std::string& t = *type;
  if (t == "text") {
    const std::string* content = string_member(block, "content");
    if (!content) return;
    auto pieces = split_sentences(*content);
    // Text made only of blanks and end marks has no sentences; leaving here also keeps the
    // division below from dividing by zero.
    if (pieces.empty()) return;
    std::uint64_t words = 0;
    for (auto piece : pieces) words += word_count(piece);
    // The division rounds down: 51 words in 2 sentences average 25 and pass, 52 average 26 and are
    // reported.
    std::uint64_t avg = words / pieces.size();
    if (avg >= kLongSentenceWords)
      out.push_back(at_step(step, "text block has long sentences (avg " + std::to_string(avg) +
                                      " words) \u2014 consider simplifying"));
  } else if (t == "image" || t == "diagram") {
    if (empty_member(block, "alt")) out.push_back(at_step(step, t + " block missing alt text"));
  } else if (t == "video" || t == "audio") {
    if (empty_member(block, "caption")) out.push_back(at_step(step, t + " block missing caption"));
  } else if (t == "checklist") {
    const json::Value* items = block.find("items");
    if (!items || !items->is_array() || items->as_array()->empty())
      out.push_back(at_step(step, "checklist block has no items"));
  } else if (t == "flashcard") {
    if (empty_member(block, "front") || empty_member(block, "back"))
      out.push_back(at_step(step, "flashcard block has empty front or back"));
  } else if (t == "multiple_choice") {
    const json::Value* choices = block.find("choices");
    if (!choices || !choices->is_array()) return;
    const json::Array& list = *choices->as_array();
    // The check goes on after this warning, so a single unmarked choice yields two findings.
    if (list.size() < 2) out.push_back(at_step(step, "multiple_choice block has fewer than 2 choices"));
    // Any "correct_id", even null, counts as a marking; only without it are the choices' own flags looked at.
    if (block.find("correct_id")) return;
    bool marked = false;
    for (const json::Value& c : list) {
      const json::Value* correct = c.find("correct");
      // Only a boolean true marks a choice; a "correct" of another type, such as the string
      // "true", is ignored.
      marked = marked || (correct && correct->as_bool() && *correct->as_bool());
    }
    if (!marked) out.push_back(at_step(step, "multiple_choice block has no correct answer marked"));
  }
}

void lint_tree(const json::Value& root, std::vector<std::string>& out) {
  const std::string* title = string_member(root, "title");
  if (!title || engine::is_blank(*title)) out.push_back("WARN: lesson title is empty");

  const json::Value* steps = root.find("steps");
  // Missing, of the wrong type and empty all give the same warning, and nothing is left to walk.
  if (!steps || !steps->is_array() || steps->as_array()->empty()) {
    out.push_back("WARN: lesson has no steps");
    return;
  }
  const json::Array& list = *steps->as_array();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string* id = string_member(list[i], "id");
    const json::Value* blocks = list[i].find("blocks");
    if (!blocks || !blocks->is_array() || blocks->as_array()->empty()) {
      // Steps are numbered from 0; the id is added to help find the step, with "?" when it has no
      // string id.
      out.push_back("WARN: step[" + std::to_string(i) + "] (" + (id ? *id : std::string("?")) + ") has no blocks");
      continue;
    }
    for (const json::Value& block : *blocks->as_array()) lint_block(block, i, out);
  }
}

}  // namespace

std::vector<std::string_view> split_sentences(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // The extra round at i == size closes a last sentence that has no end mark. Blank pieces are
  // dropped, so "Wait... what" gives two pieces, while "3.14" also splits into "3" and "14". The
  // pieces are views into `text`, which must outlive them.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '.' && text[i] != '?' && text[i] != '!') continue;
    std::string_view piece = text.substr(start, i - start);
    if (!engine::is_blank(piece)) pieces.push_back(piece);
    start = i + 1;
  }
  return pieces;
}

LintReport lint_lesson(std::string_view text) {
  LintReport report;
  if (auto ok = engine::validate_lesson(text); !ok) {
    report.findings.push_back("ERROR: " + ok.error());
    report.failed = true;
  }
  // Text that is not JSON ends with the validator's error alone.
  if (auto value = json::parse(text)) lint_tree(*value, report.findings);
  return report;
}

}  // namespace learn
