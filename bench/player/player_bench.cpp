// Grading throughput per block kind and the headless render and diff of a 50-block step.
// Prints "figure <name> <value> <unit>" lines; the goals are a median under 10 us per graded answer and under
// 1 ms per render plus diff of the step.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "player/block_renderer.hpp"
#include "player/grading.hpp"
#include "ui/test_dom.hpp"

namespace {

namespace json = engine::json;
using Clock = std::chrono::steady_clock;

// Median over `rounds` of the mean time of `batch` calls, in nanoseconds.
double median_ns(const std::function<void()>& fn, int rounds, int batch) {
  // Timing a whole batch spreads the cost of the two clock reads over many calls, which matters
  // when one call takes only nanoseconds.
  std::vector<double> samples;
  samples.reserve(static_cast<std::size_t>(rounds));
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    for (int i = 0; i < batch; ++i) fn();
    auto t1 = Clock::now();
    samples.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() / batch);
  }
  // Only the middle element has to be in its sorted place, so a full sort is not needed. An odd
  // count gives a true median: with 101 rounds, index 50 has 50 samples on either side. `rounds`
  // must be at least 1.
  std::nth_element(samples.begin(), samples.begin() + rounds / 2, samples.end());
  return samples[static_cast<std::size_t>(rounds / 2)];
}

// Every grading result feeds into this volatile, so the compiler cannot drop the timed calls as
// unused work.
volatile int g_sink = 0;

// Runs 101 batches of 2000 gradings and derives the throughput from the median: 500 ns per answer
// prints as 2000000 answers/s.
void grade_case(const char* name, const engine::Block& block, const json::Value& answer) {
  double ns = median_ns([&] { g_sink = g_sink + (player::grade_answer(block, answer) == true); }, 101, 2000);
  std::printf("figure grade_%s_median %.1f ns\n", name, ns);
  std::printf("figure grade_%s_throughput %.0f answers/s\n", name, 1e9 / ns);
}

// Cycles through five block kinds, so 50 blocks hold ten of each. Ids and kinds depend only on the
// index; two calls with different suffixes therefore give lists that line up block by block.
std::vector<engine::Block> step_blocks(int n, const std::string& suffix) {
  std::vector<engine::Block> blocks;
  for (int i = 0; i < n; ++i) {
    std::string id = "b" + std::to_string(i);
    switch (i % 5) {
      case 0: blocks.push_back(engine::TextBlock{.id = id, .content = "Paragraph " + id + suffix}); break;
      case 1:
        blocks.push_back(engine::MultipleChoiceBlock{
            .id = id, .prompt = "Pick" + suffix, .choices = {{"a", "One"}, {"b", "Two"}, {"c", "Three"}}, .correct_id = "b"});
        break;
      case 2: blocks.push_back(engine::NumericInputBlock{.id = id, .prompt = "Number" + suffix, .expected = 2, .bind = "$.x"}); break;
      // The suffix is not used here, so these ten blocks of a 50-block step have the same content
      // in both lists and only the other forty differ.
      case 3: blocks.push_back(engine::MathDisplayBlock{.id = id, .latex = "x^" + std::to_string(i)}); break;
      default:
        blocks.push_back(engine::FillInBlankBlock{.id = id, .template_ = "A ____ b ____" + suffix, .answers = {"x", "y"}});
    }
  }
  return blocks;
}

// The list is reached through a signal rather than held as a plain field, so it can be replaced
// after mounting without building a new step.
struct Step {
  ui::Signal<std::vector<engine::Block>> blocks;
  bool operator==(const Step&) const = default;
  ui::Node render(ui::Scope&) const {
    std::vector<ui::Node> children;
    for (const auto& b : blocks.read()) children.push_back(ui::component(player::BlockRendererProps{.block = b}));
    return ui::el("div").cls("step").children(std::move(children));
  }
};

}  // namespace

int main() {
  using engine::GradingMethod;
  grade_case("multiple_choice", engine::MultipleChoiceBlock{.id = "q", .correct_id = "b"}, json::Value("b"));
  grade_case("numeric_input", engine::NumericInputBlock{.id = "n", .expected = 3.14}, json::Value(" 3.14 "));
  // Expected and given answers spell the operators differently and space them differently, so
  // comparing the raw text would not match.
  grade_case("math_input_symbolic",
             engine::MathInputBlock{.id = "m", .expected = "2 \u00D7 x + 3 \u00F7 y", .grading = {.method = GradingMethod::Symbolic}},
             json::Value(" 2*x + 3/y "));
  grade_case("math_input_numeric",
             engine::MathInputBlock{.id = "m", .expected = "0.25", .grading = {.method = GradingMethod::Numeric}},
             json::Value(".25"));
  // The answers differ from the expected ones in case, beyond ASCII too, and the first also has
  // blanks around it.
  grade_case("fill_in_blank", engine::FillInBlankBlock{.id = "f", .answers = {"Đà Nẵng", "Paris", "ΟΔΟΣ"}},
             json::Value(json::Array{" đà nẵng ", "PARIS", "οδος"}));
  grade_case("drag_order", engine::DragOrderBlock{.id = "d", .correct_order = {"a", "b", "c", "d", "e"}},
             json::Value(json::Array{"a", "b", "c", "d", "e"}));
  {
    engine::SliderExploreBlock s{.id = "s"};
    s.target_range = {2, 4};
    grade_case("slider_explore", s, json::Value(3.5));
  }
  // The pairs arrive in reverse order, so comparing them position by position would find no match.
  grade_case("match_pairs", engine::MatchPairsBlock{.id = "p", .pairs = {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
             json::Value(json::Array{json::Object{{"left", "d"}, {"right", "4"}}, json::Object{{"left", "c"}, {"right", "3"}},
                                     json::Object{{"left", "b"}, {"right", "2"}}, json::Object{{"left", "a"}, {"right", "1"}}}));

  // Render and diff: mount a 50-block step, then replace every record (same ids) and flush.
  const auto first = step_blocks(50, "");
  const auto second = step_blocks(50, " (edited)");
  std::vector<double> mount_us, diff_us;
  for (int r = 0; r < 101; ++r) {
    // Each round gets its own signal and DOM, both built before the clock starts, so every mount
    // is a first render.
    ui::Signal<std::vector<engine::Block>> blocks(first);
    ui::TestDom dom;
    auto t0 = Clock::now();
    dom.mount(Step{blocks});
    auto t1 = Clock::now();
    // `t1` ends the mount and starts the diff, so the diff figure includes handing the new list to
    // the signal as well as the flush.
    blocks.set(second);
    dom.flush();
    auto t2 = Clock::now();
    mount_us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    diff_us.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  // The fixed index 50 is the middle of the 101 rounds above; the two numbers must change
  // together.
  std::nth_element(mount_us.begin(), mount_us.begin() + 50, mount_us.end());
  std::nth_element(diff_us.begin(), diff_us.begin() + 50, diff_us.end());
  std::printf("figure step50_first_render_median %.1f us\n", mount_us[50]);
  std::printf("figure step50_rerender_diff_median %.1f us\n", diff_us[50]);
  return 0;
}
