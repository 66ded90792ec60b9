// A host program for the end-to-end run of the lesson player: one step with a block of each of the eleven kinds,
// rendered interactively with a handler that shows the last `Answered` event and a lesson context that shows the
// last event sent to it, and a button that shows a second step whose formula appears only after the page has
// loaded. A small style sheet lays the step out in one screen and draws the match-pairs links. KaTeX is served on
// zelkkatex:// from assets/katex next to the program.

#include <gtk/gtk.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/lesson.hpp"
#include "player/block_renderer.hpp"
#include "player/components.hpp"
#include "player/context.hpp"
#include "player/typeset.hpp"
#include "ui-webkit/host.hpp"

namespace {

namespace json = engine::json;

std::vector<engine::Block> first_step() {
  return {
      engine::TextBlock{.id = "intro", .content = "Trả lời các câu sau."},
      engine::MathDisplayBlock{.id = "formula", .latex = "x^2 + \\frac{1}{2}"},
      engine::MultipleChoiceBlock{.id = "mc", .prompt = "2 + 1 = ?", .choices = {{"a", "2"}, {"b", "3"}}, .correct_id = "b"},
      engine::NumericInputBlock{.id = "num", .prompt = "5 / 2 = ?", .expected = 2.5, .units = "m", .bind = "$.x"},
      engine::MathInputBlock{.id = "expr", .prompt = "x nhân 2", .expected = "x \u00D7 2",
                             .grading = {.method = engine::GradingMethod::Symbolic}, .bind = "$.e"},
      engine::FillInBlankBlock{.id = "fib", .template_ = "Thủ đô của Pháp là ____.", .answers = {"Paris"}},
      engine::FlashcardBlock{.id = "card", .front = "Thủ đô của Việt Nam?", .back = "Hà Nội"},
      // Starts as 1, 3, 2.
      engine::DragOrderBlock{.id = "order",
                             .prompt = "Sắp xếp từ nhỏ đến lớn",
                             .items = {{"one", "1"}, {"two", "2"}, {"three", "3"}},
                             .correct_order = {"one", "two", "three"},
                             .explanation = "1 < 2 < 3"},
      engine::SliderExploreBlock{
          .id = "slider", .prompt = "Chọn một số từ 3 đến 5", .min = 0, .max = 10, .step = 1, .target_range = {3, 5}},
      engine::RevealLadderBlock{.id = "ladder", .prompt = "Gợi ý", .rungs = {{2, "Bước hai"}, {1, "Bước một"}}},
      // The shuffle of this id leaves the stored order, so the right column starts with its ends exchanged; the
      // test links it crosswise first.
      engine::MatchPairsBlock{.id = "match",
                              .prompt = "Ghép cặp",
                              .pairs = {{"Chó", "Gâu"}, {"Mèo", "Meo"}, {"Bò", "Ùm bò"}}},
  };
}

std::vector<engine::Block> second_step() {
  return {engine::MathDisplayBlock{.id = "later", .latex = "\\sqrt{y}"},
          // Environments that KaTeX sets only as a display formula, and a formula with a fault in it.
          engine::MathDisplayBlock{.id = "aligned", .latex = "\\begin{align} 2x + 1 &= 5 \\\\ x &= 2 \\end{align}"},
          engine::MathDisplayBlock{.id = "numbered", .latex = "E = mc^2 \\tag{1}"},
          engine::MathDisplayBlock{.id = "broken", .latex = "\\frac{1}{"}};
}

// One line per context event, as the end-to-end script reads them.
std::string describe(const player::BlockEvent& e) {
  if (const auto* v = std::get_if<player::Changed>(&e)) return "changed " + v->block_id + " " + json::write(v->value);
  if (const auto* v = std::get_if<player::Flipped>(&e)) return "flipped " + v->block_id + (v->flipped ? " true" : " false");
  if (const auto* v = std::get_if<player::RungOpened>(&e)) return "rung " + v->block_id + " " + std::to_string(v->index);
  if (const auto* v = std::get_if<player::PairMatched>(&e)) return "pair " + v->block_id + " " + v->left + " " + v->right;
  return "other " + e.block_id();
}

constexpr const char* kStyle = R"(<style>
body { font: 13px sans-serif; margin: 8px; }
#blocks { display: grid; grid-template-columns: repeat(4, 1fr); gap: 6px 12px; }
section { border: 1px solid #ccc; border-radius: 4px; padding: 4px 8px; }
p { margin: 2px 0; }
.zelk-flash { display: block; width: 100%; padding: 8px; }
.zelk-drag__item { display: flex; gap: 6px; align-items: center; border: 1px solid #888; padding: 6px; margin: 3px 0;
                   cursor: grab; user-select: none; -webkit-user-select: none; background: #fff; }
.zelk-drag__item.is-drop-target { outline: 2px dashed #36c; }
.zelk-drag__item.is-matched { background: #dfd; }
.zelk-drag__text { flex: 1; }
.zelk-slider__input { width: 100%; }
.zelk-slider__scale { display: flex; justify-content: space-between; }
.zelk-match { display: grid; grid-template-columns: 1fr 60px 1fr; gap: 4px; }
.zelk-match__col { display: flex; flex-direction: column; justify-content: space-around; gap: 4px; }
.zelk-match__links { position: relative; min-height: 90px; }
.zelk-match__svg { position: absolute; left: 0; top: 0; width: 100%; height: 100%; }
.zelk-match__link { stroke: #888; stroke-width: 2; vector-effect: non-scaling-stroke; }
.zelk-match__link.is-correct { stroke: #2a2; }
.zelk-match__link.is-wrong { stroke: #c22; }
.zelk-match__item.is-selected { outline: 2px solid #36c; }
.zelk-match__status { grid-column: 1 / -1; }
.zelk-feedback, .zelk-block__feedback { margin-top: 4px; }
</style>)";

struct LessonProps {
  bool operator==(const LessonProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto step = s.use_signal(0);
    auto last = s.use_signal(std::string("none"));
    auto heard = s.use_signal(std::string("none"));
    auto context = s.use_signal([heard] {
      auto c = player::LessonContext::make();
      c.handler.set(player::BlockEventHandler([heard](const player::BlockEvent& e) { heard.set(describe(e)); }));
      return c;
    });
    s.provide_context(context.peek());
    auto on_event = s.use_callback<void(player::BlockEvent)>([last](player::BlockEvent e) {
      if (const auto* a = std::get_if<player::Answered>(&e)) {
        last.set(a->block_id + " " + json::write(a->answer) + (a->correct ? " correct" : " wrong"));
      }
    });
    std::vector<ui::Node> blocks;
    for (auto& b : step.read() == 0 ? first_step() : second_step()) {
      blocks.push_back(ui::el("section").child(ui::component(
          player::BlockRendererProps{.block = b, .on_event = on_event, .mode = player::RenderMode::Interactive})));
    }
    // A second lesson's block with the same id, as another view of the window (the composer's preview under the
    // library's try tab) shows it.
    const engine::Block other = engine::MultipleChoiceBlock{
        .id = "mc", .prompt = "Bài khác: 1 + 1 = ?", .choices = {{"c", "2"}, {"d", "3"}}, .correct_id = "c"};
    return ui::el("main").id("lesson").children({
        ui::el("div").id("blocks").children(std::move(blocks)),
        ui::el("section").id("other").child(ui::component(
            player::BlockRendererProps{.block = other, .on_event = on_event, .mode = player::RenderMode::Interactive})),
        ui::el("p").id("last").text(last.read()),
        ui::el("p").id("context").text(heard.read()),
        ui::el("button").id("next").text("next").on_click([step] { step.set(1); }),
    });
  }
};

std::filesystem::path program_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

const char* content_type(const std::string& path) {
  auto ends = [&](const char* s) { return path.size() >= std::strlen(s) && path.ends_with(s); };
  if (ends(".css")) return "text/css";
  if (ends(".js")) return "application/javascript";
  if (ends(".woff2")) return "font/woff2";
  if (ends(".woff")) return "font/woff";
  if (ends(".ttf")) return "font/ttf";
  return "application/octet-stream";
}

// Serves /katex/<file> from assets/katex. A path with an empty, "." or ".." segment, an escape or a backslash is
// refused, so no request reaches outside the folder.
ui::webkit::SchemeResponse serve_katex(const ui::webkit::SchemeRequest& r) {
  const std::string prefix = "/katex/";
  ui::webkit::SchemeResponse missing{404, {{"Content-Type", "text/plain"}, {"Access-Control-Allow-Origin", "*"}}, ""};
  if (!r.path.starts_with(prefix)) return missing;
  std::string rest = r.path.substr(prefix.size());
  if (rest.find_first_of("%\\") != std::string::npos) return missing;
  std::filesystem::path rel;
  std::stringstream parts(rest);
  for (std::string seg; std::getline(parts, seg, '/');) {
    if (seg.empty() || seg == "." || seg == "..") return missing;
    rel /= seg;
  }
  if (rel.empty()) return missing;
  std::ifstream in(program_dir() / "assets" / "katex" / rel, std::ios::binary);
  if (!in) return missing;
  std::ostringstream body;
  body << in.rdbuf();
  return {200, {{"Content-Type", content_type(rest)}, {"Access-Control-Allow-Origin", "*"}}, body.str()};
}

}  // namespace

int main(int argc, char** argv) {
  bool automation = false;
  for (int i = 1; i < argc; ++i) automation = automation || std::strcmp(argv[i], "--automation") == 0;

  ui::webkit::WindowOptions opts;
  opts.title = "Zelk player fixture";
  opts.width = 1280;
  opts.height = 800;
  opts.automation = automation;
  opts.head = player::katex_head("zelkkatex://localhost/") + kStyle;
  opts.schemes.push_back({"zelkkatex", serve_katex});

  ui::webkit::Window win(std::move(opts));
  win.mount(ui::component(LessonProps{}));
  return win.run();
}
