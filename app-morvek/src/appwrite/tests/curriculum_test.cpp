/*
 * Checks how curriculum records are read from JSON documents, how ids are validated and derived,
 * and what the client functions send and report. Pure functions run over tables of rows, with the
 * row's name traced into a failure message. Tests that need a server share a fixture holding a
 * fake one and a client pointed at it: they seed documents or install a fault, start an
 * asynchronous call through wait_for, then inspect the result and the recorded requests. Many
 * comparisons are on exact text, including key and query order.
 */
#include "app/appwrite/curriculum.hpp"

#include <gtest/gtest.h>

#include <set>

#include "fake_appwrite.hpp"

namespace app::appwrite {
namespace {

using namespace testing;  // the fake server

// A malformed literal is a non-fatal failure and becomes a default Value, so the test runs on
// instead of dereferencing an empty optional.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

// A reference is either a plain string or an embedded document whose $id is used. They differ on
// empty text: a plain "" means no reference, while {"$id":""} gives an optional holding "", so
// callers can still receive an empty id.
TEST(ReferenceId, Table) {
  struct Row {
    const char* name;
    std::string json;
    std::optional<std::string> expected;
  };
  const Row rows[] = {
      {"plain id", R"("n1")", "n1"},
      {"empty string", R"("")", std::nullopt},
      {"related document", R"({"$id":"L1","title":"x"})", "L1"},
      {"related document with an empty id", R"({"$id":""})", ""},
      {"object without a string $id", R"({"$id":5})", std::nullopt},
      {"object without $id", R"({"id":"x"})", std::nullopt},
      {"null", "null", std::nullopt},
      {"number", "7", std::nullopt},
      {"boolean", "true", std::nullopt},
      {"array", R"(["a"])", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(reference_id(parse(row.json)), row.expected);
  }
}

// Id and title are required, though the title may be empty. A missing or non-string domain becomes
// "" instead of rejecting the graph.
TEST(ParseDocuments, Graphs) {
  struct Row {
    const char* name;
    std::string json;
    std::optional<CurriculumGraph> expected;
  };
  const Row rows[] = {
      {"full", R"({"$id":"g1","title":"Đại số","domain":"math","x":1})", CurriculumGraph{"g1", "Đại số", "math"}},
      {"no domain", R"({"$id":"g1","title":""})", CurriculumGraph{"g1", "", ""}},
      {"domain not a string", R"({"$id":"g1","title":"T","domain":3})", CurriculumGraph{"g1", "T", ""}},
      {"no title", R"({"$id":"g1","domain":"math"})", std::nullopt},
      {"title not a string", R"({"$id":"g1","title":null})", std::nullopt},
      {"no id", R"({"title":"T"})", std::nullopt},
      {"not an object", R"(["g1","T"])", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parse_curriculum_graph(parse(row.json)), row.expected);
  }
}

// The beginner default stands in for an absent difficulty; text that is present is kept, even ""
// or "expert". Bad optional data costs just that data: ["a",1,"b",null] keeps a and b. An empty or
// null lesson_id becomes nullopt, so "no lesson" has one representation.
TEST(ParseDocuments, Nodes) {
  struct Row {
    const char* name;
    std::string json;
    std::optional<CurriculumNode> expected;
  };
  const Row rows[] = {
      {"full",
       R"({"$id":"n1","title":"T","topic":"tp","graph_id":"g1","difficulty":"advanced","tags":["a","b"],"lesson_id":"L1"})",
       CurriculumNode{"n1", "T", "tp", "g1", "advanced", {"a", "b"}, "L1"}},
      {"defaults", R"({"$id":"n1","title":"T"})", CurriculumNode{"n1", "T", "", "", "beginner", {}, std::nullopt}},
      {"empty difficulty is kept", R"({"$id":"n1","title":"T","difficulty":""})",
       CurriculumNode{"n1", "T", "", "", "", {}, std::nullopt}},
      {"unknown difficulty is kept", R"({"$id":"n1","title":"T","difficulty":"expert"})",
       CurriculumNode{"n1", "T", "", "", "expert", {}, std::nullopt}},
      {"tags keep only strings", R"({"$id":"n1","title":"T","tags":["a",1,"b",null]})",
       CurriculumNode{"n1", "T", "", "", "beginner", {"a", "b"}, std::nullopt}},
      {"tags not an array", R"({"$id":"n1","title":"T","tags":"a"})",
       CurriculumNode{"n1", "T", "", "", "beginner", {}, std::nullopt}},
      {"related lesson and graph", R"({"$id":"n1","title":"T","graph_id":{"$id":"g1"},"lesson_id":{"$id":"L1"}})",
       CurriculumNode{"n1", "T", "", "g1", "beginner", {}, "L1"}},
      {"empty lesson id", R"({"$id":"n1","title":"T","lesson_id":""})",
       CurriculumNode{"n1", "T", "", "", "beginner", {}, std::nullopt}},
      {"null lesson id", R"({"$id":"n1","title":"T","lesson_id":null})",
       CurriculumNode{"n1", "T", "", "", "beginner", {}, std::nullopt}},
      {"no title", R"({"$id":"n1"})", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parse_curriculum_node(parse(row.json)), row.expected);
  }
}

// An edge needs an id and a non-empty node at both ends. A relation that is absent or not a string
// becomes prerequisite, but an empty string is kept, so the parser can return a relation that
// create_edge refuses.
TEST(ParseDocuments, EdgesAndSummaries) {
  struct EdgeRow {
    const char* name;
    std::string json;
    std::optional<CurriculumEdge> expected;
  };
  const EdgeRow edges[] = {
      {"full", R"({"$id":"e","graph_id":"g","from_node":"a","to_node":"b","relation":"related"})",
       CurriculumEdge{"e", "g", "a", "b", "related"}},
      {"relation a number", R"({"$id":"e","from_node":"a","to_node":"b","relation":1})",
       CurriculumEdge{"e", "", "a", "b", "prerequisite"}},
      {"relation empty", R"({"$id":"e","from_node":"a","to_node":"b","relation":""})",
       CurriculumEdge{"e", "", "a", "b", ""}},
      {"related documents", R"({"$id":"e","from_node":{"$id":"a"},"to_node":{"$id":"b"}})",
       CurriculumEdge{"e", "", "a", "b", "prerequisite"}},
      {"no from_node", R"({"$id":"e","to_node":"b"})", std::nullopt},
      {"empty to_node", R"({"$id":"e","from_node":"a","to_node":""})", std::nullopt},
      {"no id", R"({"from_node":"a","to_node":"b"})", std::nullopt},
  };
  for (const auto& row : edges) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(parse_curriculum_edge(parse(row.json)), row.expected);
  }
  // A summary needs just its $id; a non-string title becomes "" here, where a graph would be
  // refused. The parentheses keep the commas inside the braces from splitting the macro's
  // arguments.
  EXPECT_EQ(parse_lesson_summary(parse(R"({"$id":"L1","title":"T","domain":"d","steps":"[]"})")),
            (LessonSummary{"L1", "T", "d"}));
  EXPECT_EQ(parse_lesson_summary(parse(R"({"$id":"L1","title":2})")), (LessonSummary{"L1", "", ""}));
  EXPECT_EQ(parse_lesson_summary(parse(R"({"title":"T"})")), std::nullopt);
}

// Ids are taken literally, without trimming or lowering. The 200-character row shows that the
// 36-character limit of edge ids is not applied here.
TEST(ValidateCurriculumId, Table) {
  struct Row {
    const char* name;
    std::string id;
    std::string expected;  // empty: valid
  };
  const std::string bad = "id chỉ gồm a-z, 0-9, '.', '_', '-'";
  const Row rows[] = {
      {"valid", "a.b_c-1", ""},
      {"long is fine", std::string(200, 'a'), ""},
      {"empty", "", "id không được trống"},
      {"upper case", "aB", bad},
      {"space", "a b", bad},
      {"leading space is not trimmed", " a", bad},
      {"accented letter", "bài", bad},
      {"slash", "a/b", bad},
      // "." and ".." name the folder and its parent in a path, never a document of their own.
      {"a dot alone", ".", "id không được là \".\" hay \"..\""},
      {"two dots", "..", "id không được là \".\" hay \"..\""},
      {"three dots are a name", "...", ""},
      {"dots around a name", ".a.", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = validate_curriculum_id(row.id);
    if (row.expected.empty()) EXPECT_TRUE(r);
    else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), row.expected);
    }
  }
}

