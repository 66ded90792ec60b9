/*
 * Checks the Appwrite client against a fake HTTP server, along with the plain functions that build
 * its queries, paths and header values. Client calls are asynchronous: a test starts one with a
 * completion, and wait_for hands back the std::expected that the completion received. The test
 * then compares that result with what the fake recorded or stores. Setting fake.fault replaces the
 * fake's normal answer, and a handler returning nullopt lets the normal answer through. Later
 * tests build their own client to cover refused connections, the answer cap, time limits and
 * destruction while a request is pending.
 */
#include "app/appwrite/client.hpp"

#include <gtest/gtest.h>
#include <glib.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include "fake_appwrite.hpp"

namespace app::appwrite {
namespace {

using testing::FakeAppwrite;
using testing::Fault;
using testing::RecordedRequest;
using testing::wait_for;
using Headers = std::vector<std::pair<std::string, std::string>>;
using Documents = std::vector<json::Value>;

// Builds a document the way the service returns it, with its id stored under "$id" beside the
// attributes. An "$id" already in attrs is overwritten.
json::Value doc(std::string id, json::Object attrs = {}) {
  attrs["$id"] = std::move(id);
  return json::Value(std::move(attrs));
}

// Turns the callback API into blocking calls so that a test reads top to bottom. Each helper
// passes wait_for a lambda that starts one operation; wait_for supplies the completion and returns
// what it received. The client is a parameter, so tests can use the same helpers with a client of
// another configuration.
class ClientTest : public ::testing::Test {
 protected:
  std::expected<json::Value, AppwriteError> create(AppwriteClient& c, std::string_view coll, std::string_view id,
                                                   const json::Value& data) {
    return wait_for<json::Value>([&](auto done) { c.create_document(coll, id, data, std::move(done)); });
  }
  std::expected<json::Value, AppwriteError> update(AppwriteClient& c, std::string_view coll, std::string_view id,
                                                   const json::Value& data) {
    return wait_for<json::Value>([&](auto done) { c.update_document(coll, id, data, std::move(done)); });
  }
  std::expected<void, AppwriteError> remove(AppwriteClient& c, std::string_view coll, std::string_view id) {
    return wait_for<void>([&](auto done) { c.delete_document(coll, id, std::move(done)); });
  }
  // The result has two layers: the expected tells whether the request worked, the optional whether
  // the document exists. A missing document is a success holding nullopt, so a test that needs the
  // document has to check both layers.
  std::expected<std::optional<json::Value>, AppwriteError> get(AppwriteClient& c, std::string_view coll,
                                                                std::string_view id) {
    return wait_for<std::optional<json::Value>>([&](auto done) { c.get_document(coll, id, std::move(done)); });
  }
  std::expected<Documents, AppwriteError> list(AppwriteClient& c, std::string_view coll,
                                               std::vector<std::string> queries = {}) {
    return wait_for<Documents>([&](auto done) { c.list_documents(coll, queries, std::move(done)); });
  }

  // Must stay declared before client: members are initialised in declaration order and client is
  // built from fake.config(). Destruction runs in reverse, so the client goes before the server it
  // talks to.
  FakeAppwrite fake;
  AppwriteClient client{fake.config()};
};

// The query texts are compared byte for byte, which fixes the key order attribute, method, values
// and the absence of spaces. A quote inside a value has to come out escaped, or the query would
// stop being valid JSON.
TEST(Queries, Texts) {
  EXPECT_EQ(query_equal("graph_id", "g1"), R"({"attribute":"graph_id","method":"equal","values":["g1"]})");
  EXPECT_EQ(query_equal("title", "a\"b"), R"({"attribute":"title","method":"equal","values":["a\"b"]})");
  EXPECT_EQ(query_limit(100), R"({"method":"limit","values":[100]})");
  EXPECT_EQ(query_offset(0), R"({"method":"offset","values":[0]})");
  // 4294967295 is the largest 32-bit unsigned value; passing through a signed 32-bit integer would
  // turn it into -1.
  EXPECT_EQ(query_offset(4294967295u), R"({"method":"offset","values":[4294967295]})");
}

