// The lesson player's blocks as the composer's preview shows them: the composer's two style sheets, the section
// card "👁️ Xem trước" in the width of the authoring column, and one block of each of the eleven kinds in its
// step frame, played interactively. KaTeX is served from assets/katex next to the program.

#include <cstring>

#include "app/common/io.hpp"
#include "app/main/katex_assets.hpp"
#include "app/views/unified_composer/section.hpp"
#include "app/views/unified_composer/style_sheets.hpp"
#include "engine/lesson.hpp"
#include "player/block_renderer.hpp"
#include "player/feedback.hpp"
#include "player/typeset.hpp"
#include "ui-webkit/host.hpp"

namespace {

// Builds the sample step anew on each call. The answers must agree with the rest of each block:
// correct_id names a choice's id, correct_order holds the ids of the items in their right order
// (1/3, 1/2, 1, while the items are stored as 1/2, 1/3, 1), and the slider's target range 3 to 5
// lies inside its limits 1 to 10.
std::vector<engine::Block> blocks() {
  return {
      engine::TextBlock{.id = "intro", .content = "Phân số biểu diễn một phần của một tổng thể: tử số đếm số phần được "
                                                  "lấy, mẫu số cho biết tổng thể được chia thành bao nhiêu phần bằng nhau."},
      engine::MultipleChoiceBlock{.id = "mc",
                                  .prompt = "Phân số nào bằng một nửa?",
                                  .choices = {{"a", "2/3"}, {"b", "3/6"}, {"c", "3/4"}},
                                  .correct_id = "b",
                                  .explanation = "3/6 rút gọn thành 1/2."},
      engine::NumericInputBlock{.id = "num", .prompt = "5 chia 2 bằng bao nhiêu mét?", .expected = 2.5, .units = "m"},
      engine::MathDisplayBlock{.id = "formula", .latex = "\\frac{a}{b} + \\frac{c}{d} = \\frac{ad + bc}{bd}"},
      engine::MathInputBlock{.id = "expr", .prompt = "Viết x nhân 2", .expected = "2x"},
      engine::FlashcardBlock{.id = "card", .front = "Mẫu số là gì?", .back = "Số phần bằng nhau của tổng thể"},
      engine::FillInBlankBlock{.id = "fib", .template_ = "Trong 3/4, số 4 là ____.", .answers = {"mẫu số"}},
      engine::DragOrderBlock{.id = "order",
                             .prompt = "Sắp xếp từ nhỏ đến lớn",
                             .items = {{"half", "1/2"}, {"third", "1/3"}, {"whole", "1"}},
                             .correct_order = {"third", "half", "whole"}},
      engine::SliderExploreBlock{
          .id = "slider", .prompt = "Chọn một mẫu số từ 3 đến 5", .min = 1, .max = 10, .step = 1, .target_range = {3, 5}},
      engine::RevealLadderBlock{.id = "ladder",
                                .prompt = "Cộng 1/2 và 1/3",
                                .rungs = {{1, "Quy đồng mẫu số: 6."}, {2, "3/6 + 2/6."}, {3, "Kết quả 5/6."}}},
      engine::MatchPairsBlock{.id = "match",
                              .prompt = "Ghép phân số với số thập phân",
                              .pairs = {{"1/2", "0,5"}, {"1/4", "0,25"}, {"3/4", "0,75"}}},
  };
}

struct PreviewProps {
  // There are no fields, so two values are always equal.
  bool operator==(const PreviewProps&) const = default;
  // Provides the rule first, then wraps each block in its own cell, puts the cells in the step
  // frame and the frame in the section card, below the style sheets.
  ui::Node render(ui::Scope& s) const {
    // The rule a wrong answer shows, as the preview gives it for a step with a concept.
    s.provide_context(player::RuleContext(player::RuleContent{
        .statement = "Hai phân số bằng nhau khi tích chéo của chúng bằng nhau.",
        .examples = {"1/2 = 3/6 vì 1 × 6 = 2 × 3", "2/4 = 1/2"}}));
    std::vector<ui::Node> cells;
    // The temporary vector lives until the loop ends, and each block is copied into its props, so
    // nothing refers to it afterwards. The empty on_event means this page does not listen for
    // answers.
    for (auto& b : blocks()) {
      cells.push_back(ui::el("div").cls("block").child(ui::component(
          player::BlockRendererProps{.block = b, .on_event = {}, .mode = player::RenderMode::Interactive})));
    }
    // Three equal columns hold the eleven blocks in rows of 3, 3, 3 and 2. The minmax(0,1fr) lets
    // a column become narrower than its content, so a long formula cannot push the others aside,
    // and align-items:start keeps short blocks from stretching to the height of their row.
    auto frame = ui::el("div")
                     .cls("step-frame")
                     .style("display:grid;grid-template-columns:repeat(3,minmax(0,1fr));gap:0 1rem;align-items:start;")
                     .children(std::move(cells));
    return ui::el("div")
        .style("min-height:100vh;background:#f8f9fa;padding:1.5rem;box-sizing:border-box;"
               "font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',sans-serif;")
        .child(app::composer_style_sheets(),
               ui::component(app::SectionProps{.id = "preview", .title = "👁️ Xem trước", .children = std::move(frame)}));
  }
};

}  // namespace

int main(int argc, char** argv) {
  ui::webkit::WindowOptions opts;
  opts.title = "Composer blocks fixture";
  opts.width = 1280;
  opts.height = 800;
  // The flag counts only as the first argument; in any other place it is ignored.
  opts.automation = argc > 1 && std::strcmp(argv[1], "--automation") == 0;
  // The head's links point at the KaTeX base address, which is answered by the scheme handler
  // registered next; one is of no use without the other.
  opts.head = player::katex_head(std::string(app::kKatexBaseUrl));
  opts.schemes.push_back({std::string(app::kKatexScheme), app::katex_scheme_handler(*app::program_dir())});
  // The options are moved into the window, so all of them must be set before this line.
  ui::webkit::Window win(std::move(opts));
  win.mount(ui::component(PreviewProps{}));
  return win.run();
}
