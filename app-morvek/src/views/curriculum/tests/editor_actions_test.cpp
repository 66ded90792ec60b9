#include "app/views/curriculum/editor_actions.hpp"

#include "editor_fixture.hpp"

namespace app::curriculum {
namespace {

using namespace testing;  // the fixture, its seeds and the fake

using Strings = std::vector<std::string>;

TEST(CurriculumTags, SplitAtCommasTrimmedWithoutEmptyPieces) {
  struct Row {
    const char* text;
    Strings tags;
  };
  const Row rows[] = {
      {" a, b,,c , ", {"a", "b", "c"}},
      {"   ", {}},
      {"", {}},
      {",,", {}},
      {"a,a", {"a", "a"}},
      {"\u00a0phân số\u3000, hình", {"phân số", "hình"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(split_tags(row.text), row.tags);
  }
  EXPECT_EQ(join_tags({"x", "y"}), "x, y");
  EXPECT_EQ(join_tags({}), "");
}

// The node form shows a node's tags joined with ", "; while that text is left alone the node keeps its tags as
// the server had them, so a tag holding a comma is not cut in two by the save.
TEST(CurriculumTags, ATagHoldingACommaSurvivesAnEditAndSave) {
  struct Row {
    const char* name;
    std::optional<std::string> typed;  // the tags text typed over the loaded one
    std::string sent_tags;
  };
  const Row rows[] = {
      {"tags left alone", std::nullopt, R"(["3, 4 tuổi"," lớp 1","toán"])"},
      {"tags typed over", std::string("3, 4 tuổi, lớp 1, toán"), R"(["3","4 tuổi","lớp 1","toán"])"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EditorFixture f;
    f.fake.put("CurriculumGraphs", graph_doc("g1", "Phân số"));
    f.fake.put("CurriculumNodes", node_doc("a", "g1", "Khái niệm", {"3, 4 tuổi", " lớp 1", "toán"}));
    f.open("g1");
    f.act([](const Editor& e) { edit_node_form(e, e.contents().nodes.items.at(0)); });
    EXPECT_EQ(f.state().node_form.tags.peek(), "3, 4 tuổi,  lớp 1, toán");
    if (row.typed) f.act([&](const Editor& e) { e->node_form.tags.set(*row.typed); });
    f.act(submit_node_form);
    f.settle();
    ASSERT_FALSE(f.fake.requests().empty());
    auto body = json::parse(f.fake.requests()[0].body);
    ASSERT_TRUE(body);
    EXPECT_EQ(json::write(*body->find("data")->find("tags")), row.sent_tags);
  }
}

// What a graph picked with forms open leaves of them: nothing typed for one graph can be saved into another.
TEST(CurriculumSelection, PickingAnotherGraphClosesTheOpenForms) {
  struct Row {
    const char* name;
    const char* pick;
    FormMode node_form, edge_form;
    std::optional<std::string> selected;
    LoadState<CurriculumNode>::Kind nodes;
  };
  using K = LoadState<CurriculumNode>::Kind;
  const Row rows[] = {
      {"another graph", "g2", FormMode::Closed, FormMode::Closed, "g2", K::Loaded},
      {"the placeholder", "", FormMode::Closed, FormMode::Closed, std::nullopt, K::Idle},
      {"the same graph again", "g1", FormMode::Create, FormMode::Edit, "g1", K::Loaded},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EditorFixture f;
    f.open_small_graph();
    f.act([](const Editor& e) {
      edit_graph_form(e);
      new_node_form(e);
      edit_edge_form(e, e.contents().edges.items.at(0));
      request_delete(e, "node", "a");
      e->status.set(EditorStatus::info("Đã lưu edge."));
    });
    ASSERT_EQ(f.state().graph_form.mode.peek(), FormMode::Edit);
    f.act([&](const Editor& e) { select_graph(e, row.pick); });
    f.settle();
    EXPECT_EQ(f.state().graph_form.mode.peek(), FormMode::Closed);
    EXPECT_EQ(f.state().node_form.mode.peek(), row.node_form);
    EXPECT_EQ(f.state().edge_form.mode.peek(), row.edge_form);
    EXPECT_EQ(f.state().selected_graph.peek(), row.selected);
    EXPECT_EQ(f.nodes().kind, row.nodes);
    // The pending deletion and the status are the user's to close.
    EXPECT_EQ(f.state().pending_delete.peek(), (PendingDelete{"node", "a"}));
    EXPECT_EQ(f.state().status.peek(), EditorStatus::info("Đã lưu edge."));
  }
}

TEST(CurriculumForms, OpeningFillsTheFields) {
  EditorFixture f;
  f.open_small_graph();
  const EditorState& e = f.state();
  f.act([](const Editor& ed) {
    edit_node_form(ed, CurriculumNode{"a", "Khái niệm", "fractions", "g1", "expert", {"x", "y"}, "l1"});
  });
  EXPECT_EQ(e.node_form.mode.peek(), FormMode::Edit);
  EXPECT_EQ(e.node_form.difficulty.peek(), "expert");  // as stored, even outside the three levels
  EXPECT_EQ(e.node_form.tags.peek(), "x, y");
  EXPECT_EQ(e.node_form.lesson_id.peek(), "l1");
  // "+ Node" after an edit starts from the defaults.
  f.act(new_node_form);
  EXPECT_EQ(e.node_form.mode.peek(), FormMode::Create);
  EXPECT_EQ(e.node_form.difficulty.peek(), "beginner");
  EXPECT_EQ(e.node_form.lesson_id.peek(), "");
  EXPECT_EQ(e.node_form.tags.peek(), "");
  EXPECT_FALSE(e.node_form.loaded_tags.peek());

  f.act([](const Editor& ed) { edit_edge_form(ed, CurriculumEdge{"edge_a_b", "g1", "a", "b", "related"}); });
  EXPECT_EQ(e.edge_form.edit_id.peek(), std::optional<std::string>("edge_a_b"));
  f.act(new_edge_form);
  EXPECT_EQ(e.edge_form.relation.peek(), "prerequisite");
  EXPECT_FALSE(e.edge_form.edit_id.peek());
  EXPECT_EQ(e.edge_form.from.peek(), "");

  f.act(edit_graph_form);
  EXPECT_EQ(e.graph_form.mode.peek(), FormMode::Edit);
  EXPECT_EQ(e.graph_form.title.peek(), "Phân số");
  EXPECT_EQ(e.graph_form.domain.peek(), "math");
  f.act(close_graph_form);
  EXPECT_EQ(e.graph_form.title.peek(), "Phân số");  // closing keeps the texts
}

// Handlers that lack what they need change nothing.
TEST(CurriculumForms, HandlersWithoutWhatTheyNeedChangeNothing) {
  struct Row {
    const char* name;
    std::function<void(EditorFixture&)> setup;
    void (*handler)(const Editor&);
  };
  // The graph list loaded again, its answer held back (`stall`) or failing.
  auto reload_graphs = [](bool stall) {
    return [stall](EditorFixture& f) {
      f.fake.fault = [stall](const RecordedRequest& r) -> std::optional<Fault> {
        if (r.method != "GET" || !r.path.ends_with("CurriculumGraphs/documents")) return std::nullopt;
        return stall ? Fault{std::nullopt, std::nullopt, true} : Fault{500, std::string("x"), false};
      };
      f.editor().lists.graphs.reload();
      if (stall) f.pump([&] { return !f.fake.requests().empty(); });
      else f.settle();
    };
  };
  auto select = [](std::optional<std::string> graph) {
    return [graph](EditorFixture& f) {
      f.act([&](const Editor& e) { e->selected_graph.set(graph); });
      f.settle();
    };
  };
  const Row rows[] = {
      {"Sửa while the graph list loads", reload_graphs(true), edit_graph_form},
      {"Sửa while the graph list failed", reload_graphs(false), edit_graph_form},
      {"Sửa for a graph the list no longer holds", select("gone"), edit_graph_form},
      {"Lưu node without a graph", select(std::nullopt), submit_node_form},
      {"Lưu edge without a graph", select(std::nullopt), submit_edge_form},
      {"Xóa… without a graph", select(std::nullopt), request_delete_graph},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EditorFixture f;
    f.open_small_graph();
    row.setup(f);
    f.fake.clear_requests();
    f.act(row.handler);
    f.pump([&] { return !f.state().busy.peek(); });
    EXPECT_EQ(f.state().graph_form.mode.peek(), FormMode::Closed);
    EXPECT_FALSE(f.state().pending_delete.peek());
    EXPECT_FALSE(f.state().status.peek());
    EXPECT_TRUE(f.fake.requests().empty());
  }
}

// A new edge with an end left on "— chọn —" is refused by "Lưu edge" before anything is sent, with a line under
// the form that stays while an end is missing; with both ends chosen it is saved.
TEST(CurriculumForms, AnEdgeWithAnEndNotChosenIsRefusedBeforeSending) {
  const char* const kLine = "Chọn cả From node và To node trước khi lưu edge.";
  struct Row {
    const char* from;
    const char* to;
  } rows[] = {{"", ""}, {"b", ""}, {"", "a"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.from) + " → " + row.to);
    EditorFixture f;
    f.open_small_graph();
    f.act([&](const Editor& e) {
      new_edge_form(e);
      e->edge_form.from.set(row.from);
      e->edge_form.to.set(row.to);
    });
    f.fake.clear_requests();
    f.act(submit_edge_form);
    EXPECT_FALSE(f.state().busy.peek());
    f.settle();
    EXPECT_EQ(f.requests(), Strings{});
    EXPECT_EQ(f.state().status.peek(), std::nullopt);
    EXPECT_EQ(f.state().edge_form.mode.peek(), FormMode::Create);
    EXPECT_NE(f.dom.html().find(kLine), std::string::npos);
    // The line stays while an end is missing, and goes once both are chosen.
    f.act([](const Editor& e) { e->edge_form.from.set("b"); });
    EXPECT_EQ(f.dom.html().find(kLine) != std::string::npos, std::string_view(row.to).empty());
    f.act([](const Editor& e) { e->edge_form.to.set("a"); });
    EXPECT_EQ(f.dom.html().find(kLine), std::string::npos);
    f.act(submit_edge_form);
    f.settle();
    EXPECT_EQ(f.state().status.peek(), EditorStatus::info("Đã lưu edge."));
    ASSERT_FALSE(f.requests().empty());
    EXPECT_TRUE(f.requests()[0].starts_with("POST CurriculumEdges/documents")) << f.requests()[0];
    // A new form starts without the line.
    f.act([](const Editor& e) { new_edge_form(e); });
    EXPECT_EQ(f.dom.html().find(kLine), std::string::npos);
  }
}

TEST(CurriculumDeletes, ANewRequestReplacesThePendingOneAndCancelDeletesNothing) {
  EditorFixture f;
  f.open_small_graph();
  f.act(request_delete_graph);
  EXPECT_EQ(f.state().pending_delete.peek(), (PendingDelete{"graph", "g1"}));
  f.act([](const Editor& e) { request_delete(e, "edge", "edge_a_b"); });
  EXPECT_EQ(f.state().pending_delete.peek(), (PendingDelete{"edge", "edge_a_b"}));
  f.fake.clear_requests();
  f.act(cancel_delete);
  f.settle();
  EXPECT_FALSE(f.state().pending_delete.peek());
  EXPECT_TRUE(f.fake.requests().empty());
}

}  // namespace
}  // namespace app::curriculum