// Bytes outside letters, digits and "-._~" become % and two upper-case hex digits. The encoding
// works on bytes, not characters: "é" is C3 A9 in UTF-8 and gives "%C3%A9".
TEST(Queries, PercentEncoding) {
  struct Row {
    const char* name;
    std::string input;
    std::string expected;
  };
  const Row rows[] = {
      {"unreserved kept", "AZaz09-._~", "AZaz09-._~"},
      {"equal query", query_equal("graph_id", "g1"),
       "%7B%22attribute%22%3A%22graph_id%22%2C%22method%22%3A%22equal%22%2C%22values%22%3A%5B%22g1%22%5D%7D"},
      {"limit query", query_limit(100), "%7B%22method%22%3A%22limit%22%2C%22values%22%3A%5B100%5D%7D"},
      {"escaped quote", "\\\"", "%5C%22"},
      {"UTF-8 bytes", "é", "%C3%A9"},
      {"space, slash, query and fragment marks", " /?#&=+", "%20%2F%3F%23%26%3D%2B"},
      {"control and high bytes", std::string("\x01\x7f", 2), "%01%7F"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(percent_encode_query(row.input), row.expected);
  }
  // The brackets of the parameter name stay as they are; the percent-encoding applies to the value
  // after the equals sign.
  EXPECT_EQ(query_param(query_limit(100)), "queries[]=%7B%22method%22%3A%22limit%22%2C%22values%22%3A%5B100%5D%7D");
}

TEST(Paths, EachIdIsOneSegment) {
  // The values are, in order: endpoint, project, key, database, then the collections for lessons,
  // graphs, nodes and edges. The space in "db 1" shows that the database id is encoded as well.
  AppwriteConfig config{"https://h/v1", "p", "k", "db 1", "L", "G", "N", "E"};
  EXPECT_EQ(collection_path(config, "Lessons"), "https://h/v1/databases/db%201/collections/Lessons/documents");
  // A slash inside an id becomes %2F, so "a/b" stays one segment. The dots of "x/../y" are
  // unreserved and remain, but with the slashes encoded they no longer form a segment of their
  // own.
  EXPECT_EQ(document_path(config, "a/b", "x/../y?z#f"),
            "https://h/v1/databases/db%201/collections/a%2Fb/documents/x%2F..%2Fy%3Fz%23f");
  EXPECT_EQ(document_path(config, "L", "lesson-1.a_b"), "https://h/v1/databases/db%201/collections/L/documents/lesson-1.a_b");
}

// Tab is the one control character accepted here, and bytes above 0x7F pass, as the UTF-8 "é"
// shows. Line feed, carriage return, NUL and DEL are refused.
TEST(Headers, ValidValues) {
  EXPECT_TRUE(is_valid_header_value("abc\tdef ~"));
  EXPECT_TRUE(is_valid_header_value("é"));
  EXPECT_FALSE(is_valid_header_value("a\nb"));
  EXPECT_FALSE(is_valid_header_value("a\rb"));
  // The explicit length keeps the NUL inside the string; built from the bare literal it would end
  // after "a" and be valid.
  EXPECT_FALSE(is_valid_header_value(std::string("a\0b", 3)));
  EXPECT_FALSE(is_valid_header_value("a\x7f"));
}

// Pins the exact request of each operation: method, target, headers and body. The rows run in
// order on one fake: update and get use l1, stored up front, and delete removes the l2 that the
// first row created.
TEST_F(ClientTest, WireShapeOfEveryOperation) {
  fake.put("Lessons", doc("l1", {{"title", "T"}}));
  const std::string base = "/v1/databases/quorbit_db/collections/Lessons/documents";
  // Compared as a sequence, so the order of the headers counts as well as their values.
  const Headers headers = {{"Content-Type", "application/json"},
                           {"X-Appwrite-Project", FakeAppwrite::kProject},
                           {"X-Appwrite-Key", FakeAppwrite::kKey}};
  struct Row {
    const char* name;
    std::function<bool()> run;  // true when the operation succeeded
    std::string method;
    std::string target;
    std::string body;
  };
  const json::Value data(json::Object{{"title", "Bài học"}, {"domain", "math"}, {"n", 3}});
  const std::vector<Row> rows = {
      {"create", [&] { return create(client, "Lessons", "l2", data).has_value(); }, "POST", base,
       R"({"data":{"domain":"math","n":3,"title":"Bài học"},"documentId":"l2"})"},
      {"update", [&] { return update(client, "Lessons", "l1", json::Value(json::Object{{"title", "U"}})).has_value(); },
       "PATCH", base + "/l1", R"({"data":{"title":"U"}})"},
      {"get", [&] { return get(client, "Lessons", "l1").has_value(); }, "GET", base + "/l1", ""},
      {"delete", [&] { return remove(client, "Lessons", "l2").has_value(); }, "DELETE", base + "/l2", ""},
      {"list with a query",
       [&] { return list(client, "Lessons", {query_equal("graph_id", "g1")}).has_value(); }, "GET",
       base + "?queries[]=" + percent_encode_query(query_equal("graph_id", "g1")) + "&queries[]=" +
           percent_encode_query(query_limit(100)) + "&queries[]=" + percent_encode_query(query_offset(0)),
       ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Forgets the requests of earlier rows, so that the count below covers this operation alone.
    fake.clear_requests();
    EXPECT_TRUE(row.run());
    // Has to be an ASSERT, because the next line takes element 0 and an empty list has none.
    ASSERT_EQ(fake.requests().size(), 1u);
    const RecordedRequest& r = fake.requests()[0];
    EXPECT_EQ(r.method, row.method);
    EXPECT_EQ(r.target(), row.target);
    EXPECT_EQ(r.app_headers(), headers);
    EXPECT_EQ(r.body, row.body);
  }
}

// Follows one document through create, update, get and delete, comparing each answer with the
// state that the earlier steps left behind.
TEST_F(ClientTest, ResultsOfTheOperations) {
  auto created = create(client, "CurriculumGraphs", "g1", json::Value(json::Object{{"title", "Đại số"}}));
  ASSERT_TRUE(created) << created.error().text();
  EXPECT_EQ(*created, doc("g1", {{"title", "Đại số"}}));

  auto updated = update(client, "CurriculumGraphs", "g1", json::Value(json::Object{{"domain", "math"}}));
  ASSERT_TRUE(updated);
  // An update merges: the title sent at creation survives although the update carried just the
  // domain.
  EXPECT_EQ(*updated, doc("g1", {{"title", "Đại số"}, {"domain", "math"}}));

  auto got = get(client, "CurriculumGraphs", "g1");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::optional(*updated));

  // The fake's 404 for a get is turned into a success without a document, not into an error.
  auto missing = get(client, "CurriculumGraphs", "nope");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());

  EXPECT_TRUE(remove(client, "CurriculumGraphs", "g1"));
  EXPECT_TRUE(fake.documents("CurriculumGraphs").empty());
  // The service answers 404 for a document that is already gone; deleting it again still succeeds.
  EXPECT_TRUE(remove(client, "CurriculumGraphs", "g1"));
}