// The readable form needs permitted characters, no underscore in either node id, and a fitting
// length. Upper case passes here although validate_curriculum_id refuses it.
TEST(EdgeDocumentId, PlainFormWhenValidAndUnambiguous) {
  EXPECT_EQ(edge_document_id("a", "b"), "edge_a_b");
  EXPECT_EQ(edge_document_id("Node.1", "node-2"), "edge_Node.1_node-2");
  // 5 for "edge_", 15, 1 for the separator and 15 make exactly 36; one more character switches to
  // the hashed form.
  EXPECT_EQ(edge_document_id(std::string(15, 'x'), std::string(15, 'y')).size(), 36u);  // the longest plain form
  EXPECT_EQ(edge_document_id(std::string(15, 'x'), std::string(15, 'y')),
            "edge_" + std::string(15, 'x') + "_" + std::string(15, 'y'));
}

// The first row would need 5 + 16 + 1 + 15 = 37 characters. The two underscore rows would both
// read edge_a_b_c, giving two different edges one document id.
TEST(EdgeDocumentId, HashedFormOtherwise) {
  struct Row {
    const char* name;
    std::string from, to;
  };
  const Row rows[] = {
      {"too long", std::string(16, 'x'), std::string(15, 'y')},
      {"a long node id", "lesson-node-for-quadratic-equations", "b"},
      {"character the service refuses", "a b", "c"},
      {"non-ASCII", "bài", "c"},
      {"underscore in the from node", "a_b", "c"},
      {"underscore in the to node", "a", "b_c"},
  };
  std::set<std::string> seen;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string id = edge_document_id(row.from, row.to);
    EXPECT_EQ(id, edge_document_id(row.from, row.to));  // deterministic
    // The prefix leaves 31 hex digits. A plain id has a second underscore after position 5, which
    // is no hex digit, so the two forms cannot collide. The length is asserted because the digit
    // search alone would accept a shorter id.
    ASSERT_EQ(id.size(), 36u);
    EXPECT_TRUE(id.starts_with("edge_"));
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 5), std::string::npos) << id;
    EXPECT_TRUE(seen.insert(id).second) << "two pairs share " << id;
  }
  // The two splits of "a_b_c" no longer meet on one id.
  EXPECT_NE(edge_document_id("a_b", "c"), edge_document_id("a", "b_c"));
  EXPECT_NE(edge_document_id("ab", "c"), edge_document_id("a", "bc"));
}

