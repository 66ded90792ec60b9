#include "app/views/curriculum/curriculum_tab.hpp"

#include "app/views/curriculum/editor_actions.hpp"
#include "editor_fixture.hpp"

namespace app::curriculum {
namespace {

using testing::edge_doc;
using testing::EditorFixture;
using testing::graph_doc;
using testing::node_doc;
namespace json = engine::json;

constexpr const char* kPrimary =
    "padding:0.35rem 0.75rem;border-radius:6px;border:none;background:#4a90d9;color:white;cursor:pointer;"
    "font-size:0.85rem;font-weight:600;";
constexpr const char* kSecondary =
    "padding:0.35rem 0.75rem;border-radius:6px;border:1px solid #ced4da;background:#f8f9fa;cursor:pointer;"
    "font-size:0.85rem;";
constexpr const char* kDanger =
    "padding:0.35rem 0.75rem;border-radius:6px;border:1px solid #f5c2c7;background:#f8d7da;color:#842029;"
    "cursor:pointer;font-size:0.85rem;";
constexpr const char* kMuted = "margin:0;font-size:0.85rem;color:#868e96;";
constexpr const char* kLabel = "display:block;font-size:0.75rem;color:#6c757d;margin-bottom:0.2rem;";

std::string button(const std::string& text, const char* style, bool disabled = false) {
  return std::string("<button style=\"") + style + "\"" + (disabled ? " disabled" : "") + ">" + text +
         "</button>";
}

std::string muted(const std::string& text) { return std::string("<p style=\"") + kMuted + "\">" + text + "</p>"; }

// The number of buttons with this text that are disabled and enabled.
std::pair<int, int> buttons(const ui::TestDom& dom, const std::string& text) {
  const std::string html = dom.html();
  int disabled = 0, enabled = 0;
  for (std::size_t at = html.find("<button"); at != std::string::npos; at = html.find("<button", at + 1)) {
    const std::size_t close = html.find("</button>", at);
    const std::string b = html.substr(at, close - at);
    if (!b.ends_with(">" + text)) continue;
    (b.find("\" disabled>") != std::string::npos ? disabled : enabled)++;
  }
  return {disabled, enabled};
}

TEST(CurriculumTab, WithoutConfigurationShowsOnlyTheNotice) {
  for (const char* missing : {"APPWRITE_ENDPOINT", "APPWRITE_PROJECT_ID", "APPWRITE_API_KEY"}) {
    SCOPED_TRACE(missing);
    testing::FakeAppwrite fake;
    testing::EnvGuard env({{"APPWRITE_ENDPOINT", fake.endpoint()}, {"APPWRITE_PROJECT_ID", "p"}, {"APPWRITE_API_KEY", "k"}});
    env.set(missing, std::nullopt);
    ui::TestDom dom;
    dom.mount(CurriculumTabProps{});
    EXPECT_EQ(dom.html(),
              "<div id=\"curriculum-tab\" style=\"flex:1;overflow:auto;padding:1.5rem;\"><div style=\"background:#fff3cd;"
              "border:1px solid #ffecb5;color:#664d03;padding:1rem 1.25rem;border-radius:8px;max-width:40rem;\">"
              "<strong>Chưa cấu hình Appwrite. </strong>Đặt APPWRITE_ENDPOINT, APPWRITE_PROJECT_ID, APPWRITE_API_KEY "
              "rồi khởi động lại Morvek để chỉnh curriculum graph.</div></div>");
    dom.flush();
    EXPECT_TRUE(fake.requests().empty());
  }
}

TEST(CurriculumTab, TheFirstFrameShowsTheLoadingLines) {
  EditorFixture f;
  f.dom.mount(CurriculumTabProps{});
  const std::string panel =
      "background:white;border:1px solid #dee2e6;border-radius:8px;padding:1rem;flex:1;min-width:0;display:flex;"
      "flex-direction:column;gap:0.75rem;";
  const std::string head = "<div style=\"display:flex;justify-content:space-between;align-items:center;\">";
  EXPECT_EQ(f.dom.html(),
            "<div id=\"curriculum-tab\" style=\"flex:1;overflow:auto;padding:1rem 1.25rem;display:flex;"
            "flex-direction:column;gap:1rem;\">"
            "<div style=\"background:white;border:1px solid #dee2e6;border-radius:8px;padding:0.75rem 1rem;"
            "display:flex;flex-wrap:wrap;gap:0.5rem;align-items:flex-end;\"><div style=\"flex:1;min-width:12rem;\">"
            "<label style=\"" + std::string(kLabel) + "\" for=\"curriculum-graph-select\">Curriculum graph</label>" +
            muted("Đang tải graph…") + "</div>" + button("+ Graph mới", kPrimary) + button("Sửa", kSecondary, true) +
            button("Xóa…", kDanger, true) + "</div>"
            "<div style=\"display:flex;gap:1rem;flex:1;min-height:0;align-items:stretch;flex-wrap:wrap;\">"
            "<div style=\"" + panel + "\">" + head + "<h3 style=\"margin:0;font-size:1rem;\">Nodes</h3>" +
            button("+ Node", kPrimary, true) + "</div>" + muted("Chọn graph trước.") + "</div>"
            "<div style=\"" + panel + "\">" + head + "<h3 style=\"margin:0;font-size:1rem;\">Edges</h3>" +
            button("+ Edge", kPrimary, true) + "</div>" + muted("Chọn graph trước.") + "</div></div></div>");
}

// g1 with a node attached to a lesson, one without, and an edge between them.
void open_g1(EditorFixture& f) {
  f.fake.put("CurriculumGraphs", graph_doc("g1", "Phân số"));
  auto with_lesson = node_doc("a", "g1", "Khái niệm");
  (*with_lesson.as_object())["lesson_id"] = json::Value(json::Object{{"$id", "l1"}});
  f.fake.put("CurriculumNodes", std::move(with_lesson));
  f.fake.put("CurriculumNodes", node_doc("b", "g1", "So sánh"));
  f.fake.put("CurriculumEdges", edge_doc("a", "b", "g1", "recommended"));
  f.fake.put("Lessons", json::Value(json::Object{{"$id", "l1"}, {"title", "Bài 1"}}));
  f.mount();
  f.dom.change("#curriculum-graph-select", "g1");
  f.settle();
}

TEST(CurriculumTab, RowsShowTheirRecords) {
  EditorFixture f;
  open_g1(f);
  EXPECT_EQ(f.dom.html("#curriculum-graph-select"),
            "<select id=\"curriculum-graph-select\" style=\"padding:0.35rem 0.5rem;border:1px solid #ced4da;"
            "border-radius:6px;font-size:0.85rem;width:100%;box-sizing:border-box;\"><option value>— Chọn graph —"
            "</option><option value=\"g1\">Phân số (g1)</option></select>");
  EXPECT_EQ(f.dom.prop("#curriculum-graph-select", "value"), "g1");
  const std::string row =
      "<li style=\"display:flex;justify-content:space-between;gap:0.5rem;padding:0.5rem 0;border-bottom:1px solid "
      "#f1f3f5;font-size:0.85rem;\">";
  EXPECT_EQ(f.dom.html("li"),
            row + "<div style=\"min-width:0;\"><div style=\"font-weight:600;\">Khái niệm</div><div style=\"color:#6c757d;"
                  "font-size:0.75rem;\">a · fractions · beginner</div><div style=\"color:#495057;font-size:0.75rem;\">"
                  "Lesson: l1</div></div><div style=\"display:flex;gap:0.35rem;flex-shrink:0;\">" +
                button("Sửa", kSecondary) + button("Xóa", kDanger) + "</div></li>");
  const std::string text = f.dom.text("#curriculum-tab");
  EXPECT_NE(text.find("b · fractions · beginnerChưa gắn lesson"), std::string::npos) << text;
  EXPECT_EQ(f.dom.count("li"), 3u);
  EXPECT_NE(f.dom.html().find("<div><span style=\"font-weight:600;\">a</span> → <span style=\"font-weight:600;\">b"
                              "</span><span style=\"color:#6c757d;\"> (recommended)</span></div><div style=\"display:"
                              "flex;gap:0.35rem;\">"),
            std::string::npos);
}

TEST(CurriculumTab, FormsShowTheirModes) {
  EditorFixture f;
  open_g1(f);
  const std::string tab = "#curriculum-tab";
  f.act(new_graph_form);
  EXPECT_NE(f.dom.text(tab).find("ID (slug)TitleDomainLưu graphHủy"), std::string::npos) << f.dom.text(tab);
  f.act(edit_graph_form);
  EXPECT_NE(f.dom.text(tab).find("+ Graph mớiSửaXóa…TitleDomainLưu graphHủyNodes"),
            std::string::npos) << f.dom.text(tab);
  f.act(close_graph_form);

  f.act([](const Editor& e) { edit_node_form(e, e->nodes.state.peek().items.at(0)); });
  EXPECT_NE(f.dom.text(tab).find("ID: aTopicTitleDifficultybeginnerintermediateadvancedTags (comma-separated)"
                                 "Lesson— không gắn —Bài 1 (l1)Lưu nodeHủy"),
            std::string::npos) << f.dom.text(tab);

  f.act([](const Editor& e) { edit_edge_form(e, e->edges.state.peek().items.at(0)); });
  EXPECT_NE(f.dom.text(tab).find("Edge: edge_a_b (a → b)Relation"), std::string::npos);
  f.act([](const Editor& e) { e->edge_form_edit_id.set(std::nullopt); });
  EXPECT_EQ(f.dom.text(tab).find("Edge: "), std::string::npos);
  f.act([](const Editor& e) {
    new_edge_form(e);
    e->nodes.state.set(LoadState<CurriculumNode>::loading());
  });
  EXPECT_NE(f.dom.text(tab).find("From nodeCần có node.To nodeCần có node.Relation"), std::string::npos);
  f.act([](const Editor& e) { e->nodes.state.set(LoadState<CurriculumNode>::loaded({})); });
  EXPECT_NE(f.dom.text(tab).find("From node— chọn —To node— chọn —Relationprerequisite"), std::string::npos);
}

TEST(CurriculumTab, BusyDisablesTheSaveAndDeleteButtonsOnly) {
  EditorFixture f;
  open_g1(f);
  f.act([](const Editor& e) {
    new_graph_form(e);
    new_node_form(e);
    new_edge_form(e);
    request_delete(e, "node", "a");
    e->busy.set(true);
  });
  EXPECT_NE(f.dom.text("#curriculum-tab").find("Xóa node «a»? Thao tác có thể cascade trên Appwrite."),
            std::string::npos);
  for (const char* text : {"Xác nhận xóa", "Xóa…", "Lưu graph", "Lưu node", "Lưu edge"})
    EXPECT_EQ(buttons(f.dom, text), std::pair(1, 0)) << text;
  EXPECT_EQ(buttons(f.dom, "Hủy"), std::pair(0, 4));
  EXPECT_EQ(buttons(f.dom, "Xóa"), std::pair(0, 3));  // the row buttons
  for (const char* text : {"+ Graph mới", "Sửa", "+ Node", "+ Edge"}) EXPECT_EQ(buttons(f.dom, text).first, 0) << text;
}

TEST(CurriculumTab, StatusBoxIsGreenForInfoAndRedForErrors) {
  EditorFixture f;
  open_g1(f);
  f.act([](const Editor& e) { e->status.set(EditorStatus::info("Đã lưu edge.")); });
  EXPECT_EQ(f.dom.html("#curriculum-tab div"),
            "<div style=\"background:#d1e7dd;border:1px solid #badbcc;color:#0f5132;padding:0.5rem 0.75rem;"
            "border-radius:6px;font-size:0.85rem;\">Đã lưu edge.</div>");
  f.act([](const Editor& e) { e->status.set(EditorStatus::error("title không được trống")); });
  EXPECT_EQ(f.dom.html("#curriculum-tab div"),
            "<div style=\"background:#f8d7da;border:1px solid #f5c2c7;color:#842029;padding:0.5rem 0.75rem;"
            "border-radius:6px;font-size:0.85rem;\">title không được trống</div>");
}

// Leaving the tab drops the editor; coming back starts afresh with a new load.
TEST(CurriculumTab, ComingBackStartsAFreshEditor) {
  EditorFixture f;
  f.fake.put("CurriculumGraphs", graph_doc("g1", "Phân số"));
  f.dom.mount(CurriculumTabProps{});
  f.pump([&] { return f.dom.exists("#curriculum-graph-select"); });
  f.dom.change("#curriculum-graph-select", "g1");
  f.pump([&] { return f.dom.text("#curriculum-tab").find("Chưa có node.") != std::string::npos; });
  f.dom.unmount();
  f.fake.clear_requests();
  f.dom.mount(CurriculumTabProps{});
  f.pump([&] { return f.dom.exists("#curriculum-graph-select") && f.fake.requests().size() == 2; });
  EXPECT_EQ(f.requests(), (std::vector<std::string>{"GET CurriculumGraphs/documents", "GET Lessons/documents"}));
  EXPECT_EQ(f.dom.prop("#curriculum-graph-select", "value"), "");
  EXPECT_NE(f.dom.text("#curriculum-tab").find("Chọn graph trước."), std::string::npos);
}

}  // namespace
}  // namespace app::curriculum