TEST_F(ClientTest, ListFiltersByEqual) {
  fake.put("CurriculumNodes", doc("n1", {{"graph_id", "g1"}}));
  fake.put("CurriculumNodes", doc("n2", {{"graph_id", "g2"}}));
  fake.put("CurriculumNodes", doc("n3", {{"graph_id", "g1"}}));
  // Two of the three stored documents match, n1 and n3, and they come back in the order they were
  // stored.
  auto got = list(client, "CurriculumNodes", {query_equal("graph_id", "g1")});
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (Documents{doc("n1", {{"graph_id", "g1"}}), doc("n3", {{"graph_id", "g1"}})}));
}

// Sends an id holding a slash, a question mark, a hash, a space and a non-ASCII letter. If one of
// them went out unencoded, the URL would split there and the fake would look up another document.
TEST_F(ClientTest, IdsTravelAsOneSegment) {
  const std::string id = "a/b?c#d é";
  fake.put("Lessons", doc(id));
  auto got = get(client, "Lessons", id);
  ASSERT_TRUE(got) << got.error().text();
  // Needed besides the check above, since a lookup under a wrong id would also be a success, just
  // without a document. The empty query checked below shows that "?" did not start one.
  EXPECT_TRUE(got->has_value()) << fake.requests().back().target();
  EXPECT_EQ(fake.requests().back().path, "/v1/databases/quorbit_db/collections/Lessons/documents/a%2Fb%3Fc%23d%20%C3%A9");
  EXPECT_EQ(fake.requests().back().query, "");
}

// An id that a URL parser would not keep as one segment of the document's path ("." and ".." are removed, also
// percent-encoded, and an empty one leaves the collection's own path) is refused before anything is sent: the
// request would reach another route (the collection, or every document in it). Ids that merely hold dots go out.
TEST_F(ClientTest, AnIdThatIsNoPathSegmentIsNotSent) {
  const json::Value data(json::Object{{"title", "U"}});
  for (const std::string id : {"", ".", ".."}) {
    SCOPED_TRACE("id \"" + id + "\"");
    fake.clear_requests();
    std::vector<AppwriteError> errors;
    // Each operation adds its error, so the count of three further down proves that none of them
    // succeeded. For delete this matters most, as a 404 there would have counted as success.
    if (auto r = get(client, "Lessons", id); !r) errors.push_back(r.error());
    if (auto r = update(client, "Lessons", id, data); !r) errors.push_back(r.error());
    if (auto r = remove(client, "Lessons", id); !r) errors.push_back(r.error());
    // The text after << is evaluated when the check fails, which means the list has an element and
    // front() is valid.
    EXPECT_TRUE(fake.requests().empty()) << fake.requests().front().method << " " << fake.requests().front().target();
    ASSERT_EQ(errors.size(), 3u);
    for (const AppwriteError& e : errors)
      EXPECT_EQ(e.text(), "yêu cầu Appwrite không hợp lệ: the document id \"" + id + "\" is no path segment");
  }
  for (const std::string id : {"...", ".a", "a..b"}) {
    SCOPED_TRACE(id);
    fake.put("Lessons", doc(id));
    auto got = get(client, "Lessons", id);
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_TRUE(got->has_value());
  }
}

