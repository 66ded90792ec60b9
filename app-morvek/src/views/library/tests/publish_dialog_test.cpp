#include "app/views/library/publish_dialog.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app/views/style/double_click.hpp"
#include "env_guard.hpp"
#include "fake_appwrite.hpp"
#include "library_fixture.hpp"
#include "testing/env.hpp"
#include "testing/golden.hpp"
#include "ui/test_dom.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
namespace json = engine::json;
using appwrite::testing::EnvGuard;
using appwrite::testing::FakeAppwrite;
using appwrite::testing::Fault;
using appwrite::testing::RecordedRequest;
using library_testing::SeedLesson;
using library_testing::put_lesson;
using testing_support::TempDir;

const char* const kConfirm = "#publish-dialog-confirm";
const char* const kSkip = "#publish-skip-attach";
const char* const kGraphs = "#publish-graph-select";
const char* const kNodes = "#publish-node-select";
const char* const kGateText = "Chọn node để gắn, hoặc bật «Bỏ qua gắn node».";

json::Value document(json::Object o) { return json::Value(std::move(o)); }

// Shows the dialog while `open` holds, as the library browser does; closing clears it.
struct DialogHost {
  ui::Signal<bool> open;
  LibraryRow row;
  fs::path root;
  bool operator==(const DialogHost&) const = default;
  ui::Node render(ui::Scope& s) const {
    auto close = s.use_callback<void()>([open = open] { open.set(false); });
    return ui::el("div").child(open.read() ? ui::component(PublishDialogProps{row, root, close}) : ui::Node());
  }
};

// A fake database with a configuration that names it, a lesson file, and the dialog over that lesson.
struct Dialog {
  std::unique_ptr<FakeAppwrite> fake = std::make_unique<FakeAppwrite>();
  EnvGuard env{{{"APPWRITE_ENDPOINT", fake->endpoint()},
                {"APPWRITE_PROJECT_ID", FakeAppwrite::kProject},
                {"APPWRITE_API_KEY", FakeAppwrite::kKey}}};
  TempDir dir;
  ui::TestDom dom;
  ui::Signal<bool> open{true};

  LibraryRow row;

  // `mount_now` false leaves the mounting to the test, which may first set up faults.
  explicit Dialog(LessonGenerationState state = GenerationReady{}, bool mount_now = true) {
    row.lesson_id = "a";
    row.title = "Đại số";
    row.path = put_lesson(dir / "l", {"a", "Đại số", state});
    library_testing::put_release(dir / "l", library_testing::lesson("a", "Đại số"), "a-r1");
    row.generation_state = state;
    if (mount_now) mount();
  }
  void mount() { dom.mount(DialogHost{open, row, dir / "l"}); }
  void graph(const std::string& id, const std::string& title) {
    fake->put("CurriculumGraphs", document({{"$id", id}, {"title", title}, {"domain", "math"}}));
  }
  void node(const std::string& id, const std::string& title, const std::string& graph, const char* topic) {
    json::Object o{{"$id", id}, {"title", title}, {"graph_id", graph}};
    if (topic) o.emplace("topic", topic);
    fake->put("CurriculumNodes", document(std::move(o)));
  }
  // Runs the loop (the client's requests, then the dialog's tasks) until `done` holds.
  bool until(const std::function<bool()>& done) {
    return appwrite::testing::run_until([&] {
      dom.flush();
      return done();
    });
  }
  // Runs the loop for `ms` milliseconds whatever happens.
  void settle(int ms) {
    bool over = false;
    guint timer = g_timeout_add(static_cast<guint>(ms), [](gpointer flag) -> gboolean {
      *static_cast<bool*>(flag) = true;
      return G_SOURCE_REMOVE;
    }, &over);
    while (!over) {
      g_main_context_iteration(nullptr, TRUE);
      dom.flush();
    }
    (void)timer;
  }
  std::vector<std::string> options(const char* select) const {
    const std::string html = dom.html(select);
    std::vector<std::string> out;
    // An empty value is written as the bare attribute.
    const std::regex re("<option value(?:=\"([^\"]*)\")?>([^<]*)</option>");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), re); it != std::sregex_iterator(); ++it)
      out.push_back(std::string((*it)[1]) + "=" + std::string((*it)[2]));
    return out;
  }
  std::size_t lesson_requests() const {
    std::size_t n = 0;
    for (const auto& r : fake->requests()) n += r.path.find("/collections/Lessons/") != std::string::npos;
    return n;
  }
};