// googletest builds a new fixture for each test, so no documents, requests or faults carry over.
// The fake is declared first because the client's initializer uses it; reverse destruction then
// ends the client before its server.
class CurriculumTest : public ::testing::Test {
 protected:
  FakeAppwrite fake;
  AppwriteClient client{fake.config()};
};

// g2 has no title and is left out without an error; one bad document does not fail the whole list.
TEST_F(CurriculumTest, ListGraphsDropsWhatDoesNotParse) {
  fake.put("CurriculumGraphs", parse(R"({"$id":"g1","title":"A"})"));
  fake.put("CurriculumGraphs", parse(R"({"$id":"g2","domain":"no title"})"));
  fake.put("CurriculumGraphs", parse(R"({"$id":"g3","title":"C","domain":"d"})"));
  auto r = wait_for<std::vector<CurriculumGraph>, CurriculumError>([&](auto done) { list_graphs(client, std::move(done)); });
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<CurriculumGraph>{{"g1", "A", ""}, {"g3", "C", "d"}}));
  ASSERT_EQ(fake.requests().size(), 1u);
  EXPECT_EQ(fake.requests()[0].path, "/v1/databases/quorbit_db/collections/CurriculumGraphs/documents");
}

TEST_F(CurriculumTest, ListNodesAndEdgesOfOneGraph) {
  fake.put("CurriculumNodes", parse(R"({"$id":"n1","title":"A","graph_id":"g1"})"));
  fake.put("CurriculumNodes", parse(R"({"$id":"n2","title":"B","graph_id":"g2"})"));
  fake.put("CurriculumEdges", parse(R"({"$id":"e1","graph_id":"g1","from_node":"n1","to_node":"n3"})"));
  auto nodes = wait_for<std::vector<CurriculumNode>, CurriculumError>(
      [&](auto done) { list_nodes(client, "g1", std::move(done)); });
  ASSERT_TRUE(nodes);
  ASSERT_EQ(nodes->size(), 1u);
  EXPECT_EQ((*nodes)[0].id, "n1");
  // back() is the latest request, so its offset of 0 also shows that a page with fewer than 100
  // nodes ended the listing.
  EXPECT_EQ(fake.requests().back().query, query_param(query_equal("graph_id", "g1")) + "&" +
                                              query_param(query_limit(100)) + "&" + query_param(query_offset(0)));
  auto edges = wait_for<std::vector<CurriculumEdge>, CurriculumError>(
      [&](auto done) { list_edges(client, "g1", std::move(done)); });
  ASSERT_TRUE(edges);
  EXPECT_EQ(*edges, (std::vector<CurriculumEdge>{{"e1", "g1", "n1", "n3", "prerequisite"}}));
}

TEST_F(CurriculumTest, RemoteErrorKeepsItsText) {
  // The fault answers before the fake looks at key or path, and the client carries status and body
  // unchanged into the error text.
  fake.fault = [](const RecordedRequest&) { return std::optional(Fault{503, "busy", false}); };
  auto r = wait_for<std::vector<CurriculumGraph>, CurriculumError>([&](auto done) { list_graphs(client, std::move(done)); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "Appwrite HTTP 503: busy");
}

TEST_F(CurriculumTest, CreateEdge) {
  auto r = wait_for<CurriculumEdge, CurriculumError>(
      [&](auto done) { create_edge(client, "g1", "a", "b", "recommended", std::move(done)); });
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, (CurriculumEdge{"edge_a_b", "g1", "a", "b", "recommended"}));
  ASSERT_EQ(fake.requests().size(), 1u);
  const auto& req = fake.requests()[0];
  EXPECT_EQ(req.method, "POST");
  EXPECT_EQ(req.path, "/v1/databases/quorbit_db/collections/CurriculumEdges/documents");
  // The id travels beside data, not inside it, and the keys are in alphabetical order.
  EXPECT_EQ(req.body,
            R"({"data":{"from_node":"a","graph_id":"g1","relation":"recommended","to_node":"b"},"documentId":"edge_a_b"})");
}