// A page holds at most 100 documents, and a shorter page ends the listing. With 250 documents the
// offsets are 0, 100 and 200, and the last page brings 50. With exactly 100 the first page is
// full, so a second request at offset 100 has to find out that nothing follows.
TEST_F(ClientTest, Paging) {
  struct Row {
    const char* name;
    int documents;
    std::vector<std::uint32_t> offsets;
  };
  const Row rows[] = {
      {"empty collection", 0, {0}},
      {"one short page", 42, {0}},
      {"exactly one full page needs a second request", 100, {0, 100}},
      {"250 documents in three pages", 250, {0, 100, 200}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new server for each row, so that stored documents and recorded requests do not add up
    // across rows.
    FakeAppwrite server;
    for (int i = 0; i < row.documents; ++i) server.put("Lessons", doc("d" + std::to_string(i), {{"n", i}}));
    AppwriteClient c(server.config());
    auto got = list(c, "Lessons");
    ASSERT_TRUE(got) << got.error().text();
    ASSERT_EQ(got->size(), static_cast<std::size_t>(row.documents));
    // Compares position by position, so a page joined in the wrong order fails as well as a lost
    // document.
    for (int i = 0; i < row.documents; ++i) EXPECT_EQ((*got)[i], server.documents("Lessons")[i]);
    ASSERT_EQ(server.requests().size(), row.offsets.size());
    for (std::size_t i = 0; i < row.offsets.size(); ++i)
      EXPECT_EQ(server.requests()[i].query, query_param(query_limit(100)) + "&" + query_param(query_offset(row.offsets[i])));
  }
}

TEST_F(ClientTest, AServerThatIgnoresTheOffsetGivesNoList) {
  // The fake now answers offset 100 with its first 100 documents again. Taken as a new page, they
  // would put duplicates in the list and the listing would go on, since each page is full. The
  // client compares and gives up after the second request.
  fake.ignore_offset = true;
  for (int i = 0; i < 150; ++i) fake.put("Lessons", doc("d" + std::to_string(i)));
  auto got = list(client, "Lessons");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(),
            "phản hồi Appwrite không hợp lệ: the server answered the same documents for offset 100");
  EXPECT_EQ(fake.requests().size(), 2u);
}

TEST_F(ClientTest, ErrorOnALaterPageEndsTheListing) {
  for (int i = 0; i < 150; ++i) fake.put("Lessons", doc("d" + std::to_string(i)));
  fake.fault = [](const RecordedRequest& r) {
    // The offset is the last query parameter, so ends_with picks out the second page. The first
    // request gets nullopt and is answered normally with 100 of the 150 documents; those are not
    // returned as a partial list.
    return r.query.ends_with(query_param(query_offset(100))) ? std::optional(Fault{502, "bad gateway", false})
                                                             : std::nullopt;
  };
  auto got = list(client, "Lessons");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "Appwrite HTTP 502: bad gateway");
  EXPECT_EQ(fake.requests().size(), 2u);
}