bool has_text(const ui::TestDom& dom, const std::string& text) {
  return dom.html().find(">" + text + "<") != std::string::npos;
}

TEST(PublishDialog, WithoutGraphsItPublishesTheLessonAlone) {
  Dialog d;
  const std::string notice =
      "Chưa có CurriculumGraph trên Appwrite. Vẫn đăng được bài; seed curriculum để gắn lộ trình.";
  ASSERT_TRUE(d.until([&] { return has_text(d.dom, notice); }));
  EXPECT_EQ(d.dom.text("#publish-dialog h3"), "Đăng bài lên Appwrite");
  EXPECT_EQ(d.dom.prop(kSkip, "checked"), "true");
  EXPECT_TRUE(d.dom.attr(kSkip, "disabled").has_value());
  EXPECT_FALSE(d.dom.exists("label[for=publish-graph-select]"));
  d.dom.click(kConfirm);
  EXPECT_TRUE(has_text(d.dom, "Đang đăng…"));
  ASSERT_TRUE(d.until([&] { return has_text(d.dom, "Đã đăng lesson (đã tạo): a"); }));
  EXPECT_TRUE(d.dom.attr(kConfirm, "disabled").has_value()) << "done: Đăng stays off";
  ASSERT_EQ(d.fake->documents("Lessons").size(), 1u);
  EXPECT_EQ(*d.fake->documents("Lessons")[0].find("title")->as_string(), "Đại số");
}

TEST(PublishDialog, PublishesAndAttachesToTheChosenNode) {
  Dialog d;
  d.graph("toan-6", "Toán");
  d.node("n1", "Phân số", "toan-6", "fractions");
  d.node("n2", "Số thập phân", "toan-6", nullptr);
  d.node("x1", "Khác", "other", "x");
  ASSERT_TRUE(d.until([&] { return d.dom.exists(kGraphs); }));
  EXPECT_EQ(d.options(kGraphs), (std::vector<std::string>{"=— Chọn graph —", "toan-6=Toán (toan-6)"}));
  EXPECT_TRUE(has_text(d.dom, "Chọn graph trước."));
  d.dom.change(kGraphs, "toan-6");
  EXPECT_TRUE(has_text(d.dom, "Đang tải node…"));
  ASSERT_TRUE(d.until([&] { return d.dom.exists(kNodes); }));
  EXPECT_EQ(d.options(kNodes),
            (std::vector<std::string>{"=— Chọn node —", "n1=Phân số (fractions)", "n2=Số thập phân ()"}));
  d.dom.change(kNodes, "n1");
  d.dom.click(kConfirm);
  EXPECT_TRUE(d.dom.attr(kConfirm, "disabled").has_value());
  ASSERT_TRUE(d.until([&] { return has_text(d.dom, "Đã đăng (đã tạo) và gắn vào node n1."); }));
  std::vector<std::string> sent;
  for (const auto& r : d.fake->requests())
    sent.push_back(r.method + " " + r.path.substr(r.path.find("/collections/") + 13));
  EXPECT_EQ(sent, (std::vector<std::string>{"GET CurriculumGraphs/documents", "GET CurriculumNodes/documents",
                                            "GET Lessons/documents/a", "POST Lessons/documents",
                                            "PATCH CurriculumNodes/documents/n1"}));
  for (const auto& n : d.fake->documents("CurriculumNodes")) {
    if (*n.find("$id")->as_string() == "n1") {
      EXPECT_EQ(*n.find("lesson_id")->as_string(), "a");
    }
  }
}

