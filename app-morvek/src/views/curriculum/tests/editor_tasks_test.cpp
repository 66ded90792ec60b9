/*
 * Runs the curriculum editor's load, save and delete tasks against a fake Appwrite server and
 * checks the requests sent, the status box, the forms and the loaded lists. The fake is seeded and
 * the editor mounted on it; an action started through act then runs in the background until settle
 * lets its answers arrive. What a test reads between those two calls is the state of a task still
 * under way, such as busy. A fault function on the fake decides per request whether the answer is
 * spoiled, held back or left alone, so it has to be set before the action it is meant for. The
 * table tests build a new fixture for each row, so no record, form or request carries over.
 */
#include "app/views/curriculum/editor_tasks.hpp"

#include <algorithm>

#include "app/views/curriculum/editor_actions.hpp"
#include "editor_fixture.hpp"

namespace app::curriculum {
namespace {

using namespace testing;  // the fixture, its seeds and the fake

using Strings = std::vector<std::string>;

// Collects the ids in list order, so comparing the result checks the order too. It reads the items
// without looking at the list's kind; where it matters whether a list is loaded or failed, the
// kind needs its own check.
template <class T>
Strings ids_of(const LoadState<T>& list) {
  Strings ids;
  for (const auto& record : list.items) ids.push_back(record.id);
  return ids;
}

// A graph g1 with nodes a, b, c and the edges a→b and b→c (b named by a whole related document), a second graph
// g2 with node x, and one lesson.
void seed(FakeAppwrite& fake) {
  // The two graphs keep their nodes apart: x belongs to g2, so it has to survive whatever is
  // deleted in g1. The delete tests rely on this to show that a graph takes only its own nodes
  // with it.
  fake.put("CurriculumGraphs", graph_doc("g1", "Phân số"));
  fake.put("CurriculumGraphs", graph_doc("g2", "Hình học"));
  fake.put("CurriculumNodes", node_doc("a", "g1", "Khái niệm"));
  fake.put("CurriculumNodes", node_doc("b", "g1", "So sánh"));
  fake.put("CurriculumNodes", node_doc("c", "g1", "Cộng"));
  fake.put("CurriculumNodes", node_doc("x", "g2", "Tam giác"));
  fake.put("CurriculumEdges", edge_doc("a", "b", "g1"));
  // Overwrites the plain from_node with an object holding an $id. The edge must still count as
  // starting at b: deleting node b is expected to remove edge_b_c as well as edge_a_b, which works
  // only if the id is read out of the nested document.
  auto b_c = edge_doc("b", "c", "g1");
  (*b_c.as_object())["from_node"] = json::Value(json::Object{{"$id", "b"}, {"title", "So sánh"}});
  fake.put("CurriculumEdges", std::move(b_c));
  fake.put("Lessons", json::Value(json::Object{{"$id", "l1"}, {"title", "Bài 1"}, {"domain", "math"}}));
}

// Mounts on the seeded fake with g1 selected and its lists loaded; the requests so far are forgotten.
void open_g1(EditorFixture& f) {
  // Seeding has to come before opening, because the lists are fetched while the editor opens and
  // would otherwise come back without these records.
  seed(f.fake);
  f.open("g1");
}

// The graph list and the lesson list are loaded independently. Each row fails at most one of them
// and expects the other to arrive complete, so an error in one must not empty the other or mark it
// failed.
TEST(CurriculumLoads, GraphsAndLessonsLoadAndFailApart) {
  struct Row {
    const char* name;
    const char* failing;  // the collection whose listing answers 500, or nullptr
    LoadState<CurriculumGraph>::Kind graphs;
    LoadState<LessonSummary>::Kind lessons;
  };
  using G = LoadState<CurriculumGraph>::Kind;
  using L = LoadState<LessonSummary>::Kind;
  const Row rows[] = {
      {"both load", nullptr, G::Loaded, L::Loaded},
      {"graphs fail", "CurriculumGraphs", G::Failed, L::Loaded},
      {"lessons fail", "Lessons", G::Loaded, L::Failed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EditorFixture f;
    seed(f.fake);
    // The graph list is still expected to be Loaded with g1 and g2, so one record that cannot be
    // read costs that record, not the whole list.
    f.fake.put("CurriculumGraphs", json::Value(json::Object{{"$id", "untitled"}}));  // does not parse: left out
    // The nullptr test comes first because a null pointer must not reach the string search.
    // Returning nullopt lets the fake answer normally. The status and body given here reappear in
    // the expected error: 500 and boom become "Appwrite HTTP 500: boom".
    f.fake.fault = [&](const RecordedRequest& r) -> std::optional<Fault> {
      if (row.failing == nullptr || r.path.find(row.failing) == std::string::npos) return std::nullopt;
      return Fault{500, std::string("boom"), false};
    };
    f.mount();
    const auto& graphs = f.graphs();
    const auto& lessons = f.lessons();
    EXPECT_EQ(graphs.kind, row.graphs);
    EXPECT_EQ(lessons.kind, row.lessons);
    if (row.graphs == G::Loaded) EXPECT_EQ(ids_of(graphs), (Strings{"g1", "g2"}));
    else EXPECT_EQ(graphs.error, "Appwrite HTTP 500: boom");
    // Compares whole records, not just ids, so the title and domain of the lesson are checked
    // along with its id.
    if (row.lessons == L::Loaded) EXPECT_EQ(lessons.items, (std::vector<LessonSummary>{{"l1", "Bài 1", "math"}}));
    else EXPECT_EQ(lessons.error, "Appwrite HTTP 500: boom");
  }
}

TEST(CurriculumLoads, WithoutConfigurationEveryListFailsAndNothingIsSent) {
  EditorFixture f;
  EnvGuard cleared;  // the variables go after the tab has shown the editor
  f.mount();
  // Selecting a graph is what starts the node and edge loads, so this step is needed for those two
  // lists to fail as well. The graph list has itself failed by then, which shows that a selection
  // does not depend on finding g1 in it.
  f.act([](const Editor& e) { select_graph(e, "g1"); });
  f.settle();
  const std::string text = "thiếu biến môi trường APPWRITE_ENDPOINT";
  EXPECT_EQ(f.graphs(), LoadState<CurriculumGraph>::failed(text));
  EXPECT_EQ(f.lessons(), LoadState<LessonSummary>::failed(text));
  EXPECT_EQ(f.nodes(), LoadState<CurriculumNode>::failed(text));
  EXPECT_EQ(f.edges(), LoadState<CurriculumEdge>::failed(text));
  // The missing variable is found before any request goes out, so the failures above come from the
  // client and not from the fake.
  EXPECT_TRUE(f.fake.requests().empty());
}

// A save the checks refuse sends nothing, clears busy, reports the first failed check and keeps its form open.
TEST(CurriculumSaves, ChecksRunInOrderAndSendNothing) {
  // Several rows break two rules at once, which fixes the order of the checks through the one
  // message expected. A graph reports its id before its title and its title before its domain; a
  // node its difficulty before its topic and its topic before its title; an edge a link to itself
  // before a bad relation.
  struct Row {
    const char* name;
    std::function<void(const EditorState&)> fill;  // opens a form and types into it
    void (*submit)(const Editor&);
    std::string status;
  };
  // The returned function captures by copy because it runs long after the helper's parameters are
  // gone. It writes the form fields directly, so a row can hold text in any state the submit has
  // to cope with.
  auto graph_create = [](std::string id, std::string title, std::string domain) {
    return [=](const EditorState& e) {
      e.graph_form.mode.set(FormMode::Create);
      e.graph_form.id.set(id);
      e.graph_form.title.set(title);
      e.graph_form.domain.set(domain);
    };
  };
  auto node_create = [](std::string id, std::string difficulty, std::string topic, std::string title) {
    return [=](const EditorState& e) {
      e.node_form.mode.set(FormMode::Create);
      e.node_form.id.set(id);
      e.node_form.difficulty.set(difficulty);
      e.node_form.topic.set(topic);
      e.node_form.title.set(title);
    };
  };
  // The edit id is passed separately from the two ends, so a row can put the form in Edit mode
  // without one and expect the missing id to be reported.
  auto edge_form = [](FormMode mode, std::string from, std::string to, std::string relation,
                      std::optional<std::string> edit_id) {
    return [=](const EditorState& e) {
      e.edge_form.mode.set(mode);
      e.edge_form.from.set(from);
      e.edge_form.to.set(to);
      e.edge_form.relation.set(relation);
      e.edge_form.edit_id.set(edit_id);
    };
  };
  // An edge's id is built from its ends: a to b gives edge_a_b, which the seed already holds. The
  // duplicate row is therefore refused whatever relation it carries. The rows with a closed form
  // fill in nothing and expect the submit itself to report that no form is open.
  const Row rows[] = {
      {"graph id with a capital, before the blank title", graph_create("Bad", " ", ""), submit_graph_form,
       "id chỉ gồm a-z, 0-9, '.', '_', '-'"},
      {"graph id with a blank", graph_create("a b", "T", "D"), submit_graph_form, "id chỉ gồm a-z, 0-9, '.', '_', '-'"},
      {"graph id empty", graph_create("", "T", "D"), submit_graph_form, "id không được trống"},
      {"graph title of blanks, before the empty domain", graph_create("g3", "   ", ""), submit_graph_form,
       "title không được trống"},
      {"graph edit with a blank domain",
       [](const EditorState& e) {
         e.graph_form.mode.set(FormMode::Edit);
         e.graph_form.id.set("g1");
         e.graph_form.title.set("T");
         e.graph_form.domain.set(" ");
       },
       submit_graph_form, "domain không được trống"},
      {"graph form closed", [](const EditorState&) {}, submit_graph_form, "form ẩn"},
      {"node difficulty with a capital, before the blank topic", node_create("n9", "Beginner", " ", "T"),
       submit_node_form, "difficulty không hợp lệ: Beginner"},
      {"node topic and title blank", node_create("n9", "beginner", " ", ""), submit_node_form,
       "topic không được trống"},
      {"node title blank", node_create("n9", "advanced", "P", "\t"), submit_node_form, "title không được trống"},
      {"node id with an accent", node_create("nút", "beginner", "P", "T"), submit_node_form,
       "id chỉ gồm a-z, 0-9, '.', '_', '-'"},
      {"node edit with an unknown difficulty",
       [](const EditorState& e) {
         // The id here has capitals and a blank, which the create check would refuse, yet the row
         // expects the difficulty message. In Edit mode the id names an existing record and is not
         // typed by the author.
         e.node_form.mode.set(FormMode::Edit);
         e.node_form.id.set("Not Checked");
         e.node_form.difficulty.set("expert");
       },
       submit_node_form, "difficulty không hợp lệ: expert"},
      {"edge from a node to itself, before the bad relation", edge_form(FormMode::Create, "a", "a", "x", std::nullopt),
       submit_edge_form, "edge không được nối một node với chính nó"},
      {"edge the list already holds", edge_form(FormMode::Create, "a", "b", "related", std::nullopt),
       submit_edge_form, "edge edge_a_b đã tồn tại"},
      {"edge create with a bad relation", edge_form(FormMode::Create, "c", "a", "Related", std::nullopt),
       submit_edge_form, "relation không hợp lệ: Related"},
      {"edge edit without an id", edge_form(FormMode::Edit, "a", "b", "related", std::nullopt), submit_edge_form,
       "thiếu edge id"},
      {"edge edit with a bad relation", edge_form(FormMode::Edit, "a", "b", "Related", "edge_a_b"), submit_edge_form,
       "relation không hợp lệ: Related"},
      {"edge form closed", [](const EditorState&) {}, submit_edge_form, "form ẩn"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EditorFixture f;
    open_g1(f);
    f.act([&](const Editor& e) { row.fill(*e); });
    // The modes are noted after the fill, since each row opens a different form or none. Comparing
    // them again after the save shows that a refusal neither closes the open form nor opens
    // another.
    const FormMode graph_mode = f.state().graph_form.mode.peek();
    const FormMode node_mode = f.state().node_form.mode.peek();
    const FormMode edge_mode = f.state().edge_form.mode.peek();
    f.act(row.submit);
    // Busy is already set when the submit returns, even for input that will be refused. The
    // refusal is reported from the task, so the status can be read only after settle.
    EXPECT_TRUE(f.state().busy.peek());
    f.settle();
    EXPECT_EQ(f.state().status.peek(), EditorStatus::error(row.status));
    EXPECT_EQ(f.requests(), Strings{});
    EXPECT_EQ(f.state().graph_form.mode.peek(), graph_mode);
    EXPECT_EQ(f.state().node_form.mode.peek(), node_mode);
    EXPECT_EQ(f.state().edge_form.mode.peek(), edge_mode);
  }
}

// A save that passes its checks sends exactly its attributes, reports, closes its form and reloads.
TEST(CurriculumSaves, SendTheirAttributesThenReportAndReload) {
  struct Row {
    const char* name;
    std::function<void(const EditorState&)> fill;
    void (*submit)(const Editor&);
    std::string sent;  // the first request of the save
    std::string status;
    Strings reloads;   // the requests after it
  };
  // Saving a node or an edge refetches the contents of the selected graph but not the graph list,
  // which such a save cannot change. The graph rows expect the graph list as well.
  const Strings contents = {"GET CurriculumNodes/documents?graph_id=g1", "GET CurriculumEdges/documents?graph_id=g1"};
  // The expected requests are compared as whole strings, so an extra or missing attribute fails
  // the row. Object keys are written in alphabetical order, data before documentId and difficulty
  // before graph_id, and a new row must follow that order too.
  const Row rows[] = {
      {"new graph with its title and domain trimmed",
       [](const EditorState& e) {
         // The blanks around the values are cut before sending: two spaces, the title and a space
         // become just the title, and a tab, math and a space become math. The reloads ask for the
         // contents of g3, not g1, because a created graph becomes the selected one.
         e.graph_form.mode.set(FormMode::Create);
         e.graph_form.id.set("g3");
         e.graph_form.title.set("  Đại số ");
         e.graph_form.domain.set("\tmath ");
       },
       submit_graph_form,
       R"(POST CurriculumGraphs/documents {"data":{"domain":"math","title":"Đại số"},"documentId":"g3"})",
       "Đã lưu graph g3.",
       {"GET CurriculumGraphs/documents", "GET CurriculumNodes/documents?graph_id=g3",
        "GET CurriculumEdges/documents?graph_id=g3"}},
      {"graph edit", [](const EditorState& e) {
         e.graph_form.mode.set(FormMode::Edit);
         e.graph_form.id.set("g1");
         e.graph_form.title.set("Phân số 2");
         e.graph_form.domain.set("math");
       },
       submit_graph_form, R"(PATCH CurriculumGraphs/documents/g1 {"data":{"domain":"math","title":"Phân số 2"}})",
       "Đã lưu graph g1.", {"GET CurriculumGraphs/documents", contents[0], contents[1]}},
      {"new node without a lesson: no lesson_id, the tags split and trimmed",
       [](const EditorState& e) {
         // The tag text splits at its commas into " a", " b", "", "c " and " ". Trimming leaves a,
         // b, an empty piece, c and another empty piece; the empty ones are dropped, so a, b and c
         // are sent.
         e.node_form.mode.set(FormMode::Create);
         e.node_form.id.set("d");
         e.node_form.topic.set(" fractions ");
         e.node_form.title.set("Trừ");
         e.node_form.difficulty.set("intermediate");
         e.node_form.tags.set(" a, b,,c , ");
       },
       submit_node_form,
       R"(POST CurriculumNodes/documents {"data":{"difficulty":"intermediate","graph_id":"g1","tags":["a","b","c"],"title":"Trừ","topic":"fractions"},"documentId":"d"})",
       "Đã lưu node d.", contents},
      {"new node with a lesson",
       [](const EditorState& e) {
         // Tags made only of blanks become an empty array and not one blank tag. Difficulty is
         // left untouched here, and the expected beginner shows the value a form starts with.
         e.node_form.mode.set(FormMode::Create);
         e.node_form.id.set("d");
         e.node_form.topic.set("P");
         e.node_form.title.set("T");
         e.node_form.tags.set("  ");
         e.node_form.lesson_id.set("l1");
       },
       submit_node_form,
       R"(POST CurriculumNodes/documents {"data":{"difficulty":"beginner","graph_id":"g1","lesson_id":"l1","tags":[],"title":"T","topic":"P"},"documentId":"d"})",
       "Đã lưu node d.", contents},
      {"node edit without a lesson sends lesson_id null and no graph_id",
       [](const EditorState& e) {
         // An update leaves alone any attribute it does not name, so leaving out lesson_id would
         // keep an old lesson attached. The explicit null clears it. On create there is nothing to
         // clear, and the attribute is simply omitted.
         e.node_form.mode.set(FormMode::Edit);
         e.node_form.id.set("a");
         e.node_form.topic.set("P");
         e.node_form.title.set("T");
       },
       submit_node_form,
       R"(PATCH CurriculumNodes/documents/a {"data":{"difficulty":"beginner","lesson_id":null,"tags":[],"title":"T","topic":"P"}})",
       "Đã lưu node a.", contents},
      {"new edge", [](const EditorState& e) {
         // The document id is derived from the ends in their direction, so c to a is stored as
         // edge_c_a. The same two nodes linked the other way would be a different record.
         e.edge_form.mode.set(FormMode::Create);
         e.edge_form.from.set("c");
         e.edge_form.to.set("a");
         e.edge_form.relation.set("recommended");
       },
       submit_edge_form,
       R"(POST CurriculumEdges/documents {"data":{"from_node":"c","graph_id":"g1","relation":"recommended","to_node":"a"},"documentId":"edge_c_a"})",
       "Đã lưu edge.", contents},
      {"edge edit sends the relation only", [](const EditorState& e) {
         // The ends are filled in but must not show up in the request. They are part of the edge's
         // id, so changing them on an existing record would leave the id naming other nodes.
         e.edge_form.mode.set(FormMode::Edit);
         e.edge_form.edit_id.set("edge_a_b");
         e.edge_form.from.set("a");
         e.edge_form.to.set("b");
         e.edge_form.relation.set("related");
       },
       submit_edge_form, R"(PATCH CurriculumEdges/documents/edge_a_b {"data":{"relation":"related"}})",
       "Đã lưu edge.", contents},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EditorFixture f;
    open_g1(f);
    f.act([&](const Editor& e) { row.fill(*e); });
    f.act(row.submit);
    f.settle();
    // The reloads run side by side, so only the save itself has its place.
    Strings sent = f.requests();
    // Stops the row here if nothing was sent, because taking the front of an empty list, or a
    // range starting after its first element, is undefined.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), row.sent);
    // The expected reloads are copied because the row is const and sorting works in place. Sorting
    // both sides keeps the check for a missing or repeated request while ignoring the order in
    // which they went out.
    Strings reloads(sent.begin() + 1, sent.end()), expected = row.reloads;
    std::sort(reloads.begin(), reloads.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(reloads, expected);
    EXPECT_EQ(f.state().status.peek(), EditorStatus::info(row.status));
    EXPECT_EQ(f.state().graph_form.mode.peek(), FormMode::Closed);
    EXPECT_EQ(f.state().node_form.mode.peek(), FormMode::Closed);
    EXPECT_EQ(f.state().edge_form.mode.peek(), FormMode::Closed);
  }
}

// The row buttons and "+ …" stay active while a save runs: a form the author opened on another record meanwhile,
// and what was typed there, stays when the save ends. A form still on the saved record closes.
TEST(CurriculumSaves, AFormOpenedOnAnotherRecordWhileASaveRunsStaysOpen) {
  // Stands in for the record a row button hands to the edit function. The save under test and the
  // form opened later are told apart by the id given here.
  auto node = [](const char* id, const char* title) {
    return CurriculumNode{id, title, "fractions", "g1", "beginner", {}, std::nullopt};
  };
  auto edge = [](const char* from, const char* to) {
    return CurriculumEdge{std::string("edge_") + from + "_" + to, "g1", from, to, "prerequisite"};
  };
  // Each row pairs a running save with a second form of the same type. The predicate checks the
  // mode together with a typed value, so a form that was closed, or reset and reopened, would not
  // pass.
  struct Row {
    const char* name;
    std::function<void(const Editor&)> save;     // opens a form, fills it and submits it
    std::function<void(const Editor&)> meanwhile;  // what the author does before the answer
    std::function<bool(const EditorState&)> still_shown;
  };
  const Row rows[] = {
      {"a new graph begun while a graph edit is saved",
       [](const Editor& e) {
         edit_graph_form(e);
         e->graph_form.title.set("Phân số 2");
         submit_graph_form(e);
       },
       [](const Editor& e) {
         new_graph_form(e);
         e->graph_form.id.set("g9");
       },
       [](const EditorState& s) { return s.graph_form.mode.peek() == FormMode::Create && s.graph_form.id.peek() == "g9"; }},
      {"another node opened and typed in while a node edit is saved",
       [&](const Editor& e) {
         edit_node_form(e, node("a", "Khái niệm"));
         submit_node_form(e);
       },
       [&](const Editor& e) {
         // Both the saved form and this one are in Edit mode, so the mode alone cannot tell that
         // the author has moved on. The decision rests on the id: the save was for a, and the form
         // now shows b.
         edit_node_form(e, node("b", "So sánh"));
         e->node_form.title.set("So sánh hai phân số");
       },
       [](const EditorState& s) {
         return s.node_form.mode.peek() == FormMode::Edit && s.node_form.id.peek() == "b" &&
                s.node_form.title.peek() == "So sánh hai phân số";
       }},
      {"a second new node begun while the first is created",
       [](const Editor& e) {
         new_node_form(e);
         e->node_form.id.set("d");
         e->node_form.topic.set("P");
         e->node_form.title.set("Trừ");
         submit_node_form(e);
       },
       [](const Editor& e) {
         // Here both forms are in Create mode, and again only the id separates them: d is being
         // saved while e has been typed. A rule that closed every Create form after a create would
         // lose the second node.
         new_node_form(e);
         e->node_form.id.set("e");
       },
       [](const EditorState& s) { return s.node_form.mode.peek() == FormMode::Create && s.node_form.id.peek() == "e"; }},
      {"another edge opened while an edge edit is saved",
       [&](const Editor& e) {
         edit_edge_form(e, edge("a", "b"));
         e->edge_form.relation.set("related");
         submit_edge_form(e);
       },
       [&](const Editor& e) {
         edit_edge_form(e, edge("b", "c"));
         e->edge_form.relation.set("recommended");
       },
       [](const EditorState& s) {
         return s.edge_form.mode.peek() == FormMode::Edit && s.edge_form.edit_id.peek() == "edge_b_c" &&
                s.edge_form.relation.peek() == "recommended";
       }},
      {"a second new edge begun while the first is created",
       [](const Editor& e) {
         new_edge_form(e);
         e->edge_form.from.set("c");
         e->edge_form.to.set("a");
         submit_edge_form(e);
       },
       [](const Editor& e) {
         new_edge_form(e);
         // The second edge uses the same two nodes in the opposite direction. Its ends differ from
         // the saved ones one by one, so the form has to stay even though the pair of nodes is the
         // same.
         e->edge_form.from.set("a");
         e->edge_form.to.set("c");
       },
       [](const EditorState& s) {
         return s.edge_form.mode.peek() == FormMode::Create && s.edge_form.from.peek() == "a" &&
                s.edge_form.to.peek() == "c";
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EditorFixture f;
    open_g1(f);
    // Reads pass untouched and only writes are affected, so the save is still waiting for its
    // answer when the second form is opened.
    f.fake.fault = [](const RecordedRequest& r) -> std::optional<Fault> {
      if (r.method == "GET") return std::nullopt;
      return Fault{std::nullopt, std::nullopt, false, 200};
    };
    f.act(row.save);
    // If the save had already ended here, the second form would have been opened after it and the
    // row would prove nothing, so the row stops.
    ASSERT_TRUE(f.state().busy.peek());
    f.act(row.meanwhile);
    f.settle();
    ASSERT_TRUE(f.state().status.peek());
    // The save has to succeed for the row to mean anything, since a failed save keeps its form
    // open anyway.
    EXPECT_EQ(f.state().status.peek()->kind, EditorStatus::Kind::Info) << f.state().status.peek()->text;
    EXPECT_TRUE(row.still_shown(f.state())) << "the form opened meanwhile was closed";
  }
}

TEST(CurriculumSaves, ANewGraphBecomesTheSelectionWithItsLists) {
  EditorFixture f;
  open_g1(f);
  f.act([](const Editor& e) {
    new_graph_form(e);
    e->graph_form.id.set("g3");
    e->graph_form.title.set("Đại số");
    e->graph_form.domain.set("math");
    submit_graph_form(e);
  });
  f.settle();
  // The reloads run after the selection has moved to g3. Its node and edge lists must then be
  // loaded and empty, which is different from Idle, the state of having no graph selected.
  EXPECT_EQ(f.state().selected_graph.peek(), std::optional<std::string>("g3"));
  EXPECT_EQ(ids_of(f.graphs()), (Strings{"g1", "g2", "g3"}));
  EXPECT_EQ(f.nodes(), LoadState<CurriculumNode>::loaded({}));
  EXPECT_EQ(f.edges(), LoadState<CurriculumEdge>::loaded({}));
}

// The duplicate check looks at the edge list only when it is loaded; otherwise the server decides.
TEST(CurriculumSaves, DuplicateEdgeIsRefusedAgainstALoadedListOnly) {
  // The same duplicate edge is submitted twice: first with a loaded list, where the client refuses
  // it, then with a failed one, where the list cannot tell whether the edge exists and the request
  // has to go out.
  for (bool list_failed : {false, true}) {
    SCOPED_TRACE(list_failed ? "edge list failed" : "edge list loaded");
    EditorFixture f;
    open_g1(f);
    if (list_failed) {
      // The edge list loads again and fails; picking the selected graph again loads its lists again.
      f.fake.fault = [](const RecordedRequest& r) -> std::optional<Fault> {
        // The path is matched by its end so that only the listing fails; a request for a single
        // edge has its id after documents. The node listing still succeeds.
        if (r.method == "GET" && r.path.ends_with("CurriculumEdges/documents")) return Fault{500, std::string("x"), false};
        return std::nullopt;
      };
      f.act([](const Editor& e) { select_graph(e, "g1"); });
      f.settle();
      ASSERT_EQ(f.edges().kind, LoadState<CurriculumEdge>::Kind::Failed);
      // The fault is lifted so that the POST gets the fake's own answer, and the recorded requests
      // are cleared so that the count below covers the save alone.
      f.fake.fault = nullptr;
      f.fake.clear_requests();
    }
    f.act([](const Editor& e) {
      new_edge_form(e);
      e->edge_form.from.set("a");
      e->edge_form.to.set("b");
      submit_edge_form(e);
    });
    f.settle();
    if (!list_failed) {
      EXPECT_EQ(f.state().status.peek(), EditorStatus::error("edge edge_a_b đã tồn tại"));
      EXPECT_TRUE(f.fake.requests().empty());
    } else {
      // Exactly one request means that the refused save was not followed by a reload. The 409 is
      // the server's answer to a document id that is already taken.
      ASSERT_EQ(f.fake.requests().size(), 1u);
      EXPECT_EQ(f.fake.requests()[0].method, "POST");
      EXPECT_TRUE(f.state().status.peek()->text.starts_with("Appwrite HTTP 409: ")) << f.state().status.peek()->text;
    }
    EXPECT_EQ(f.state().edge_form.mode.peek(), FormMode::Create);
  }
}

// Every failing save or delete clears busy and reports in the status box; the lists are not reloaded.
TEST(CurriculumSaves, BusyIsClearedOnEveryFailure) {
  struct Row {
    const char* name;
    const char* method;       // the request that misbehaves
    std::optional<Fault> fault;
    bool drop_config = false;  // the variables go before the submit
    std::function<void(const Editor&)> start;
    std::string status;
  };
  auto new_graph = [](const Editor& e) {
    new_graph_form(e);
    e->graph_form.id.set("g3");
    e->graph_form.title.set("T");
    e->graph_form.domain.set("D");
    submit_graph_form(e);
  };
  auto edit_node = [](const Editor& e) {
    edit_node_form(e, CurriculumNode{"a", "Khái niệm", "fractions", "g1", "beginner", {}, std::nullopt});
    submit_node_form(e);
  };
  // Asking and confirming happen in one step. The confirmation is given the record that the
  // request stored, so the delete runs on the same value the confirmation dialog would use.
  auto delete_edge = [](const Editor& e) {
    request_delete(e, "edge", "edge_a_b");
    confirm_delete(e, *e->pending_delete.peek());
  };
  // Rows with an empty method match no request, so their fault never applies and any request at
  // all would fail the method check at the end. The rows answered with 200 or 201 show that a
  // success code is not enough: a body that is not JSON or lacks the title counts as a failed
  // save.
  const Row rows[] = {
      {"configuration gone", "", std::nullopt, true, new_graph, "thiếu biến môi trường APPWRITE_ENDPOINT"},
      {"server error on create", "POST", Fault{500, std::string("boom"), false}, false, new_graph,
       "Appwrite HTTP 500: boom"},
      {"created graph answer without its title", "POST", Fault{201, std::string(R"({"$id":"g3"})"), false}, false,
       new_graph, "phản hồi Appwrite không hợp lệ: graph create response missing fields"},
      {"updated node answer not JSON", "PATCH", Fault{200, std::string("<html>"), false}, false, edit_node,
       "phản hồi Appwrite không hợp lệ: "},
      {"updated node answer without its title", "PATCH", Fault{200, std::string(R"({"$id":"a"})"), false}, false,
       edit_node, "phản hồi Appwrite không hợp lệ: node update response missing fields"},
      {"delete refused", "DELETE", Fault{401, std::string("no"), false}, false, delete_edge, "Appwrite HTTP 401: no"},
      {"configuration gone for a delete", "", std::nullopt, true, delete_edge,
       "thiếu biến môi trường APPWRITE_ENDPOINT"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EditorFixture f;
    open_g1(f);
    f.fake.fault = [&](const RecordedRequest& r) { return r.method == row.method ? row.fault : std::nullopt; };
    // The guard is created only for the rows that need it and lasts until the end of the row. It
    // has to come after the graph is opened, because loading the lists needs the variables.
    std::optional<EnvGuard> cleared;
    if (row.drop_config) cleared.emplace();
    f.act(row.start);
    EXPECT_TRUE(f.state().busy.peek());
    f.settle();
    EXPECT_FALSE(f.state().busy.peek());
    ASSERT_TRUE(f.state().status.peek());
    EXPECT_EQ(f.state().status.peek()->kind, EditorStatus::Kind::Error);
    // Only the start of the text is compared, because for a body that is not JSON the details
    // after the colon come from the parser.
    EXPECT_TRUE(f.state().status.peek()->text.starts_with(row.status)) << f.state().status.peek()->text;
    // A failed delete also uses up its confirmation, so trying again means asking for the deletion
    // anew.
    EXPECT_FALSE(f.state().pending_delete.peek());
    // Nothing after the failing request: no reload.
    for (const auto& r : f.fake.requests()) EXPECT_EQ(r.method, row.method);
  }
}

// A delete removes what would be left naming the item first: a graph's edges and nodes, a node's edges.
TEST(CurriculumDeletes, DependentsGoFirst) {
  struct Row {
    const char* kind;
    const char* id;
    Strings sent;
    Strings graphs, nodes, edges;  // what the server keeps
    std::optional<std::string> selected;
  };
  // These requests are compared in their exact order. For node b both edges go, a to b because it
  // ends there and b to c because it starts there, and only then the node. Deleting in this order
  // means that a failure part way leaves no edge pointing at a missing node. After a graph is
  // deleted, only the graph list is fetched, since no graph remains selected.
  const Row rows[] = {
      {"graph", "g1",
       {"GET CurriculumEdges/documents?graph_id=g1", "GET CurriculumNodes/documents?graph_id=g1",
        "DELETE CurriculumEdges/documents/edge_a_b", "DELETE CurriculumEdges/documents/edge_b_c",
        "DELETE CurriculumNodes/documents/a", "DELETE CurriculumNodes/documents/b",
        "DELETE CurriculumNodes/documents/c", "DELETE CurriculumGraphs/documents/g1",
        "GET CurriculumGraphs/documents"},
       {"g2"}, {"x"}, {}, std::nullopt},
      {"node", "b",
       {"GET CurriculumNodes/documents/b", "GET CurriculumEdges/documents?graph_id=g1",
        "DELETE CurriculumEdges/documents/edge_a_b", "DELETE CurriculumEdges/documents/edge_b_c",
        "DELETE CurriculumNodes/documents/b", "GET CurriculumNodes/documents?graph_id=g1",
        "GET CurriculumEdges/documents?graph_id=g1"},
       {"g1", "g2"}, {"a", "c", "x"}, {}, "g1"},
      {"edge", "edge_b_c",
       {"DELETE CurriculumEdges/documents/edge_b_c", "GET CurriculumNodes/documents?graph_id=g1",
        "GET CurriculumEdges/documents?graph_id=g1"},
       {"g1", "g2"}, {"a", "b", "c", "x"}, {"edge_a_b"}, "g1"},
  };
  // Reads the ids from the fake's own store, so the check covers what was really removed and not
  // just what the editor shows.
  auto server_ids = [](const FakeAppwrite& fake, const std::string& collection) {
    Strings ids;
    for (const auto& d : fake.documents(collection)) ids.push_back(*d.find("$id")->as_string());
    return ids;
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.kind);
    EditorFixture f;
    open_g1(f);
    f.act([&](const Editor& e) {
      // The graph deletion takes no id and acts on the selected graph; the check below confirms
      // that this was g1.
      if (std::string(row.kind) == "graph") request_delete_graph(e);
      else request_delete(e, row.kind, row.id);
    });
    EXPECT_EQ(f.state().pending_delete.peek(), (PendingDelete{row.kind, row.id}));
    EXPECT_TRUE(f.fake.requests().empty());  // nothing goes before the confirmation
    f.act([](const Editor& e) { confirm_delete(e, *e->pending_delete.peek()); });
    f.settle();
    EXPECT_EQ(f.requests(), row.sent);
    EXPECT_EQ(server_ids(f.fake, "CurriculumGraphs"), row.graphs);
    EXPECT_EQ(server_ids(f.fake, "CurriculumNodes"), row.nodes);
    EXPECT_EQ(server_ids(f.fake, "CurriculumEdges"), row.edges);
    EXPECT_EQ(f.state().status.peek(), EditorStatus::info(std::string("Đã xóa ") + row.kind + " " + row.id + "."));
    EXPECT_EQ(f.state().selected_graph.peek(), row.selected);
    EXPECT_FALSE(f.state().pending_delete.peek());
    // With the selection gone, both lists must go back to Idle, or the editor would keep showing
    // records of a deleted graph.
    if (!row.selected) {
      EXPECT_EQ(f.nodes().kind, LoadState<CurriculumNode>::Kind::Idle);
      EXPECT_EQ(f.edges().kind, LoadState<CurriculumEdge>::Kind::Idle);
    }
  }
}

// Deleting a graph closes a graph form that edits it, and only that one.
TEST(CurriculumDeletes, AGraphFormOfTheDeletedGraphCloses) {
  struct Row {
    const char* name;
    std::function<void(const Editor&)> open_form;  // after the deletion was asked for, before it is confirmed
    FormMode after;
    const char* form_id;
  };
  const Row rows[] = {
      {"editing the deleted graph", [](const Editor& e) { edit_graph_form(e); }, FormMode::Closed, "g1"},
      {"a new graph", [](const Editor& e) { new_graph_form(e); }, FormMode::Create, ""},
      {"editing another graph",
       [](const Editor& e) {
         // The selection moves to g2 while the deletion of g1 is still waiting. The stored request
         // names g1, so the confirmation must delete that graph and not the one now selected.
         select_graph(e, "g2");
         edit_graph_form(e);
       },
       FormMode::Edit, "g2"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EditorFixture f;
    open_g1(f);
    f.act(request_delete_graph);
    f.act(row.open_form);
    f.settle();
    f.act([](const Editor& e) { confirm_delete(e, *e->pending_delete.peek()); });
    f.settle();
    EXPECT_EQ(f.state().status.peek(), EditorStatus::info("Đã xóa graph g1."));
    EXPECT_EQ(f.state().graph_form.mode.peek(), row.after);
    // In the first row the form is Closed yet its id still reads g1: closing changes the mode and
    // leaves the field as it was.
    EXPECT_EQ(f.state().graph_form.id.peek(), row.form_id);
  }
}

// Deleting a node or an edge closes a node or edge form that edits a deleted record, the edges that went with a
// node included; forms on records that stay, and new records, stay open.
TEST(CurriculumDeletes, AFormOfADeletedRecordCloses) {
  // Looks the record up in the loaded list, as a click on its row would. An id that is not there
  // opens no form. The captured pointer stays valid because the ids passed in are string literals.
  auto edit_node = [](const char* id) {
    return [id](const Editor& e) {
      for (const auto& node : e.contents().nodes.items)
        if (node.id == id) edit_node_form(e, node);
    };
  };
  auto edit_edge = [](const char* id) {
    return [id](const Editor& e) {
      for (const auto& edge : e.contents().edges.items)
        if (edge.id == id) edit_edge_form(e, edge);
    };
  };
  struct Row {
    const char* name;
    PendingDelete deleted;
    std::function<void(const Editor&)> open_form;
    FormMode node_after, edge_after;
    const char* from_after = "";  // the ends of a new edge
    const char* to_after = "";
  };
  // Node forms expected in Edit mode in the edge rows come from the form on c that is opened first
  // for every row. A row that opens a node form itself replaces that one, since there is a single
  // node form.
  const Row rows[] = {
      {"node form on the deleted node", {"node", "b"}, edit_node("b"), FormMode::Closed, FormMode::Closed},
      {"node form on another node", {"node", "b"}, edit_node("a"), FormMode::Edit, FormMode::Closed},
      {"edge form on an edge of the deleted node", {"node", "b"}, edit_edge("edge_a_b"), FormMode::Edit,
       FormMode::Closed},
      {"edge form on the deleted edge", {"edge", "edge_a_b"}, edit_edge("edge_a_b"), FormMode::Edit,
       FormMode::Closed},
      {"edge form on another edge", {"edge", "edge_a_b"}, edit_edge("edge_b_c"), FormMode::Edit, FormMode::Edit},
      {"new edge from the deleted node",
       {"node", "b"},
       [](const Editor& e) {
         // The new edge is not a saved record, so its form stays, but the end that named the
         // deleted node is emptied: from goes from b to blank while to keeps c. Otherwise the
         // author could submit an edge to a node that no longer exists.
         new_edge_form(e);
         e->edge_form.from.set("b");
         e->edge_form.to.set("c");
       },
       FormMode::Edit, FormMode::Create, "", "c"},
      {"new node named as the deleted one",
       {"node", "b"},
       [](const Editor& e) {
         // The typed id equals the deleted one, but a Create form edits no record, so the mode has
         // to be considered and not the id alone.
         new_node_form(e);
         e->node_form.id.set("b");
       },
       FormMode::Create, FormMode::Closed},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EditorFixture f;
    open_g1(f);
    // A node form on c, which stays, then the row's form.
    f.act(edit_node("c"));
    f.act(row.open_form);
    f.act([&](const Editor& e) { confirm_delete(e, row.deleted); });
    f.settle();
    EXPECT_EQ(f.state().status.peek(),
              EditorStatus::info("Đã xóa " + row.deleted.kind + " " + row.deleted.id + "."));
    EXPECT_EQ(f.state().node_form.mode.peek(), row.node_after);
    EXPECT_EQ(f.state().edge_form.mode.peek(), row.edge_after);
    if (row.edge_after == FormMode::Create) {
      EXPECT_EQ(f.state().edge_form.from.peek(), row.from_after);
      EXPECT_EQ(f.state().edge_form.to.peek(), row.to_after);
    }
  }
}

TEST(CurriculumDeletes, AFailureHalfwayReloadsWhatIsAlreadyGone) {
  EditorFixture f;
  open_g1(f);
  f.fake.fault = [](const RecordedRequest& r) -> std::optional<Fault> {
    // The slash in the pattern matters: it matches the node document b but not edge_a_b, which
    // also ends in b. The edges are therefore deleted before the failure strikes.
    if (r.method == "DELETE" && r.path.ends_with("/b")) return Fault{500, std::string("busy"), false};
    return std::nullopt;
  };
  f.act([](const Editor& e) { confirm_delete(e, PendingDelete{"node", "b"}); });
  f.settle();
  EXPECT_EQ(f.state().status.peek(), EditorStatus::error("Appwrite HTTP 500: busy"));
  // Node b is still listed because its delete was refused, while both edges are gone. The lists
  // are reloaded despite the error, and the error must still be in the status box afterwards.
  EXPECT_EQ(ids_of(f.nodes()), (Strings{"a", "b", "c"}));
  EXPECT_EQ(ids_of(f.edges()), Strings{});  // the node's edges went before it failed
}

// A load that a newer one, or a cleared selection, overtook is dropped: its late answer never shows, and it asks
// for nothing more.
TEST(CurriculumLoads, ALateAnswerForAnotherGraphIsDropped) {
  struct Row {
    const char* name;
    const char* then;    // the picker's next value
    bool started;        // g1's load has sent its first request before the next pick
    LoadState<CurriculumNode>::Kind nodes;
  };
  using K = LoadState<CurriculumNode>::Kind;
  // Leaving g2 unanswered keeps its list at Loading, so an answer for g1 that slipped through
  // would show up as Loaded. In the last row the selection is cleared before the first load has
  // run at all, and not even its node listing may be sent.
  const Row rows[] = {
      {"another graph picked", "g2", true, K::Loading},
      {"selection cleared", "", true, K::Idle},
      {"selection cleared before the load began", "", false, K::Idle},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EditorFixture f;
    seed(f.fake);
    f.mount();
    // g1's answers come; g2's never do.
    f.fake.fault = [](const RecordedRequest& r) -> std::optional<Fault> {
      // The query is percent-encoded, and %22 is a double quote. Matching the quotes as well as
      // the id ties the test to the whole value g2.
      if (r.query.find("%22g2%22") != std::string::npos) return Fault{std::nullopt, std::nullopt, true};
      return std::nullopt;
    };
    auto asked = [&](const char* collection, const char* graph) {
      for (const auto& r : f.fake.requests())
        if (r.path.ends_with(collection) && r.query.find(graph) != std::string::npos) return true;
      return false;
    };
    f.act([](const Editor& e) { select_graph(e, "g1"); });
    // Runs the loops until the fake has seen g1's node listing, so that the next pick overtakes a
    // load already under way. Without this step the pick would come before the load began, which
    // is the case of the last row.
    if (row.started) f.pump([&] { return asked("CurriculumNodes/documents", "%22g1%22"); });
    f.act([&](const Editor& e) { select_graph(e, row.then); });
    // The fake has answered g1's node listing when it saw it; the answer reaches the client once the loops are quiet.
    f.drain();
    EXPECT_EQ(f.nodes().kind, row.nodes);
    // Tests the first character: an empty string starts with its terminator, so it stands for no
    // selection.
    EXPECT_EQ(f.state().selected_graph.peek(),
              *row.then ? std::optional<std::string>(row.then) : std::nullopt);
    EXPECT_EQ(asked("CurriculumNodes/documents", "%22g1%22"), row.started);
    // The edge listing follows the node listing within one load, so an overtaken load must stop
    // before reaching it.
    EXPECT_FALSE(asked("CurriculumEdges/documents", "%22g1%22"));
  }
}

}  // namespace
}  // namespace app::curriculum
