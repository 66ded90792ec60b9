/*
 * Builds a lesson from an outline in a single pass over its lines. Each line is tried against the
 * known prefixes in a fixed order, and the first match decides. Plain text and an open question
 * stay pending in the builder until a blank line or another kind of line turns them into blocks,
 * and a new step heading moves the collected blocks into a finished step. Only after the last line
 * is the result checked for a title and steps.
 */
#include "learn/convert.hpp"

#include "engine/utf8.hpp"

namespace learn {

namespace {

constexpr engine::Version kBlockVersion{1, 0};
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The text after `prefix` with its white space trimmed, when `line` begins with it.
std::optional<std::string> rest_after(std::string_view line, std::string_view prefix) {
  if (!line.starts_with(prefix)) return std::nullopt;
  return std::string(engine::utf8::trim(line.substr(prefix.size())));
}

}  // namespace

// The counter runs on across steps, so block ids stay unique in the whole lesson. Callers ask for
// an id only once a block is certain, so dropped text or questions use up none.
std::string OutlineBuilder::next_block_id() { return "blk-" + std::to_string(++block_counter); }

void OutlineBuilder::push_paragraph_line(std::string_view line) { paragraph.emplace_back(line); }

void OutlineBuilder::flush_paragraph() {
  if (paragraph.empty()) return;
  std::string joined;
  for (std::size_t i = 0; i < paragraph.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += paragraph[i];
  }
  paragraph.clear();
  // Lines arrive trimmed only at their end, so this removes the first line's indentation and keeps
  // that of later lines: "  a" and "  b" give "a\n  b".
  std::string_view content = engine::utf8::trim(joined);
  if (content.empty()) return;
  blocks.emplace_back(engine::TextBlock{next_block_id(), kBlockVersion, std::string(content)});
}

void OutlineBuilder::close_question() {
  if (!question) return;
  std::string prompt = std::move(*question);
  question.reset();
  // A question without choices is dropped without a block.
  if (choices.empty()) return;
  // The first choice stands in when none is marked; of several marked ones the first wins. The id
  // is copied because the choices' own ids are moved out below.
  std::string correct_id = choices.front().id;
  for (const PendingChoice& c : choices) {
    if (c.correct) {
      correct_id = c.id;
      break;
    }
  }
  engine::MultipleChoiceBlock mc{next_block_id(), kBlockVersion, std::move(prompt), {}, std::move(correct_id),
                                 std::nullopt};
  for (PendingChoice& c : choices) mc.choices.push_back({std::move(c.id), std::move(c.text)});
  choices.clear();
  blocks.emplace_back(std::move(mc));
}

void OutlineBuilder::close_step() {
  if (!step_id) return;
  flush_paragraph();
  close_question();
  engine::Step step;
  step.id = std::move(*step_id);
  step.title = std::move(step_title);
  step.blocks = std::move(blocks);
  steps.push_back(std::move(step));
  // An optional that was moved from still holds a value, so without the reset the next close_step
  // would add another step.
  step_id.reset();
  step_title.reset();
  blocks.clear();
}

std::expected<engine::Lesson, std::string> convert_markdown(std::string_view outline) {
  // Editors on Windows put a byte order mark in front of UTF-8 text; it is no part of the first line, which
  // would otherwise never match its prefix (an outline's title line is usually its first).
  if (outline.starts_with(kByteOrderMark)) outline.remove_prefix(kByteOrderMark.size());
  OutlineBuilder b;
  std::size_t start = 0;
  while (start < outline.size()) {
    std::size_t nl = outline.find('\n', start);
    std::string_view raw = nl == std::string_view::npos ? outline.substr(start) : outline.substr(start, nl - start);
    start = nl == std::string_view::npos ? outline.size() : nl + 1;
    // Trimming the end also drops the carriage return of a CR LF line end. A prefix ending in a blank therefore
    // only matches when text follows it.
    std::string_view line = engine::utf8::trim_end(raw);

    if (line.starts_with("# ") && (line.size() < 3 || line[2] != '#')) {
      // A title counts anywhere, also inside a step, and a later one replaces it; `domain: ` and
      // `language: ` lines behave alike.
      b.title = *rest_after(line, "# ");
    } else if (auto id = rest_after(line, "## Step: ")) {
      b.close_step();
      b.step_id = std::move(*id);
    } else if (b.step_id && line.starts_with("### ")) {
      b.flush_paragraph();
      b.close_question();
      b.step_title = *rest_after(line, "### ");
    } else if (auto domain = rest_after(line, "domain: ")) {
      b.domain = std::move(*domain);
    } else if (auto language = rest_after(line, "language: ")) {
      b.language = std::move(*language);
    } else if (!b.step_id) {
      // Before the first step only the lines above count.
    } else if (line.empty()) {
      b.flush_paragraph();
      // Choices must follow their question without a blank line: after one, the question is gone
      // and "- [x] A" becomes plain text.
      b.close_question();
    } else if (auto latex = rest_after(line, "= ")) {
      b.flush_paragraph();
      b.close_question();
      b.blocks.emplace_back(engine::MathDisplayBlock{b.next_block_id(), kBlockVersion, std::move(*latex)});
    } else if (auto prompt = rest_after(line, "? ")) {
      b.flush_paragraph();
      b.close_question();
      b.question = std::move(*prompt);
    } else if (b.question && (line.starts_with("- [x] ") || line.starts_with("- [ ] "))) {
      // Choice ids also run on from question to question. The six-character prefix is taken from
      // the line itself, so rest_after cannot fail here.
      b.choices.push_back({"c" + std::to_string(++b.choice_counter), *rest_after(line, line.substr(0, 6)),
                           line[3] == 'x'});
    } else if (auto hint = rest_after(line, "[hint] ")) {
      b.flush_paragraph();
      b.close_question();
      b.blocks.emplace_back(engine::TextBlock{b.next_block_id(), kBlockVersion, "Hint: " + *hint});
    } else if (line.starts_with("[feedback") || line.starts_with("~ ")) {
      b.flush_paragraph();
      // These lines end what is pending but leave no block of their own.
      b.close_question();
    } else {
      b.push_paragraph_line(line);
    }
  }
  // No further heading follows the last step, so it is closed here.
  b.close_step();

  if (b.title.empty()) return std::unexpected(std::string("convert error: no title found (expected `# Title`)"));
  if (b.steps.empty())
    return std::unexpected(std::string("convert error: no steps found (expected `## Step: <id>`)"));

  engine::Lesson lesson;
  lesson.id = "lesson-1";
  lesson.schema_version = {1, 0};
  lesson.title = std::move(b.title);
  lesson.domain = std::move(b.domain);
  lesson.language = std::move(b.language);
  lesson.objective_id = "obj-lesson-1";
  lesson.estimated_seconds = 600;
  lesson.steps = std::move(b.steps);
  return lesson;
}

}  // namespace learn