TEST(PublishDialog, TheGateAndTheChoices) {
  Dialog d;
  d.graph("toan-6", "Toán");
  d.graph("ly-6", "Lý");
  d.node("n1", "Phân số", "toan-6", "fractions");
  ASSERT_TRUE(d.until([&] { return d.dom.exists(kGraphs); }));

  d.dom.click(kConfirm);
  EXPECT_TRUE(has_text(d.dom, kGateText)) << "neither a node nor the switch";

  d.dom.change(kGraphs, "toan-6");
  ASSERT_TRUE(d.until([&] { return d.dom.exists(kNodes); }));
  d.dom.change(kNodes, "n1");
  d.dom.toggle(kSkip, true);
  EXPECT_FALSE(d.dom.exists(kGraphs)) << "skipping hides the pickers";
  d.dom.toggle(kSkip, false);
  EXPECT_EQ(d.dom.prop(kGraphs, "value"), "toan-6") << "the graph chosen is shown again";
  EXPECT_EQ(d.dom.prop(kNodes, "value"), "") << "the node choice went with the tick";
  d.dom.click(kConfirm);
  EXPECT_TRUE(has_text(d.dom, kGateText));

  d.dom.change(kGraphs, "ly-6");
  ASSERT_TRUE(d.until([&] { return d.dom.exists(kNodes); }));
  EXPECT_EQ(d.options(kNodes), (std::vector<std::string>{"=— Chọn node —"})) << "a graph without nodes";
  d.dom.change(kGraphs, "");
  EXPECT_TRUE(has_text(d.dom, "Chọn graph trước."));
  EXPECT_FALSE(d.dom.exists(kNodes));
  EXPECT_EQ(d.lesson_requests(), 0u) << "nothing published";
}

TEST(PublishDialog, Failures) {
  struct Row {
    const char* name;
    bool configured;
    LessonGenerationState state;
    const char* failing;  // the collection path part that answers 500
    bool skip;            // tick the switch and publish
    std::string shown;
  } rows[] = {
      {"no configuration", false, GenerationReady{}, nullptr, true, "thiếu biến môi trường APPWRITE_ENDPOINT"},
      {"graph list fails", true, GenerationReady{}, "CurriculumGraphs/", false, "Appwrite HTTP 500: boom"},
      {"node list fails", true, GenerationReady{}, "CurriculumNodes/", false, "Appwrite HTTP 500: boom"},
      {"lesson request fails", true, GenerationReady{}, "Lessons/", true, "Upsert thất bại: Appwrite HTTP 500: boom"},
      {"lesson not ready", true, GenerationGenerating{1}, nullptr, true, "Bài chưa Ready — không thể đăng."},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Dialog d(row.state, false);
    if (!row.configured) d.env.set("APPWRITE_ENDPOINT", std::nullopt);
    d.graph("toan-6", "Toán");
    const std::string failing = row.failing ? row.failing : "";
    d.fake->fault = [failing](const RecordedRequest& r) -> std::optional<Fault> {
      if (!failing.empty() && r.path.find("/collections/" + failing) != std::string::npos)
        return Fault{500, "boom", false};
      return std::nullopt;
    };
    d.mount();
    if (failing == "CurriculumNodes/") {
      ASSERT_TRUE(d.until([&] { return d.dom.exists(kGraphs); }));
      d.dom.change(kGraphs, "toan-6");
    }
    if (row.skip) {
      ASSERT_TRUE(d.until([&] { return !has_text(d.dom, "Đang tải graph…"); }));
      d.dom.toggle(kSkip, true);
      d.dom.click(kConfirm);
    }
    EXPECT_TRUE(d.until([&] { return has_text(d.dom, row.shown); })) << d.dom.html("#publish-dialog");
    if (!row.configured) {
      d.dom.toggle(kSkip, false);
      EXPECT_TRUE(has_text(d.dom, "Chọn graph trước."));
    }
  }
}