// This node id has 37 characters, so a plain edge id would need 44 and the hashed form is used.
// from_node must keep the full name, as the hash does not give it back.
TEST_F(CurriculumTest, CreateEdgeBetweenLongNodeIds) {
  const std::string from = "chapter-one-introduction-to-fractions";
  auto r = wait_for<CurriculumEdge, CurriculumError>(
      [&](auto done) { create_edge(client, "g1", from, "b", "related", std::move(done)); });
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->id, edge_document_id(from, "b"));
  EXPECT_EQ(r->from_node, from);
}

// The checks run before a request is sent, yet the error still arrives through the done callback.
// The first row breaks two rules and fixes which one is reported.
TEST_F(CurriculumTest, CreateEdgeRefusals) {
  struct Row {
    const char* name;
    std::string from, to, relation;
    std::string expected;
  };
  const Row rows[] = {
      {"self-loop comes before the relation", "a", "a", "nope", "edge không được nối một node với chính nó"},
      {"capitalised relation", "a", "b", "Related", "relation không hợp lệ: Related"},
      {"empty relation", "a", "b", "", "relation không hợp lệ: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = wait_for<CurriculumEdge, CurriculumError>(
        [&](auto done) { create_edge(client, "g1", row.from, row.to, row.relation, std::move(done)); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), row.expected);
  }
  EXPECT_TRUE(fake.requests().empty());
}

// A 201 is not enough: the edge is read from the answer, and missing fields make it an invalid
// response. A 409 stays an ordinary HTTP error, so accepting an existing edge is up to the caller.
TEST_F(CurriculumTest, CreateEdgeAnswers) {
  struct Row {
    const char* name;
    Fault fault;
    std::string expected;
  };
  const Row rows[] = {
      {"answer without the edge's fields", Fault{201, R"({"$id":"edge_a_b"})", false},
       "phản hồi Appwrite không hợp lệ: edge create response missing fields"},
      {"duplicate id", Fault{409, R"({"message":"exists","type":"document_already_exists","code":409})", false},
       R"(Appwrite HTTP 409: {"message":"exists","type":"document_already_exists","code":409})"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Capturing row by reference works because wait_for returns before the row changes, and the
    // next pass replaces the fault.
    fake.fault = [&](const RecordedRequest&) { return std::optional(row.fault); };
    auto r = wait_for<CurriculumEdge, CurriculumError>(
        [&](auto done) { create_edge(client, "g1", "a", "b", "related", std::move(done)); });
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), row.expected);
  }
}

// The patch names lesson_id alone. The fake merges it into the stored document, so the title
// survives, without which the parse below would fail.
TEST_F(CurriculumTest, SetNodeLesson) {
  fake.put("CurriculumNodes", parse(R"({"$id":"n1","title":"A","graph_id":"g1"})"));
  auto r = wait_for<void, CurriculumError>([&](auto done) { set_node_lesson(client, "n1", "L1", std::move(done)); });
  ASSERT_TRUE(r);
  const auto& req = fake.requests().back();
  EXPECT_EQ(req.method, "PATCH");
  EXPECT_EQ(req.path, "/v1/databases/quorbit_db/collections/CurriculumNodes/documents/n1");
  EXPECT_EQ(req.body, R"({"data":{"lesson_id":"L1"}})");
  EXPECT_EQ(parse_curriculum_node(fake.documents("CurriculumNodes")[0])->lesson_id, "L1");

  // Just the prefix is compared, because the rest is the fake's own JSON error body.
  auto missing = wait_for<void, CurriculumError>([&](auto done) { set_node_lesson(client, "gone", "L1", std::move(done)); });
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text().starts_with("Appwrite HTTP 404: ")) << missing.error().text();
}

TEST(CurriculumErrorText, EachVariant) {
  EXPECT_EQ((CurriculumError{AppwriteConfigError::missing("APPWRITE_API_KEY")}.text()),
            "thiếu biến môi trường APPWRITE_API_KEY");
  EXPECT_EQ((CurriculumError{AppwriteError::network("refused")}.text()), "lỗi mạng Appwrite: refused");
  EXPECT_EQ((CurriculumError{InvalidInput{"id không được trống"}}.text()), "id không được trống");
}

}  // namespace
}  // namespace app::appwrite
