// The tab's exact markup in the states that together show every element and style it draws: the notice without
// configuration, the first frame, a selected graph with its rows and forms, failed loads, and empty lists.

#include "app/views/curriculum/curriculum_tab.hpp"

#include "app/views/curriculum/editor_actions.hpp"
#include "editor_fixture.hpp"
#include "testing/golden.hpp"

namespace app::curriculum {
namespace {

using namespace testing;  // the fixture, its seeds and the fake

TEST(CurriculumTab, MarkupWithoutConfiguration) {
  EnvGuard cleared;
  ui::TestDom dom;
  dom.mount(CurriculumTabProps{});
  EXPECT_GOLDEN(dom.html(), ZELK_GOLDEN_DIR "/curriculum_tab_not_configured.html");
}

TEST(CurriculumTab, MarkupOfTheFirstFrame) {
  EditorFixture f;
  f.dom.mount(CurriculumTabProps{});
  EXPECT_GOLDEN(f.dom.html(), ZELK_GOLDEN_DIR "/curriculum_tab_loading.html");
}

TEST(CurriculumTab, MarkupWithAGraphSelected) {
  EditorFixture f;
  f.open_small_graph();
  // The forms open on records, a deletion waits, and a new edge was refused for its missing end.
  f.act([](const Editor& e) {
    e->status.set(EditorStatus::info("Đã lưu edge."));
    request_delete(e, "node", "a");
    edit_graph_form(e);
    edit_node_form(e, e.contents().nodes.items.at(0));
    new_edge_form(e);
    e->edge_form.from.set("a");
    submit_edge_form(e);
  });
  EXPECT_GOLDEN(f.dom.html(), ZELK_GOLDEN_DIR "/curriculum_tab_selected_edit.html");
  // The forms open for new records, the edge form on a stored edge; a save runs.
  f.act([](const Editor& e) {
    cancel_delete(e);
    new_graph_form(e);
    new_node_form(e);
    edit_edge_form(e, e.contents().edges.items.at(0));
    e->busy.set(true);
  });
  EXPECT_GOLDEN(f.dom.html(), ZELK_GOLDEN_DIR "/curriculum_tab_selected_create.html");
}

TEST(CurriculumTab, MarkupWhenTheLoadsFail) {
  EditorFixture f;
  f.fake.fault = [](const RecordedRequest& r) -> std::optional<Fault> {
    if (r.method != "GET") return std::nullopt;
    return Fault{500, std::string("boom"), false};
  };
  f.mount();
  f.act([](const Editor& e) { select_graph(e, "g1"); });
  f.settle();
  // A graph save its checks refuse reports in red.
  f.act([](const Editor& e) {
    new_graph_form(e);
    submit_graph_form(e);
    new_node_form(e);
    new_edge_form(e);
  });
  f.settle();
  EXPECT_GOLDEN(f.dom.html(), ZELK_GOLDEN_DIR "/curriculum_tab_failed.html");
}

TEST(CurriculumTab, MarkupOfEmptyLists) {
  {
    EditorFixture f;
    f.mount();
    EXPECT_GOLDEN(f.dom.html(), ZELK_GOLDEN_DIR "/curriculum_tab_no_graphs.html");
  }
  EditorFixture f;
  f.fake.put("CurriculumGraphs", graph_doc("g1", "Phân số"));
  f.mount();
  f.dom.change("#curriculum-graph-select", "g1");
  f.settle();
  f.act(new_edge_form);
  EXPECT_GOLDEN(f.dom.html(), ZELK_GOLDEN_DIR "/curriculum_tab_empty_graph.html");
}

}  // namespace
}  // namespace app::curriculum