// The dialog's markup: graphs and nodes listed with the gate's refusal; a graph list that failed; without graphs,
// while publishing and once published.
TEST(PublishDialog, Markup) {
  {
    Dialog d;
    d.graph("toan-6", "Toán");
    d.graph("ly-6", "Lý");
    d.node("n1", "Phân số", "toan-6", "fractions");
    d.node("n2", "Số thập phân", "toan-6", nullptr);
    ASSERT_TRUE(d.until([&] { return d.dom.exists(kGraphs); }));
    d.dom.change(kGraphs, "toan-6");
    ASSERT_TRUE(d.until([&] { return d.dom.exists(kNodes); }));
    d.dom.click(kConfirm);
    EXPECT_GOLDEN(d.dom.html(), ZELK_GOLDEN_DIR "/publish_dialog_loaded.html");
  }
  {
    Dialog d(GenerationReady{}, false);
    d.fake->fault = [](const RecordedRequest&) -> std::optional<Fault> { return Fault{500, "boom", false}; };
    d.mount();
    ASSERT_TRUE(d.until([&] { return has_text(d.dom, "Appwrite HTTP 500: boom"); }));
    EXPECT_GOLDEN(d.dom.html(), ZELK_GOLDEN_DIR "/publish_dialog_failed.html");
  }
  Dialog d;
  ASSERT_TRUE(d.until([&] { return d.dom.prop(kSkip, "checked") == "true"; }));
  d.dom.click(kConfirm);
  EXPECT_GOLDEN(d.dom.html(), ZELK_GOLDEN_DIR "/publish_dialog_publishing.html");
  ASSERT_TRUE(d.until([&] { return has_text(d.dom, "Đã đăng lesson (đã tạo): a"); }));
  EXPECT_GOLDEN(d.dom.html(), ZELK_GOLDEN_DIR "/publish_dialog_published.html");
}

// The dialog opens over the row's "Đăng", so the second click of a double click on it lands on the backdrop: that
// click leaves the dialog open. A click there once the moment is past closes it.
TEST(PublishDialog, TheSecondClickOfADoubleClickThatOpenedItLeavesItOpen) {
  Dialog d;
  d.dom.click("#publish-dialog-backdrop");
  d.dom.advance(kDoubleClickTime - std::chrono::milliseconds(1));
  d.dom.click("#publish-dialog-backdrop");
  EXPECT_TRUE(d.open.peek());
  d.dom.advance(std::chrono::milliseconds(1));
  d.dom.click("#publish-dialog-backdrop");
  EXPECT_FALSE(d.open.peek());
}

// "Đóng" closes the dialog while its request is under way; the result that comes later finds no dialog.
TEST(PublishDialog, ClosesDuringARequestAndDropsTheLateResult) {
  Dialog d;
  d.fake->fault = [](const RecordedRequest& r) -> std::optional<Fault> {
    if (r.path.find("/collections/Lessons/") != std::string::npos) return Fault{std::nullopt, std::nullopt, true};
    return std::nullopt;
  };
  ASSERT_TRUE(d.until([&] { return d.dom.prop(kSkip, "checked") == "true"; }));
  d.dom.click(kConfirm);
  ASSERT_TRUE(d.until([&] { return d.lesson_requests() == 1; }));
  d.dom.click("#publish-dialog-backdrop");
  EXPECT_TRUE(d.open.peek()) << "a click beside the box does not close it while publishing";
  EXPECT_FALSE(d.dom.attr("#publish-dialog-cancel", "disabled").has_value());
  d.dom.click("#publish-dialog-cancel");
  EXPECT_FALSE(d.open.peek());
  EXPECT_FALSE(d.dom.exists("#publish-dialog"));
  d.fake.reset();  // the stalled request now fails
  d.settle(300);
  EXPECT_TRUE(d.dom.errors().empty());
  d.open.set(true);
  d.dom.flush();
  EXPECT_TRUE(d.dom.exists("#publish-dialog"));
  EXPECT_FALSE(has_text(d.dom, "Đang đăng…")) << "a new dialog starts idle";
}

// Closing the dialog ends its publish: the request in flight is dropped and nothing more is sent, neither the
// lesson's create or update nor the node's change.
TEST(PublishDialog, ClosingEndsThePublish) {
  for (const char* close : {"#publish-dialog-cancel", "the list gone"}) {
    SCOPED_TRACE(close);
    Dialog d;
    d.graph("g1", "Toán");
    d.node("n1", "Phân số", "g1", "fractions");
    d.fake->fault = [](const RecordedRequest& r) -> std::optional<Fault> {
      if (r.method != "GET" || r.path.find("/collections/Lessons/") == std::string::npos) return std::nullopt;
      Fault f;
      f.delay_ms = 100;
      return f;
    };
    ASSERT_TRUE(d.until([&] { return d.dom.exists(kGraphs); }));
    d.dom.change(kGraphs, "g1");
    ASSERT_TRUE(d.until([&] { return d.dom.exists(kNodes); }));
    d.dom.change(kNodes, "n1");
    d.dom.click(kConfirm);
    ASSERT_TRUE(d.until([&] { return d.lesson_requests() == 1; }));
    if (std::string_view(close) == "the list gone") {
      d.open.set(false);  // the list that shows the dialog goes (its surface closed), the dialog with it
      d.dom.flush();
    } else {
      d.dom.click(close);
    }
    EXPECT_FALSE(d.dom.exists("#publish-dialog"));
    const std::size_t sent = d.fake->requests().size();
    d.settle(400);
    EXPECT_EQ(d.fake->requests().size(), sent);
    EXPECT_EQ(d.lesson_requests(), 1u);
    EXPECT_TRUE(d.dom.errors().empty());
  }
}

