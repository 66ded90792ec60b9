/*
 * Runs upsert_lesson and publish_lesson_task against an in-process fake server and checks the
 * requests sent, the documents left behind and the status reported. A publish reads the lesson
 * through a callback, takes its connection settings from the environment, looks the lesson up,
 * creates or updates it, and then attaches it to a curriculum node if one is chosen and not
 * skipped. All of this advances on the default GLib main context, so a test has to keep turning
 * that context and has to hold the task's handle until the status is written.
 */
#include "app/appwrite/publish.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "env_guard.hpp"
#include "fake_appwrite.hpp"
#include "lesson_fixture.hpp"

namespace app::appwrite {
namespace {

using testing::EnvGuard;
using testing::FakeAppwrite;
using testing::Fault;
using testing::make_lesson;
using testing::RecordedRequest;
using Kind = PublishStatus::Kind;

// Has no "lesson_id" at first, so finding that member later shows that a publish attached a lesson
// to the node.
json::Value node_document(const std::string& id) {
  return json::Value(json::Object{{"$id", id}, {"title", "Node"}, {"graph_id", "g1"}});
}

TEST(Upsert, OutcomeTexts) {
  EXPECT_EQ(outcome_text(UpsertOutcome::Created), "đã tạo");
  EXPECT_EQ(outcome_text(UpsertOutcome::Updated), "đã cập nhật");
}

TEST(Upsert, CreatesThenUpdates) {
  FakeAppwrite fake;
  AppwriteClient client(fake.config());
  const engine::Lesson lesson = make_lesson();
  auto first = testing::wait_for<Upserted, PublishError>([&](auto done) { upsert_lesson(client, lesson, std::move(done)); });
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(*first, (Upserted{UpsertOutcome::Created, "lesson-1"}));
  // The same call again now finds the stored document, so it has to take the update path and leave
  // a single document.
  auto second = testing::wait_for<Upserted, PublishError>([&](auto done) { upsert_lesson(client, lesson, std::move(done)); });
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, (Upserted{UpsertOutcome::Updated, "lesson-1"}));
  ASSERT_EQ(fake.documents("Lessons").size(), 1u);
  auto expected = lesson_to_document(lesson)->data;
  // The fake stores the id as "$id" beside the attributes, so the expected attributes need it
  // added before the comparison.
  expected.as_object()->emplace("$id", "lesson-1");
  EXPECT_EQ(fake.documents("Lessons")[0], expected);
  const std::string path = "/v1/databases/quorbit_db/collections/Lessons/documents";
  const auto& r = fake.requests();
  // Each upsert is a lookup followed by a write: r[0] and r[2] are the lookups, r[1] is the create
  // and r[3] the update.
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[1].method + " " + r[1].path, "POST " + path);
  EXPECT_EQ(r[1].body, json::write(json::Value(json::Object{{"data", lesson_to_document(lesson)->data},
                                                            {"documentId", "lesson-1"}})));
  EXPECT_EQ(r[3].method + " " + r[3].path, "PATCH " + path + "/lesson-1");
  // An update names the document in its path, so unlike the create its body carries no
  // "documentId".
  EXPECT_EQ(r[3].body, json::write(json::Value(json::Object{{"data", lesson_to_document(lesson)->data}})));
}

// One publish: the server's state beforehand, the request, what the file callback returns, an
// optional disturbance, and the status and requests expected. An empty `requests` means the
// publish must stop before it contacts the server.
struct PublishRow {
  const char* name;
  bool lesson_on_server = false;  // the lesson document exists before
  bool node_on_server = true;
  // The node to attach to; `skip` wins over it when both are set.
  std::optional<std::string> node_id;
  bool skip = false;
  std::expected<PublishableLesson, std::string> file;
  std::optional<std::string> unset_variable;
  std::function<std::optional<Fault>(const RecordedRequest&)> fault;
  PublishStatus expected;
  std::vector<std::string> requests;  // "METHOD path-after-collections/"
};

