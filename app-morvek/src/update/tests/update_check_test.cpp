// The update check against a loopback feed: the statuses it ends with, its failure texts and time limit, and its
// two triggers.

#include <gtest/gtest.h>

#include "app/update/update_check.hpp"
#include "feed_server.hpp"

namespace app {
// Lives in namespace app so that GoogleTest finds it by argument-dependent lookup and a failed
// comparison shows the fields instead of raw bytes.
void PrintTo(const UpdateStatus& s, std::ostream* os) {
  *os << "{kind " << static_cast<int>(s.kind) << ", current \"" << s.current << "\", latest \"" << s.latest
      << "\", download_url \"" << s.download_url << "\", notes \"" << s.notes << "\", message \"" << s.message
      << "\"}";
}
}  // namespace app

namespace {

using app::UpdateStatus;
using app::testing::FeedAnswer;
using app::testing::FeedServer;
using app::testing::pump_until;
using K = UpdateStatus::Kind;

UpdateStatus status_of(K kind) {
  UpdateStatus s;
  s.kind = kind;
  return s;
}
// Builds the whole status expected for a found release, with 0.1.5 as the running version.
// Comparisons cover the full status, so the tests built on this helper depend on that version and
// need a change here when it moves.
UpdateStatus available(std::string latest, std::string url, std::string notes) {
  UpdateStatus s = status_of(K::Available);
  s.current = "0.1.5";
  s.latest = std::move(latest);
  s.download_url = std::move(url);
  s.notes = std::move(notes);
  return s;
}
// Current stays empty here, unlike in available(): an up-to-date status is expected to carry just
// the feed's version text, with its v if it had one.
UpdateStatus up_to_date(std::string latest) {
  UpdateStatus s = status_of(K::UpToDate);
  s.latest = std::move(latest);
  return s;
}
UpdateStatus failed(std::string message) {
  UpdateStatus s = status_of(K::Failed);
  s.message = std::move(message);
  return s;
}

// Runs one check task to its end and returns what it wrote.
UpdateStatus check(const std::string& url, std::optional<std::string> skipped = std::nullopt,
                   app::FeedLimits limits = {}) {
  ui::TestDom dom;
  // Starts as Checking because the wait below ends once checking() is false; from an idle start it
  // could end before the task had done anything.
  ui::Signal<UpdateStatus> status(status_of(K::Checking));
  dom.runtime().spawn(app::update_check_task(status, url, std::move(skipped), limits));
  // A timeout is recorded without leaving the function, so the caller still gets a status to
  // compare and its row fails with the name from SCOPED_TRACE.
  EXPECT_TRUE(pump_until(dom, [&] { return !status.peek().checking(); }));
  EXPECT_TRUE(dom.errors().empty());
  return status.peek();
}

// One server holds all the answers, and each row runs a separate check with a fresh DOM against
// one path. The rows cover version comparison, skipping, redirects, text decoding, malformed
// records and HTTP errors.
TEST(UpdateCheck, StatusForEachFeedAnswer) {
  FeedServer feed;
  feed.answer("/newer", FeedAnswer::json(200, R"({"version":"0.2.0","download_url":"https://dl.example/0.2.0","notes":"Sửa lỗi"})"));
  feed.answer("/equal", FeedAnswer::json(200, R"({"version":" v0.1.5 ","channel":"stable"})"));
  feed.answer("/older", FeedAnswer::json(200, R"({"version":"0.1.0","download_url":"https://dl.example/0.1.0"})"));
  feed.answer("/array", FeedAnswer::json(200, R"(["0.3.0","https://dl.example/0.3.0","Ba","2024-05-01"])"));
  feed.answer("/moved", FeedAnswer::redirect("/newer"));
  // The delimiter j is needed because the body itself contains a parenthesis followed by a quote,
  // which would end a plain raw string.
  feed.answer("/script", FeedAnswer::json(200, R"j({"version":"0.2.0","download_url":"javascript:alert(1)"})j"));
  // An ordinary literal, since a raw string would keep \xe9 as four characters. The single byte
  // 0xE9 before a quote isn't valid UTF-8, and the row expects U+FFFD in its place.
  feed.answer("/latin1", FeedAnswer::json(200, "{\"version\":\"0.2.0\",\"notes\":\"caf\xe9\"}"));
  // Cut off after the comma, which is its 20th character; hence column 20 in the expected message.
  feed.answer("/broken", FeedAnswer::json(200, R"({"version": "0.2.0",)"));
  feed.answer("/no-version", FeedAnswer::json(200, "{}"));
  feed.answer("/blank", FeedAnswer::json(200, R"({"version":"  "})"));
  // Null isn't the same as a missing key: notes may be left out, but a null is refused. The value
  // ends at character 31, the column in the message.
  feed.answer("/null-notes", FeedAnswer::json(200, R"({"version":"0.2.0","notes":null})"));
  feed.answer("/gone", FeedAnswer::json(404, "not here"));
  // The body is a valid record of a high version, so the row shows that the HTTP status decides
  // before the body is considered.
  feed.answer("/error", FeedAnswer::json(503, R"({"version":"9.9.9"})"));
  // 204 is a success status, so the failure comes from parsing the empty body, at column 0, and
  // not from the HTTP status.
  feed.answer("/empty-ok", FeedAnswer::json(204, ""));
  struct Row {
    const char* name;
    std::string path;
    std::optional<std::string> skipped;
    UpdateStatus expected;
  };
  const Row rows[] = {
      {"newer", "/newer", std::nullopt, available("0.2.0", "https://dl.example/0.2.0", "Sửa lỗi")},
      {"equal after trimming and the v", "/equal", std::nullopt, up_to_date("v0.1.5")},
      {"older", "/older", std::nullopt, up_to_date("0.1.0")},
      {"newer but skipped", "/newer", " 0.2.0 ", status_of(K::Dismissed)},
      {"another version skipped", "/newer", "0.1.9", available("0.2.0", "https://dl.example/0.2.0", "Sửa lỗi")},
      {"array form", "/array", std::nullopt, available("0.3.0", "https://dl.example/0.3.0", "Ba")},
      {"redirect followed", "/moved", std::nullopt, available("0.2.0", "https://dl.example/0.2.0", "Sửa lỗi")},
      {"script URL kept in the status", "/script", std::nullopt, available("0.2.0", "javascript:alert(1)", "")},
      {"invalid UTF-8 replaced", "/latin1", std::nullopt, available("0.2.0", "", "caf\uFFFD")},
      {"malformed JSON", "/broken", std::nullopt,
       failed("feed cập nhật không phải JSON hợp lệ: EOF while parsing a value at line 1 column 20")},
      {"missing version", "/no-version", std::nullopt,
       failed("feed cập nhật không phải JSON hợp lệ: missing field `version` at line 1 column 2")},
      {"blank version", "/blank", std::nullopt, failed("feed cập nhật thiếu trường version")},
      {"null notes", "/null-notes", std::nullopt,
       failed("feed cập nhật không phải JSON hợp lệ: invalid type: null, expected a string at line 1 column 31")},
      {"404", "/gone", std::nullopt, failed("Feed cập nhật trả lỗi HTTP: 404 Not Found")},
      {"503 with a feed body", "/error", std::nullopt, failed("Feed cập nhật trả lỗi HTTP: 503 Service Unavailable")},
      {"unknown path", "/missing", std::nullopt, failed("Feed cập nhật trả lỗi HTTP: 404 Not Found")},
      {"success without a body", "/empty-ok", std::nullopt,
       failed("feed cập nhật không phải JSON hợp lệ: EOF while parsing a value at line 1 column 0")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(check(feed.url(row.path), row.skipped), row.expected);
  }
}

// Covers failures without any HTTP answer. They share one prefix, followed by the client's own
// reason.
TEST(UpdateCheck, RequestsThatCannotBeMadeOrAnswered) {
  std::string closed_port_url;
  {
    // The server is destroyed at the end of this block, which leaves a well-formed URL whose port
    // nobody listens on. The URL has to be taken while the server still exists.
    FeedServer gone;
    closed_port_url = gone.url("/feed");
  }
  const std::string prefix = "Không tải được feed cập nhật: ";
  struct Row {
    const char* name;
    std::string url;
    std::string message_start;
  };
  // Where a row gives the prefix alone, the reason's wording is left open; the file URL's reason
  // is pinned in full.
  const Row rows[] = {
      {"not a URL", "feed.json", prefix},
      {"not http", "file:///etc/passwd", prefix + "not an http or https URL: file:///etc/passwd"},
      {"no host", "http:///feed", prefix},
      {"nobody listening", closed_port_url, prefix},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    UpdateStatus s = check(row.url);
    EXPECT_EQ(s.kind, K::Failed);
    EXPECT_TRUE(s.message.starts_with(row.message_start)) << s.message;
    EXPECT_GT(s.message.size(), prefix.size()) << "the client's reason follows";
  }
}

TEST(UpdateCheck, AStalledFeedEndsAtTheTimeLimit) {
  FeedServer feed;
  feed.answer("/stall", FeedAnswer::stalled());
  const auto started = std::chrono::steady_clock::now();
  // The two durations differ widely so that the message tells which one ended the check: it names
  // the 150 ms.
  UpdateStatus s = check(feed.url("/stall"), std::nullopt,
                         app::FeedLimits{std::chrono::milliseconds(5000), std::chrono::milliseconds(150)});
  EXPECT_EQ(s, failed("Không tải được feed cập nhật: no answer within 150 ms"));
  // Below both the 5000 ms limit passed above and the 5000 ms that pump_until waits, so neither of
  // those can be what ended the check.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(4000));
  // The request did reach the server and was not repeated after the time limit.
  EXPECT_EQ(feed.requests(), 1);
}

TEST(UpdateCheck, BodiesOverTheCapAreRefused) {
  FeedServer feed;
  const std::string json = R"({"version":"0.2.0"})";
  // Taken from the default limits, which check() also uses when none are passed, so the bodies
  // follow the cap if it changes.
  const std::size_t cap = app::FeedLimits{}.max_body;
  // White space after the record is allowed, so only the length tells these bodies apart.
  feed.answer("/at-cap", FeedAnswer::json(200, json + std::string(cap - json.size(), ' ')));
  // The record has 19 characters, so cap - 19 spaces make a body of exactly the cap, and this one
  // is a single byte longer.
  feed.answer("/over-cap", FeedAnswer::json(200, json + std::string(cap - json.size() + 1, ' ')));
  // Opens the notes string without closing it. The chunks of "a" that follow just lengthen that
  // string, so the JSON has no syntax error that could end the check before the cap does.
  feed.answer("/endless", FeedAnswer::streaming(R"({"version":"0.2.0","notes":")"));
  const std::string refused = "Không đọc được nội dung feed: the body is longer than " + std::to_string(cap) + " bytes";
  struct Row {
    const char* name;
    std::string path;
    UpdateStatus expected;
  };
  const Row rows[] = {
      {"a body of exactly the cap is read", "/at-cap", available("0.2.0", "", "")},
      {"one byte more is refused", "/over-cap", failed(refused)},
      {"a body that never ends is refused", "/endless", failed(refused)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(check(feed.url(row.path)), row.expected);
  }
  // The endless answer was dropped once the cap was passed, not read until the time limit (what the socket buffers
  // took beyond that is the kernel's, so the bound is loose).
  EXPECT_LT(feed.streamed(), std::size_t{32} << 20);
}

// The triggers' own decisions: whether a request is made and what the status is meanwhile.
struct Checker {
  bool manual = false;
  ui::Signal<app::Settings> settings;
  ui::Signal<UpdateStatus> status;
  bool operator==(const Checker&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto tasks = s.spawner();
    // Captures copies of the component and the spawner, because the handler runs after render has
    // returned. The copied signals still refer to the same values, which is why a test can read
    // the outcome from its own Checker.
    return ui::el("button").id("go").on_click([*this, tasks] {
      if (manual) app::check_updates_now(tasks, settings, status);
      else app::check_updates_on_start(tasks, settings, status);
    });
  }
};

// Without a URL the start-up trigger stays silent, while the manual one reports the missing
// setting. A URL of white space counts as none.
TEST(UpdateCheck, TriggersWithAndWithoutAFeedUrl) {
  FeedServer feed;
  feed.answer("/feed", FeedAnswer::json(200, R"({"version":"0.2.0"})"));
  struct Row {
    const char* name;
    bool manual;
    std::string url;
    UpdateStatus expected;
    int requests;
  };
  const Row rows[] = {
      {"start-up without a URL does nothing", false, " \t", status_of(K::Idle), 0},
      {"manual without a URL says so", true, "",
       failed("Chưa cấu hình URL feed cập nhật (thiếu QUORBIT_UPDATE_URL trong .env)."), 0},
      {"start-up with a URL", false, feed.url("/feed"), available("0.2.0", "", ""), 1},
      {"manual with a URL", true, feed.url("/feed"), available("0.2.0", "", ""), 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The server and its counter are shared by the rows, so each row looks at the difference.
    const int before = feed.requests();
    app::Settings settings;
    settings.update_feed_url = row.url;
    Checker c{.manual = row.manual,
              .settings = ui::Signal<app::Settings>(settings),
              .status = ui::Signal<UpdateStatus>(UpdateStatus{})};
    ui::TestDom dom;
    dom.mount(c);
    dom.click("#go");
    // Rows without a request are not pumped: their status must be final as soon as the click
    // returns.
    if (row.requests > 0) {
      // Nothing has been pumped since the click, so it is the trigger itself that sets Checking,
      // before any answer can arrive.
      EXPECT_EQ(c.status.peek().kind, K::Checking);
      EXPECT_TRUE(pump_until(dom, [&] { return !c.status.peek().checking(); }));
    }
    EXPECT_EQ(c.status.peek(), row.expected);
    EXPECT_EQ(feed.requests() - before, row.requests);
  }
}

// A check still waiting for its answer must neither block a second one nor keep the status at
// Checking once the second has finished.
TEST(UpdateCheck, ManualChecksDuringACheckRunIndependently) {
  FeedServer feed;
  feed.answer("/slow", FeedAnswer::stalled());
  app::Settings settings;
  settings.update_feed_url = feed.url("/slow");
  Checker c{.manual = true,
            .settings = ui::Signal<app::Settings>(settings),
            .status = ui::Signal<UpdateStatus>(UpdateStatus{})};
  ui::TestDom dom;
  dom.mount(c);
  dom.click("#go");
  // The first request has to reach the server before the answer is replaced; otherwise it could
  // get the new answer and nothing would be left waiting.
  ASSERT_TRUE(pump_until(dom, [&] { return feed.requests() == 1; }));
  // The feed moves; a second check finds the release while the first still waits.
  feed.answer("/slow", FeedAnswer::json(200, R"({"version":"0.2.0"})"));
  dom.click("#go");
  ASSERT_TRUE(pump_until(dom, [&] { return !c.status.peek().checking(); }));
  EXPECT_EQ(c.status.peek(), available("0.2.0", "", ""));
  // Two requests show that the second click started a check of its own instead of joining the
  // first.
  EXPECT_EQ(feed.requests(), 2);
}

}  // namespace
