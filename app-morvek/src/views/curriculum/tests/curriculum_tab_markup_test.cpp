// The tab's exact markup in the states that together show every element and style it draws: the notice without
// configuration, the first frame, a selected graph with its rows and forms, failed loads, and empty lists.

#include "app/views/curriculum/curriculum_tab.hpp"

#include "app/views/curriculum/editor_actions.hpp"
#include "editor_fixture.hpp"
#include "testing/golden.hpp"

namespace app::curriculum {
namespace {

using testing::edge_doc;
using testing::EditorFixture;
using testing::Fault;
using testing::graph_doc;
using testing::node_doc;
using testing::RecordedRequest;
namespace json = engine::json;

TEST(CurriculumTab, MarkupWithoutConfiguration) {
  testing::EnvGuard cleared;
  ui::TestDom dom;
  dom.mount(CurriculumTabProps{});
  EXPECT_GOLDEN(dom.html(), ZELK_GOLDEN_DIR "/curriculum_tab_not_configured.html");
}

TEST(CurriculumTab, MarkupOfTheFirstFrame) {
  EditorFixture f;
  f.dom.mount(CurriculumTabProps{});
  EXPECT_GOLDEN(f.dom.html(), ZELK_GOLDEN_DIR "/curriculum_tab_loading.html");
}

// g1 (nodes a, attached to a lesson, and b; edge a→b) selected, g2 beside it, one lesson.
void open_g1(EditorFixture& f) {
  f.fake.put("CurriculumGraphs", graph_doc("g1", "Phân số"));
  f.fake.put("CurriculumGraphs", graph_doc("g2", "Hình học"));
  auto with_lesson = node_doc("a", "g1", "Khái niệm", {"x", "y"});
  (*with_lesson.as_object())["lesson_id"] = json::Value(json::Object{{"$id", "l1"}});
  f.fake.put("CurriculumNodes", std::move(with_lesson));
  f.fake.put("CurriculumNodes", node_doc("b", "g1", "So sánh"));
  f.fake.put("CurriculumEdges", edge_doc("a", "b", "g1", "recommended"));
  f.fake.put("Lessons", json::Value(json::Object{{"$id", "l1"}, {"title", "Bài 1"}}));
  f.mount();
  f.dom.change("#curriculum-graph-select", "g1");
  f.settle();
}

TEST(CurriculumTab, MarkupWithAGraphSelected) {
  EditorFixture f;
  open_g1(f);
  // The forms open on records, a deletion waits, and a new edge was refused for its missing end.
  f.act([](const Editor& e) {
    e->status.set(EditorStatus::info("Đã lưu edge."));
    request_delete(e, "node", "a");
    edit_graph_form(e);
    edit_node_form(e, e->nodes.state.peek().items.at(0));
    new_edge_form(e);
    e->edge_form_from.set("a");
    submit_edge_form(e);
  });
  EXPECT_GOLDEN(f.dom.html(), ZELK_GOLDEN_DIR "/curriculum_tab_selected_edit.html");
  // The forms open for new records, the edge form on a stored edge; a save runs.
  f.act([](const Editor& e) {
    cancel_delete(e);
    new_graph_form(e);
    new_node_form(e);
    edit_edge_form(e, e->edges.state.peek().items.at(0));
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