TEST(PublishLessonTask, EveryPath) {
  // The two flags are told apart by the rows below: false in the first gives the "not Ready"
  // refusal, false in the second the "no approved release" one.
  const PublishableLesson ready{make_lesson(), true, true};
  const PublishableLesson generating{make_lesson(), false, true};
  const PublishableLesson unreleased{make_lesson(), true, false};
  PublishableLesson dotted{make_lesson(), true, true};
  dotted.lesson.id = ".";
  // The client's error text quotes the whole body of the 404, not just its "message" member, so
  // the full JSON is needed here.
  const std::string not_found =
      R"({"code":404,"message":"Document with the requested ID could not be found.","type":"document_not_found"})";
  const std::vector<PublishRow> rows = {
      {"created, attaching skipped", false, true, std::nullopt, true, ready, {}, {},
       {Kind::Done, "Đã đăng lesson (đã tạo): lesson-1"},
       {"GET Lessons/documents/lesson-1", "POST Lessons/documents"}},
      {"created, no node chosen", false, true, std::nullopt, false, ready, {}, {},
       {Kind::Done, "Đã đăng lesson (đã tạo): lesson-1"},
       {"GET Lessons/documents/lesson-1", "POST Lessons/documents"}},
      {"updated and attached", true, true, "n1", false, ready, {}, {},
       {Kind::Done, "Đã đăng (đã cập nhật) và gắn vào node n1."},
       {"GET Lessons/documents/lesson-1", "PATCH Lessons/documents/lesson-1", "PATCH CurriculumNodes/documents/n1"}},
      {"created and attached", false, true, "n1", false, ready, {}, {},
       {Kind::Done, "Đã đăng (đã tạo) và gắn vào node n1."},
       {"GET Lessons/documents/lesson-1", "POST Lessons/documents", "PATCH CurriculumNodes/documents/n1"}},
      {"skip while a node is chosen leaves the node alone", true, true, "n1", true, ready, {}, {},
       {Kind::Done, "Đã đăng lesson (đã cập nhật): lesson-1"},
       {"GET Lessons/documents/lesson-1", "PATCH Lessons/documents/lesson-1"}},
      {"node deleted meanwhile: partial success shown as failure", false, false, "n1", false, ready, {}, {},
       {Kind::Failed, "Đăng lesson OK nhưng gắn node thất bại: Appwrite HTTP 404: " + not_found},
       {"GET Lessons/documents/lesson-1", "POST Lessons/documents", "PATCH CurriculumNodes/documents/n1"}},
      {"not ready", false, true, "n1", false, generating, {}, {},
       {Kind::Failed, "Bài chưa Ready — không thể đăng."}, {}},
      {"not released as the file holds it", false, true, "n1", false, unreleased, {}, {},
       {Kind::Failed, "Bài chưa có release đã duyệt — không thể đăng."}, {}},
      // Sent, "." would leave the path of the collection's documents: the lookup would list them all, and the
      // update would go to every one of them.
      {"a lesson id that is no path segment", true, true, "n1", false, dotted, {}, {},
       {Kind::Failed, "Upsert thất bại: yêu cầu Appwrite không hợp lệ: the document id \".\" is no path segment"}, {}},
      {"unreadable file", false, true, "n1", false, std::unexpected(std::string("file is corrupt: EOF")), {}, {},
       {Kind::Failed, "Không đọc được lesson: file is corrupt: EOF"}, {}},
      {"key missing", false, true, "n1", false, ready, "APPWRITE_API_KEY", {},
       {Kind::Failed, "thiếu biến môi trường APPWRITE_API_KEY"}, {}},
      {"endpoint missing", false, true, "n1", false, ready, "APPWRITE_ENDPOINT", {},
       {Kind::Failed, "thiếu biến môi trường APPWRITE_ENDPOINT"}, {}},
      {"server error before any write", false, true, "n1", false, ready, {},
       [](const RecordedRequest&) { return std::optional(Fault{500, "boom", false}); },
       {Kind::Failed, "Upsert thất bại: Appwrite HTTP 500: boom"}, {"GET Lessons/documents/lesson-1"}},
      {"create refused", false, true, "n1", false, ready, {},
       [](const RecordedRequest& r) {
         // Only the create is disturbed. The lookup still gets its normal 404, which is what leads
         // the publish on to the POST.
         return r.method == "POST" ? std::optional(Fault{400, "bad", false}) : std::nullopt;
       },
       {Kind::Failed, "Upsert thất bại: Appwrite HTTP 400: bad"},
       {"GET Lessons/documents/lesson-1", "POST Lessons/documents"}},
      {"invalid answer to the lookup", false, true, "n1", false, ready, {},
       [](const RecordedRequest&) { return std::optional(Fault{200, "", false}); },
       {Kind::Failed, "Upsert thất bại: phản hồi Appwrite không hợp lệ: EOF while parsing a value at line 1 column 0"},
       {"GET Lessons/documents/lesson-1"}},
      {"stalled server", false, true, "n1", false, ready, {},
       [](const RecordedRequest&) { return std::optional(Fault{std::nullopt, std::nullopt, true}); },
       {Kind::Failed, "Upsert thất bại: lỗi mạng Appwrite: no answer within 200 ms"},
       {"GET Lessons/documents/lesson-1"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new server for each row, so that documents and recorded requests do not carry over.
    FakeAppwrite fake;
    EnvGuard env({{"APPWRITE_ENDPOINT", fake.endpoint()},
                  {"APPWRITE_PROJECT_ID", FakeAppwrite::kProject},
                  {"APPWRITE_API_KEY", FakeAppwrite::kKey}});
    // Has to follow the guard, which sets all three variables; the other two stay valid, so the
    // error must name this one.
    if (row.unset_variable) unsetenv(row.unset_variable->c_str());
    if (row.lesson_on_server) fake.put("Lessons", json::Value(json::Object{{"$id", "lesson-1"}, {"title", "old"}}));
    if (row.node_on_server) fake.put("CurriculumNodes", node_document("n1"));
    fake.fault = row.fault;

    std::vector<PublishStatus> written;
    std::filesystem::path asked;
    // The handle has to outlive the waiting below, since dropping it ends the publish. The 200 ms
    // limit passed at the end is the one quoted in the stalled row's text, and it keeps that row
    // short.
    auto running = publish_lesson_task(
        PublishRequest{"/lessons/phan-so.json", row.node_id, row.skip},
        [&](const std::filesystem::path& p) {
          asked = p;
          return row.file;
        },
        [&](PublishStatus s) { written.push_back(std::move(s)); },
        ClientOptions{TimeLimits{std::chrono::milliseconds(1000), std::chrono::milliseconds(200)}});
    // The result is not checked here: if the time runs out, `written` is empty and the size check
    // below fails.
    testing::run_until([&] { return !written.empty(); });
    // Some extra non-blocking turns give a wrongly repeated status the chance to arrive before the
    // count is checked.
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);

    // Holds for the rows with a missing variable too, so the file must be read even when the
    // configuration turns out to be unusable.
    EXPECT_EQ(asked, "/lessons/phan-so.json");
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].kind, row.expected.kind);
    EXPECT_EQ(written[0].text, row.expected.text);
    std::vector<std::string> seen;
    // Stripped to keep the rows short: "/v1/databases/quorbit_db/collections/Lessons/documents" is
    // compared as "Lessons/documents". A path outside this prefix is kept whole and so fails the
    // comparison.
    const std::string prefix = "/v1/databases/quorbit_db/collections/";
    for (const auto& r : fake.requests())
      seen.push_back(r.method + " " + (r.path.starts_with(prefix) ? r.path.substr(prefix.size()) : r.path));
    EXPECT_EQ(seen, row.requests);
    // The failure text starting with "Đăng lesson OK" is included because the lesson was stored
    // and only the attaching failed. The count is 1 after an update as well, which rules out a
    // second copy.
    if (row.expected.kind == Kind::Done || row.expected.text.starts_with("Đăng lesson OK")) {
      EXPECT_EQ(fake.documents("Lessons").size(), 1u);
    }
    if (row.node_on_server) {
      auto node = fake.documents("CurriculumNodes")[0];
      const bool attached = node.find("lesson_id") != nullptr;
      // The node must stay untouched after any failure, after a skip and when no node was chosen.
      EXPECT_EQ(attached, row.expected.kind == Kind::Done && row.node_id && !row.skip);
    }
  }
}