TEST_F(ClientTest, AListingCutByThePageLimitIsNoList) {
  // Every page is full and new, as from a collection that keeps growing: the listing still ends.
  int served = 0;
  // The counter served gives each document a new id, d0 to d99 on the first page and d100 to d199
  // on the second. That keeps the check for repeated pages quiet and leaves the page limit as the
  // thing that ends the listing.
  fake.fault = [&](const RecordedRequest&) -> std::optional<Fault> {
    json::Array page;
    for (int i = 0; i < 100; ++i) page.push_back(doc("d" + std::to_string(served++)));
    return Fault{200, json::write(json::Value(json::Object{{"documents", json::Value(std::move(page))}})), false};
  };
  // A thousand requests take about a second; instrumented builds are slower.
  auto got = wait_for<Documents>([&](auto done) { client.list_documents("Lessons", {}, std::move(done)); }, 120'000);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "phản hồi Appwrite không hợp lệ: listing stopped after 1000 full pages");
  EXPECT_EQ(fake.requests().size(), kMaxPages);
}

// Shows how tolerant the reading of a list page is. An absent "documents" counts as an empty list,
// unknown keys are skipped, and an array is read as the fields in order, so the first element of
// the outer array is the document list. A repeated field, another JSON type, an empty body or text
// after the value is an error.
TEST_F(ClientTest, ListBodies) {
  struct Row {
    const char* name;
    std::string body;
    std::optional<std::size_t> documents;  // nullopt: InvalidResponse
    std::string message_part;
  };
  const Row rows[] = {
      {"documents absent", R"({"total":0})", 0, ""},
      {"other keys ignored", R"({"total":1,"documents":[{"$id":"a"}],"x":[]})", 1, ""},
      {"array form", R"([[{"$id":"a"},{"$id":"b"}]])", 2, ""},
      {"documents twice", R"({"documents":[],"documents":[]})", std::nullopt, "duplicate field `documents`"},
      {"a string", R"("x")", std::nullopt, "struct ListDocumentsResponse"},
      {"empty", "", std::nullopt, "EOF"},
      {"trailing text", R"({"documents":[]} x)", std::nullopt, "trailing"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Every request of the row gets this body. No row holds 100 documents, so one page ends the
    // listing.
    fake.fault = [&](const RecordedRequest&) { return std::optional(Fault{200, row.body, false}); };
    auto got = list(client, "Lessons");
    // Tests whether a count is present, not whether it is nonzero: the row expecting 0 documents
    // belongs in this branch.
    if (row.documents) {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(got->size(), *row.documents);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, AppwriteError::Kind::InvalidResponse);
      EXPECT_NE(got.error().message.find(row.message_part), std::string::npos) << got.error().message;
      EXPECT_TRUE(got.error().text().starts_with("phản hồi Appwrite không hợp lệ: "));
    }
  }
}

TEST_F(ClientTest, ErrorTexts) {
  struct Row {
    const char* name;
    // With nullopt the fake answers by itself, which the first row uses to get a real 404 for an
    // unknown document.
    std::optional<Fault> fault;
    std::function<std::optional<AppwriteError>()> run;
    std::string expected;
  };
  // Has to match the fake's own 404 body exactly, since an HTTP error text carries the body
  // unchanged after the status.
  const std::string missing =
      R"({"code":404,"message":"Document with the requested ID could not be found.","type":"document_not_found"})";
  // This helper and the four after it return nullopt when the operation succeeds, so an unexpected
  // success fails the ASSERT_TRUE(error) in the loop.
  auto create_error = [&]() -> std::optional<AppwriteError> {
    auto r = create(client, "Lessons", "x", json::Value(json::Object{}));
    return r ? std::nullopt : std::optional(r.error());
  };
  auto update_error = [&]() -> std::optional<AppwriteError> {
    auto r = update(client, "Lessons", "absent", json::Value(json::Object{}));
    return r ? std::nullopt : std::optional(r.error());
  };
  auto get_error = [&]() -> std::optional<AppwriteError> {
    auto r = get(client, "Lessons", "x");
    return r ? std::nullopt : std::optional(r.error());
  };
  auto delete_error = [&]() -> std::optional<AppwriteError> {
    auto r = remove(client, "Lessons", "x");
    return r ? std::nullopt : std::optional(r.error());
  };
  auto list_error = [&]() -> std::optional<AppwriteError> {
    auto r = list(client, "Lessons");
    return r ? std::nullopt : std::optional(r.error());
  };
  // A 404 depends on the operation: update and create report it as an error, while get and delete,
  // in the tests above, treat it as a success. The 302 row shows that a redirect is reported with
  // its own status.
  const std::vector<Row> rows = {
      {"update of a missing document is an HTTP error", std::nullopt, update_error, "Appwrite HTTP 404: " + missing},
      {"list answered 401", Fault{401, R"({"message":"no","type":"general_unauthorized_scope","code":401})", false},
       list_error, R"(Appwrite HTTP 401: {"message":"no","type":"general_unauthorized_scope","code":401})"},
      {"create answered 404", Fault{404, "gone", false}, create_error, "Appwrite HTTP 404: gone"},
      {"create with an empty 2xx body", Fault{201, "", false}, create_error,
       "phản hồi Appwrite không hợp lệ: EOF while parsing a value at line 1 column 0"},
      {"get with a malformed 2xx body", Fault{200, "{nope", false}, get_error, ""},
      {"get answered 500", Fault{500, "boom", false}, get_error, "Appwrite HTTP 500: boom"},
      {"delete answered 500 with an empty body", Fault{500, "", false}, delete_error, "Appwrite HTTP 500: "},
      {"a redirect is not followed", Fault{302, "", false}, get_error, "Appwrite HTTP 302: "},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fake.fault = [&](const RecordedRequest&) { return row.fault; };
    auto error = row.run();
    ASSERT_TRUE(error);
    // An empty expectation stands for the malformed body, where the kind of error is checked but
    // not its wording.
    if (row.expected.empty()) EXPECT_EQ(error->kind, AppwriteError::Kind::InvalidResponse) << error->text();
    else EXPECT_EQ(error->text(), row.expected);
  }
}

// An id already in use is reported as an ordinary HTTP error; callers tell it apart by status 409,
// as there is no separate kind checked here.
TEST_F(ClientTest, DuplicateIdIsAConflict) {
  fake.put("Lessons", doc("l1"));
  auto r = create(client, "Lessons", "l1", json::Value(json::Object{}));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, AppwriteError::Kind::Http);
  EXPECT_EQ(r.error().status, 409);
}

