#include "player/components.hpp"
#include "player/context.hpp"
#include "player/feedback.hpp"
#include "player/grading.hpp"

#include "engine/utf8.hpp"

namespace player {

namespace json = engine::json;

namespace {

enum class Result : std::uint8_t { Unchecked, Wrong, Correct };

constexpr std::string_view kGap = "____";

// The template split at every gap marker, left to right without overlap; k markers give k + 1 segments.
std::vector<std::string_view> segments_of(std::string_view tmpl) {
  std::vector<std::string_view> out;
  for (;;) {
    auto at = tmpl.find(kGap);
    out.push_back(tmpl.substr(0, at));
    if (at == std::string_view::npos) break;
    tmpl.remove_prefix(at + kGap.size());
  }
  return out;
}

// The number of characters the learner sees in `text`: code points, combining marks not counted.
std::size_t shown_length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = engine::utf8::decode(text, i);
    if (!(c >= 0x0300 && c <= 0x036F)) ++n;
  }
  return n;
}

// A blank is as wide as the sheet makes it (room for a short word) until what was typed needs more: then it
// widens with the text, up to the width of the sentence less the sheet's padding and margin, so that the learner
// sees the whole answer, also when checking it. A character is taken as a fifth more than a "0", which holds
// Vietnamese capitals too.
std::string blank_style(std::string_view typed) {
  constexpr std::size_t kShortWord = 8;
  const std::size_t n = shown_length(typed);
  if (n <= kShortWord) return {};
  return "width:" + std::to_string(n * 6 / 5 + 1) + "ch;max-width:calc(100% - 16px);";
}

}  // namespace

ui::Node FillInBlankProps::render(ui::Scope& scope) const {
  // Created once per instance and never reset; the renderer gives another block id a fresh instance.
  auto inputs = scope.use_signal([&] { return std::vector<std::string>(block.answers.size()); });
  auto result = scope.use_signal(Result::Unchecked);
  auto block_id = scope.use_signal([&] { return block.id; });
  auto tmpl = scope.use_signal([&] { return block.template_; });
  auto context = scope.use_context<LessonContext>();

  const std::vector<std::string>& typed = inputs.read();
  const Result res = result.read();

  std::string root_class = "zelk-block zelk-block--fib";
  if (res == Result::Wrong) root_class += " is-wrong";
  else if (res == Result::Correct) root_class += " is-correct";

  auto sentence = ui::el("div").cls("zelk-fib");
  const auto segments = segments_of(tmpl.read());
  for (std::size_t i = 0; i < segments.size(); ++i) {
    sentence.child(ui::el("span").cls("zelk-fib__text").text(std::string(segments[i])));
    if (i < block.answers.size()) {
      // Gaps beyond the list made at creation show empty and keep nothing.
      std::string value = i < typed.size() ? typed[i] : std::string();
      auto blank = ui::el("input").attr("type", "text").cls("zelk-fib__blank");
      if (std::string style = blank_style(value); !style.empty()) blank.style(std::move(style));
      sentence.child(std::move(blank)
                         .value(std::move(value))
                         .on("input", [inputs, i](const ui::Event& e) {
                           if (i >= inputs.peek().size()) return;
                           inputs.with_mut([&](std::vector<std::string>& v) { v[i] = e.value; });
                         }));
    }
  }

  auto root = ui::el("div").cls(std::move(root_class)).child(std::move(sentence));
  if (common.mode == RenderMode::Interactive) {
    auto on_check = [inputs, result, block_id, block = block, common = common, context] {
      json::Value answer = encode_answer_list(inputs.peek());
      const bool right = grade_answer(engine::Block(block), answer) == true;
      deliver_block_event(common, context, Answered{block_id.peek(), std::move(answer), right});
      if (context && right) context->solved.set(true);
      result.set(right ? Result::Correct : Result::Wrong);
    };
    root.child(ui::el("button").cls("zelk-btn-check").on_click(on_check).text("Check Answer"));
  } else {
    root.child(ui::Node());
  }
  std::optional<bool> feedback;
  if (res != Result::Unchecked) feedback = res == Result::Correct;
  root.child(ui::component(BlockFeedbackProps{
      .explanation = block.explanation.value_or(""), .class_ = "", .correct = feedback}));
  return root;
}

}  // namespace player