// The publish belongs to the holder of its handle: dropped while a request runs, the task sends nothing more and
// writes no status, whatever the server answers later.
TEST(PublishLessonTask, DroppingTheHandleEndsThePublish) {
  // Drops the handle once during the lookup and once during the create, the two points after which
  // another request would normally follow.
  for (const char* slow : {"GET", "POST"}) {
    SCOPED_TRACE(slow);
    FakeAppwrite fake;
    EnvGuard env({{"APPWRITE_ENDPOINT", fake.endpoint()},
                  {"APPWRITE_PROJECT_ID", FakeAppwrite::kProject},
                  {"APPWRITE_API_KEY", FakeAppwrite::kKey}});
    fake.put("CurriculumNodes", node_document("n1"));
    fake.fault = [slow](const RecordedRequest& r) -> std::optional<Fault> {
      // Other methods get their normal answer at once, so the POST round passes quickly through
      // its lookup.
      if (r.method != slow) return std::nullopt;
      Fault f;
      f.delay_ms = 100;
      return f;
    };
    std::vector<PublishStatus> written;
    auto running = publish_lesson_task(
        PublishRequest{"/lessons/phan-so.json", "n1", false},
        [](const std::filesystem::path&) {
          return std::expected<PublishableLesson, std::string>(PublishableLesson{make_lesson(), true, true});
        },
        [&](PublishStatus s) { written.push_back(std::move(s)); });
    ASSERT_TRUE(running);
    // The request that is held back is the first one for GET and the second for POST. The
    // string_view makes this a comparison of text; two char pointers would compare addresses.
    const std::size_t seen = std::string_view(slow) == "GET" ? 1 : 2;
    // A request is recorded before its delayed answer is sent, so at this point the publish is
    // still waiting for that answer.
    ASSERT_TRUE(testing::run_until([&] { return fake.requests().size() == seen; }));
    running.reset();
    // Long enough for the slow answer and whatever would follow it.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
         std::chrono::steady_clock::now() < end;)
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // An unchanged count means that no POST followed the slow lookup and no PATCH of the node
    // followed the slow create.
    EXPECT_EQ(fake.requests().size(), seen);
    EXPECT_TRUE(written.empty());
    EXPECT_EQ(fake.documents("CurriculumNodes")[0].find("lesson_id"), nullptr);
  }
}

}  // namespace
}  // namespace app::appwrite