TEST_F(ClientTest, WrongKeyIsUnauthorized) {
  AppwriteConfig config = fake.config();
  config.api_key = "other";
  AppwriteClient other(config);
  auto r = get(other, "Lessons", "l1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 401);
}

// A project id or key with a forbidden control character costs the request that one header, while
// the rest is still sent. The tab in the third row is allowed, so there the project header stays
// and the key is dropped.
TEST_F(ClientTest, HeaderWithAControlCharacterIsLeftOut) {
  struct Row {
    const char* name;
    std::string project;
    std::string key;
    Headers expected;
  };
  const Row rows[] = {
      {"line break in the project id", "proj\n-1", FakeAppwrite::kKey,
       {{"Content-Type", "application/json"}, {"X-Appwrite-Key", FakeAppwrite::kKey}}},
      {"carriage return in the key", FakeAppwrite::kProject, "key\r\nX-Evil: 1",
       {{"Content-Type", "application/json"}, {"X-Appwrite-Project", FakeAppwrite::kProject}}},
      {"DEL in the key, tab in the project", "proj\t1", "k\x7f",
       {{"Content-Type", "application/json"}, {"X-Appwrite-Project", "proj\t1"}}},
  };
  // libsoup refuses CR and LF itself, with a critical message; ours must have dropped the header before that.
  int complaints = 0;
  // The callback is a plain C function pointer, so the lambda cannot capture; it reaches the
  // counter through the user-data pointer.
  const guint handler = g_log_set_handler(
      "libsoup", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); }, &complaints);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    AppwriteConfig config = fake.config();
    config.project_id = row.project;
    config.api_key = row.key;
    AppwriteClient c(config);
    fake.clear_requests();
    auto r = get(c, "Lessons", "l1");
    ASSERT_FALSE(r);  // the fake refuses a request without its key and project
    EXPECT_EQ(r.error().status, 401);
    ASSERT_EQ(fake.requests().size(), 1u);
    EXPECT_EQ(fake.requests()[0].app_headers(), row.expected);
    // Had the line break in the second row's key been sent, the text after it would have arrived
    // as a header of its own.
    EXPECT_FALSE(fake.requests()[0].header("X-Evil"));
  }
  g_log_remove_handler("libsoup", handler);
  EXPECT_EQ(complaints, 0);
}

// Error texts may quote what the server sent, so each occurrence of the key is replaced by
// "[redacted]". One row covers a status body that repeats the key twice, the other a parser
// message that quotes the value it read.
TEST_F(ClientTest, TheKeyNeverAppearsInAnErrorText) {
  const std::string key = FakeAppwrite::kKey;
  struct Row {
    const char* name;
    Fault fault;
    std::function<std::optional<AppwriteError>()> run;
    std::string expected;
  };
  auto get_error = [&]() -> std::optional<AppwriteError> {
    auto r = get(client, "Lessons", "l1");
    return r ? std::nullopt : std::optional(r.error());
  };
  auto list_error = [&]() -> std::optional<AppwriteError> {
    auto r = list(client, "Lessons");
    return r ? std::nullopt : std::optional(r.error());
  };
  // The column in the second row belongs to the body as received: with the replacement already
  // made, the quoted string would be 12 characters long, short of column 17.
  const std::vector<Row> rows = {
      {"status body echoing the key", Fault{500, "echo: " + key + " and " + key, false}, get_error,
       "Appwrite HTTP 500: echo: [redacted] and [redacted]"},
      {"reader message quoting the key", Fault{200, "\"" + key + "\"", false}, list_error,
       "phản hồi Appwrite không hợp lệ: invalid type: string \"[redacted]\", expected struct ListDocumentsResponse at line 1 column 17"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    fake.fault = [&](const RecordedRequest&) { return std::optional(row.fault); };
    auto error = row.run();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), row.expected);
    EXPECT_EQ(error->text().find(key), std::string::npos);
  }
  // A document that happens to hold the same text is data, and comes back unchanged.
  fake.fault = nullptr;
  // With the fault cleared, the fake answers from its stored documents again.
  fake.put("Lessons", doc("l1", {{"note", key}}));
  auto r = get(client, "Lessons", "l1");
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ(*(*r)->find("note")->as_string(), key);
}

