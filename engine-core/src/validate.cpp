#include "engine/lesson.hpp"
#include "engine/utf8.hpp"

namespace engine {

namespace {

std::string fail(std::string_view what) { return "validation error: " + std::string(what); }

std::string at_block(std::size_t step, std::size_t block, std::string_view what) {
  return fail("step[" + std::to_string(step) + "].block[" + std::to_string(block) + "] " + std::string(what));
}

// Content rules that must be judged on the raw value, before the strict read: it looks only at values of the
// expected shape and leaves everything else to the strict read.
std::optional<std::string> raw_block_pass(const json::Value& root) {
  const json::Value* steps = root.find("steps");
  if (!steps || !steps->is_array()) return std::nullopt;
  const json::Array& list = *steps->as_array();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json::Value* blocks = list[i].find("blocks");
    if (!blocks || !blocks->is_array()) continue;
    const json::Array& bl = *blocks->as_array();
    for (std::size_t j = 0; j < bl.size(); ++j) {
      const json::Value* type = bl[j].find("type");
      if (!type || !type->is_string()) continue;
      const std::string& t = *type->as_string();
      if (t == "numeric_input") {
        const json::Value* tol = bl[j].find("tolerance");
        std::optional<double> d = tol ? tol->to_f64() : std::nullopt;
        if (d && *d < 0) return at_block(i, j, "numeric_input tolerance must be >= 0");
      } else if (t == "slider_explore") {
        auto number = [&](std::string_view key) {
          const json::Value* v = bl[j].find(key);
          std::optional<double> d = v ? v->to_f64() : std::nullopt;
          return d.value_or(0.0);
        };
        if (number("min") >= number("max")) return at_block(i, j, "slider min must be < max");
      }
    }
  }
  return std::nullopt;
}

// Whether the typed lesson holds a block that the raw pass could reject: a negative tolerance or a slider whose
// min is not below its max, among the blocks listed directly in the steps. The raw pass reads the same numbers
// from the same literals, so when no block here qualifies it rejects nothing; when one does, only the raw pass
// can tell whether it reports it (it skips the array forms) and which comes first.
bool may_fail_raw_pass(const Lesson& lesson) {
  for (const Step& step : lesson.steps) {
    for (const Block& block : step.blocks) {
      if (const auto* n = std::get_if<NumericInputBlock>(&block); n && n->tolerance && *n->tolerance < 0) return true;
      if (const auto* s = std::get_if<SliderExploreBlock>(&block); s && !(s->min < s->max)) return true;
    }
  }
  return false;
}

}  // namespace

bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();)
    if (!utf8::is_white_space(utf8::decode(text, i))) return false;
  return true;
}

// The passes run in a cheaper order with the same outcome: the strict read first, since a text it accepts is also
// well-formed JSON (pass 1) and the raw pass's verdict can be judged on its records; the generic value is built
// only when the strict read fails or a raw-pass rule may apply, to find which failure comes first.
std::expected<Lesson, std::string> read_valid_lesson(std::string_view text) {
  auto lesson = Lesson::deserialize(text);
  if (!lesson || may_fail_raw_pass(*lesson)) {
    auto value = json::parse(text);
    if (!value) return std::unexpected(fail(value.error().text()));
    if (auto e = raw_block_pass(*value)) return std::unexpected(*e);
    if (!lesson) return std::unexpected(fail(lesson.error().text()));
  }
  if (is_blank(lesson->title)) return std::unexpected(fail("title must not be empty"));
  if (lesson->steps.empty()) return std::unexpected(fail("lesson must have at least one step"));
  for (std::size_t i = 0; i < lesson->steps.size(); ++i)
    if (is_blank(lesson->steps[i].id)) return std::unexpected(fail("step[" + std::to_string(i) + "].id must not be empty"));
  for (std::size_t i = 0; i < lesson->steps.size(); ++i)
    if (lesson->steps[i].blocks.empty())
      return std::unexpected(fail("step[" + std::to_string(i) + "].blocks must not be empty"));
  for (std::size_t i = 0; i < lesson->steps.size(); ++i) {
    const auto& blocks = lesson->steps[i].blocks;
    for (std::size_t j = 0; j < blocks.size(); ++j) {
      const auto* mc = std::get_if<MultipleChoiceBlock>(&blocks[j]);
      if (mc && mc->choices.size() < 2) return std::unexpected(at_block(i, j, "multiple_choice must have at least 2 choices"));
    }
  }
  return std::move(*lesson);
}

std::expected<void, std::string> validate_lesson(std::string_view text) {
  auto lesson = read_valid_lesson(text);
  if (!lesson) return std::unexpected(std::move(lesson.error()));
  return {};
}

}  // namespace engine
