// curriculum_bench: the curriculum editor on the headless DOM with a graph of 1,000 nodes and 2,000 edges: the
// first render of both lists, a keystroke in the node form, and a reload of the node list in which one node
// changed (render plus diff).
// Prints "figure <name> <value> <unit>" lines.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/views/curriculum/editor_actions.hpp"
#include "app/views/curriculum/editor_state.hpp"
#include "app/views/curriculum/editor_view.hpp"
#include "ui/test_dom.hpp"

namespace {

using namespace app::curriculum;
using app::LoadState;
using Clock = std::chrono::steady_clock;

// The editor over lists held in memory (`contents` is what loading the selected graph gives), with its state
// copied out.
struct ProbeProps {
  // Each render overwrites the Editor held here, so code outside the component gets at the live
  // state and list handles; it stays empty until the first render.
  std::shared_ptr<std::optional<Editor>> out;
  std::shared_ptr<GraphContents> contents;
  // The shared pointers compare by address, so replacing what `contents` points to leaves the
  // props equal; the lists must be loaded again to show it.
  bool operator==(const ProbeProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto state = s.use_signal([] { return std::make_shared<const EditorState>(); }).peek();
    auto graphs = s.use_resource(0, [](int) -> ui::Task<LoadState<CurriculumGraph>> {
      co_return LoadState<CurriculumGraph>::loaded({CurriculumGraph{"g1", "Phân số", "math"}});
    });
    auto lessons = s.use_resource(0, [](int) -> ui::Task<LoadState<LessonSummary>> {
      co_return LoadState<LessonSummary>::loaded({});
    });
    // The selected graph is the resource's key, so setting that signal starts a load. The task
    // ignores the key's value and hands over whatever `contents` holds by then.
    auto lists = s.use_resource(state->selected_graph.read(),
                                [data = contents](const std::optional<std::string>&) -> ui::Task<GraphContents> {
                                  co_return *data;
                                });
    *out = Editor{state, EditorLists{graphs, lessons, lists}, s.spawner()};
    return editor_view(s, **out);
  }
};

struct Bench {
  ui::TestDom dom;
  std::shared_ptr<std::optional<Editor>> editor = std::make_shared<std::optional<Editor>>();
  std::shared_ptr<GraphContents> contents = std::make_shared<GraphContents>();
  Bench() {
    dom.mount(ProbeProps{editor, contents});
    dom.flush();
  }
  // Valid only after a render has filled the optional, which the constructor's mount and flush see
  // to; the third dereference applies to the Editor itself.
  const EditorState& state() const { return ***editor; }
};

// Takes a copy because nth_element reorders it. `v` must not be empty; 21 samples give index 10,
// with ten on either side.
double median(std::vector<double> v) {
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Median microseconds of `rounds` runs of `step` followed by the DOM's flush.
double median_us(ui::TestDom& dom, int rounds, const std::function<void(int)>& step) {
  std::vector<double> samples;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    step(r);
    // The flush lies inside the timed span, so the rendering that the step leaves pending is
    // counted with it.
    dom.flush();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
  }
  return median(std::move(samples));
}

// The default `changed` of -1 matches no index, so no title gets the mark.
std::vector<CurriculumNode> nodes(int count, int changed = -1, const std::string& mark = "") {
  std::vector<CurriculumNode> out;
  for (int i = 0; i < count; ++i) {
    std::string id = "node-" + std::to_string(i);
    out.push_back({id, "Khái niệm số " + std::to_string(i) + (i == changed ? mark : ""), "fractions", "g1",
                   "beginner", {"lớp 4"}, i % 2 ? std::optional<std::string>("lesson-" + std::to_string(i)) : std::nullopt});
  }
  return out;
}

std::vector<CurriculumEdge> edges(int count, int nodes) {
  std::vector<CurriculumEdge> out;
  for (int i = 0; i < count; ++i) {
    // Both ends stay below `nodes`: with 1,000 nodes, edge 3 runs from node-3 to node-22, and edge
    // 500 from node-500 to node-501.
    std::string from = "node-" + std::to_string(i % nodes), to = "node-" + std::to_string((i * 7 + 1) % nodes);
    out.push_back({"edge_" + from + "_" + to, "g1", from, to, "prerequisite"});
  }
  return out;
}

}  // namespace

int main() {
  constexpr int kNodes = 1000, kEdges = 2000;

  std::vector<double> first;
  for (int r = 0; r < 21; ++r) {
    // A new editor each round keeps every sample a first render; mounting it and building the
    // lists stay outside the timing.
    Bench b;
    *b.contents = {LoadState<CurriculumNode>::loaded(nodes(kNodes)),
                   LoadState<CurriculumEdge>::loaded(edges(kEdges, kNodes))};
    auto t0 = Clock::now();
    b.state().selected_graph.set("g1");
    b.dom.flush();
    first.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  std::printf("figure curriculum_lists_1000_nodes_2000_edges_first_render_median %.2f ms\n", median(first));

  Bench b;
  *b.contents = {LoadState<CurriculumNode>::loaded(nodes(kNodes)),
                 LoadState<CurriculumEdge>::loaded(edges(kEdges, kNodes))};
  b.state().selected_graph.set("g1");
  b.dom.flush();
  // One `li` per node and edge makes 3,000; any other count stops the run before an incomplete
  // editor is timed.
  if (b.dom.count("li") != kNodes + kEdges) {
    std::fprintf(stderr, "the lists did not load\n");
    return 1;
  }
  // The form opens outside the timed steps, but no flush follows here, so work still pending falls
  // into the first of 201 samples, which hardly moves the median.
  b.dom.runtime().batch([&] { new_node_form(**b.editor); });
  std::string typed;
  const double keystroke = median_us(b.dom, 201, [&](int r) {
    // The title grows by a letter a round ("a", "ab", and so on), so every write is a real change.
    typed += static_cast<char>('a' + r % 26);
    b.state().node_form.title.set(typed);
  });
  std::printf("figure curriculum_node_form_keystroke_with_1000_rows_median %.1f us\n", keystroke);

  const double reload = median_us(b.dom, 51, [&](int r) {
    // Building the new list is part of the timed step. Round 1 gives node-1 the mark " *1" and
    // node-0 its plain title back.
    b.contents->nodes = LoadState<CurriculumNode>::loaded(nodes(kNodes, r % kNodes, " *" + std::to_string(r)));
    (*b.editor)->lists.contents.reload();
  });
  std::printf("figure curriculum_node_list_reload_one_changed_of_1000_median %.2f ms\n", reload / 1000);
  return 0;
}