TEST(ClientNetwork, ConnectionRefused) {
  // A port that was just free: nothing listens there.
  unsigned port = 0;
  {
    FakeAppwrite gone;
    port = static_cast<unsigned>(std::stoi(gone.endpoint().substr(17)));
  }
  AppwriteConfig config{"http://127.0.0.1:" + std::to_string(port) + "/v1", "p", "k", "db", "L", "G", "N", "E"};
  AppwriteClient c(config);
  auto r = wait_for<std::optional<json::Value>>([&](auto done) { c.get_document("L", "x", std::move(done)); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, AppwriteError::Kind::Network);
  // Just the prefix is compared, since the words after it describe the failed connection and are
  // not fixed by this test.
  EXPECT_TRUE(r.error().text().starts_with("lỗi mạng Appwrite: ")) << r.error().text();
}

TEST(ClientNetwork, UnusableEndpoint) {
  AppwriteConfig config{"localhost:1/v1", "p", "k", "db", "L", "G", "N", "E"};
  AppwriteClient c(config);
  auto r = wait_for<std::optional<json::Value>>([&](auto done) { c.get_document("L", "x", std::move(done)); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "lỗi mạng Appwrite: invalid request URL: localhost:1/v1/databases/db/collections/L/documents/x");
}

// An answer is read up to the client's cap and no further: at the cap it is the answer, past it the request
// fails, whatever the operation and the status.
TEST(ClientAnswerCap, AnAnswerPastTheCapIsANetworkError) {
  constexpr std::size_t kCap = 1000;
  // Two quotes and 998 letters make exactly 1000 bytes; the next string has 999 letters and so
  // 1001 bytes.
  const std::string at_cap = "\"" + std::string(kCap - 2, 'x') + "\"";
  const std::string past_cap = "\"" + std::string(kCap - 1, 'x') + "\"";
  const std::string too_long = "lỗi mạng Appwrite: the answer is longer than 1000 bytes";
  struct Row {
    const char* name;
    unsigned status;
    std::string body;
    bool list;
    std::string expected;  // the error text, or empty for an answer read whole
  } rows[] = {
      {"a document at the cap", 200, at_cap, false, ""},
      {"a document one byte past it", 200, past_cap, false, too_long},
      {"a failure's page past it", 500, std::string(5 * kCap, 'e'), false, too_long},
      {"a list page past it", 200, R"({"documents":[)" + past_cap + "]}", true, too_long},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    FakeAppwrite fake;
    fake.fault = [&row](const RecordedRequest&) { return std::optional(Fault{row.status, row.body, false}); };
    AppwriteClient c(fake.config(), ClientOptions{.limits = {}, .max_answer_bytes = kCap});
    std::string error;
    if (row.list) {
      auto r = wait_for<Documents>([&](auto done) { c.list_documents("Lessons", {}, std::move(done)); });
      if (!r) error = r.error().text();
    } else {
      auto r = wait_for<std::optional<json::Value>>([&](auto done) { c.get_document("Lessons", "x", std::move(done)); });
      // The body is a bare JSON string, whose value lacks the two quotes: 998 characters for 1000
      // bytes.
      if (!r) error = r.error().text();
      else EXPECT_EQ(r->value().as_string()->size(), kCap - 2);
    }
    EXPECT_EQ(error, row.expected);
  }
}

// The fault gives neither status nor body and stalls, so the connection stands but no answer
// comes. The connect limit of 5000 ms is far longer than the total limit of 150 ms, which must
// therefore be the one that fires.
TEST(ClientTimeLimits, StalledAnswerEndsAtTheTotalLimit) {
  FakeAppwrite fake;
  fake.fault = [](const RecordedRequest&) { return std::optional(Fault{std::nullopt, std::nullopt, true}); };
  AppwriteClient c(fake.config(), ClientOptions{TimeLimits{std::chrono::milliseconds(5000), std::chrono::milliseconds(150)}});
  const auto start = std::chrono::steady_clock::now();
  auto r = wait_for<std::optional<json::Value>>([&](auto done) { c.get_document("Lessons", "x", std::move(done)); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "lỗi mạng Appwrite: no answer within 150 ms");
  // Stays below the 5000 ms connect limit, so a request ended by that limit would fail here, while
  // a slow machine still has plenty of room.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

TEST(ClientTimeLimits, ConnectLimitDoesNotCutAnAnsweredRequest) {
  // The connection is made at once, so a connect limit shorter than the stall does not fire; the total one does.
  // The connect limit leaves room for a loaded machine to connect on loopback.
  FakeAppwrite fake;
  fake.fault = [](const RecordedRequest&) { return std::optional(Fault{std::nullopt, std::nullopt, true}); };
  // Connect limit 700 ms, total limit 1500 ms. A connect limit still running after the connection
  // was made would end the request at 700 ms, with the other text.
  AppwriteClient c(fake.config(), ClientOptions{TimeLimits{std::chrono::milliseconds(700), std::chrono::milliseconds(1500)}});
  auto r = wait_for<std::optional<json::Value>>([&](auto done) { c.get_document("Lessons", "x", std::move(done)); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "lỗi mạng Appwrite: no answer within 1500 ms");
}

TEST(ClientTimeLimits, ConnectionThatIsNeverAcceptedEndsAtTheConnectLimit) {
  // A listener whose accept queue is full drops further connection attempts, so connecting never completes.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  // The port stays 0, so the kernel picks a free one at bind; getsockname then writes it back into
  // addr for the fillers and the client.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(listen(listener, 0), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  // Even a backlog of 0 can leave room for a connection, so several are opened to fill the queue.
  // They are non-blocking because connect would otherwise hang on the first one that finds it
  // full, and they stay open until the client has its result.
  for (int i = 0; i < 4; ++i) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers.push_back(s);
  }
  AppwriteConfig config{"http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/v1", "p", "k", "db", "L", "G",
                        "N", "E"};
  // Here the connect limit is the shorter one, 200 ms against 5000 ms in total, so the error has
  // to name the connection.
  AppwriteClient c(config, ClientOptions{TimeLimits{std::chrono::milliseconds(200), std::chrono::milliseconds(5000)}});
  auto r = wait_for<std::optional<json::Value>>([&](auto done) { c.get_document("L", "x", std::move(done)); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "lỗi mạng Appwrite: no connection within 200 ms");
  for (int s : fillers) close(s);
  close(listener);
}

// The completion captures a local by reference, as a caller's might capture its own object. Once
// the client is destroyed, the completion must not run, even with a request under way.
TEST(ClientLifetime, DestroyedClientDropsItsCompletion) {
  FakeAppwrite fake;
  fake.fault = [](const RecordedRequest&) { return std::optional(Fault{std::nullopt, std::nullopt, true}); };
  bool called = false;
  {
    AppwriteClient c(fake.config());
    c.get_document("Lessons", "x", [&](auto) { called = true; });
    // Waits until the fake has seen the request, so the client is destroyed in the middle of it
    // and not before it was sent.
    testing::run_until([&] { return !fake.requests().empty(); });
  }
  // Runs whatever the default main context has ready, without blocking, to give a late completion
  // the chance to show up.
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(called);
}

TEST(ClientLifetime, DestroyedClientDropsTheCompletionOfARefusedUrl) {
  // The refusal is reported from the loop; a client gone by then must not report it.
  bool called = false;
  {
    AppwriteClient c(AppwriteConfig{"nope", "p", "k", "db", "L", "G", "N", "E"});
    // The URL is refused without any network traffic, so the report is already due when the client
    // goes out of scope right after this call.
    c.get_document("L", "x", [&](auto) { called = true; });
  }
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(called);
}

// Even a request refused at once reports later, from the main loop. Callers can rely on the code
// after the call running before the completion.
TEST(ClientLifetime, CompletionNeverRunsInsideTheCall) {
  AppwriteClient c(AppwriteConfig{"nope", "p", "k", "db", "L", "G", "N", "E"});
  bool called = false;
  c.get_document("L", "x", [&](auto) { called = true; });
  EXPECT_FALSE(called);
  testing::run_until([&] { return called; });
}

}  // namespace
}  // namespace app::appwrite