// The list offered the lesson as it was scanned; what is sent is the file as it is when "Đăng" is pressed, which
// must still be the released lesson. Changed or with its release gone since, it is refused and nothing is sent.
TEST(PublishDialog, ALessonNoLongerReleasedAsTheFileHoldsItIsNotSent) {
  const std::vector<std::pair<const char*, std::function<void(Dialog&)>>> changes = {
      {"the lesson rewritten", [](Dialog& d) { put_lesson(d.dir / "l", {"a", "Đại số (bản mới)"}); }},
      {"the release removed", [](Dialog& d) { fs::remove_all(d.dir / "l" / "releases"); }},
      // The list does not enter a "releases" link that leaves the lessons folder, and neither does publishing.
      {"the releases folder a link out of the lessons folder",
       [](Dialog& d) {
         fs::rename(d.dir / "l" / "releases", d.dir / "elsewhere");
         fs::create_directory_symlink(d.dir / "elsewhere", d.dir / "l" / "releases");
       }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    Dialog d;
    ASSERT_TRUE(d.until([&] { return d.dom.prop(kSkip, "checked") == "true"; }));
    change(d);
    d.dom.click(kConfirm);
    ASSERT_TRUE(d.until([&] { return has_text(d.dom, "Bài chưa có release đã duyệt — không thể đăng."); }));
    d.settle(100);
    EXPECT_EQ(d.lesson_requests(), 0u);
    EXPECT_TRUE(d.fake->documents("Lessons").empty());
  }
  // Unchanged, or with its records reached through a link that stays inside the lessons folder, the same lesson
  // goes out.
  for (bool linked : {false, true}) {
    SCOPED_TRACE(linked ? "releases linked inside" : "unchanged");
    Dialog d;
    if (linked) {
      fs::rename(d.dir / "l" / "releases", d.dir / "l" / "records");
      fs::create_directory_symlink(d.dir / "l" / "records", d.dir / "l" / "releases");
    }
    ASSERT_TRUE(d.until([&] { return d.dom.prop(kSkip, "checked") == "true"; }));
    d.dom.click(kConfirm);
    ASSERT_TRUE(d.until([&] { return has_text(d.dom, "Đã đăng lesson (đã tạo): a"); }));
  }
}

// The node list belongs to the graph chosen last, also when an earlier graph's answer comes after it.
TEST(PublishDialog, ALateNodeListDoesNotReplaceTheNewerOne) {
  Dialog d;
  d.graph("slow", "Chậm");
  d.graph("fast", "Nhanh");
  d.node("n1", "Phân số", "fast", "fractions");
  d.fake->fault = [](const RecordedRequest& r) -> std::optional<Fault> {
    if (r.query.find("slow") != std::string::npos) return Fault{std::nullopt, std::nullopt, true};
    return std::nullopt;
  };
  ASSERT_TRUE(d.until([&] { return d.dom.exists(kGraphs); }));
  d.dom.change(kGraphs, "slow");
  ASSERT_TRUE(d.until([&] { return d.fake->requests().size() == 2; }));
  d.dom.change(kGraphs, "fast");
  ASSERT_TRUE(d.until([&] { return d.dom.exists(kNodes); }));
  d.fake.reset();  // the slow graph's request fails now, after the fast one answered
  d.settle(300);
  EXPECT_EQ(d.options(kNodes), (std::vector<std::string>{"=— Chọn node —", "n1=Phân số (fractions)"}));
  EXPECT_TRUE(d.dom.errors().empty());
}

}  // namespace
}  // namespace app
