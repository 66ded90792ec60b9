/*
 * Mounts the curriculum tab in a test DOM against a fake Appwrite server and checks the text,
 * styles and disabled buttons it draws. Most tests open a small graph through the fixture, run
 * editor actions inside `act` and read the result back from the DOM; the others mount the tab
 * themselves to see it without configuration, before its first load, or after a return. A `fault`
 * set on the fake holds back, delays or refuses its answers, and `pump` and `settle` let the work
 * go on until a condition holds or nothing is left to wait for.
 */
#include "app/views/curriculum/curriculum_tab.hpp"

#include <algorithm>

#include "app/views/curriculum/editor_actions.hpp"
#include "app/views/style/curriculum.hpp"
#include "editor_fixture.hpp"

namespace app::curriculum {
namespace {

using namespace testing;  // the fixture, its seeds and the fake

namespace css = style::curriculum;

// The number of buttons with this text that are disabled and enabled.
std::pair<int, int> buttons(const ui::TestDom& dom, const std::string& text) {
  // Works on the rendered markup, one opening tag at a time. The pair has the disabled count
  // first, so (1, 0) means the button occurs once and is disabled.
  const std::string html = dom.html();
  int disabled = 0, enabled = 0;
  for (std::size_t at = html.find("<button"); at != std::string::npos; at = html.find("<button", at + 1)) {
    const std::size_t close = html.find("</button>", at);
    const std::string b = html.substr(at, close - at);
    // The piece stops before the closing tag, so it ends with the label, and the ">" in front
    // demands the whole label: "Xóa" does not count "Xóa…". A button counts as disabled if
    // `disabled` ends its opening tag right after a quoted attribute; written elsewhere in the
    // tag, it would count as enabled.
    if (!b.ends_with(">" + text)) continue;
    (b.find("\" disabled>") != std::string::npos ? disabled : enabled)++;
  }
  return {disabled, enabled};
}

TEST(CurriculumTab, WithoutConfigurationShowsOnlyTheNotice) {
  for (const char* missing : {"APPWRITE_ENDPOINT", "APPWRITE_PROJECT_ID", "APPWRITE_API_KEY"}) {
    SCOPED_TRACE(missing);
    FakeAppwrite fake;
    EnvGuard env({{"APPWRITE_ENDPOINT", fake.endpoint()}, {"APPWRITE_PROJECT_ID", "p"}, {"APPWRITE_API_KEY", "k"}});
    // All three variables were just set, so each pass shows that a single missing one is enough to
    // bring up the notice.
    env.set(missing, std::nullopt);
    ui::TestDom dom;
    dom.mount(CurriculumTabProps{});
    EXPECT_EQ(dom.text("#curriculum-tab"),
              "Chưa cấu hình Appwrite. Đặt APPWRITE_ENDPOINT, APPWRITE_PROJECT_ID, APPWRITE_API_KEY rồi khởi động lại "
              "Morvek để chỉnh curriculum graph.");
    EXPECT_EQ(dom.attr("#curriculum-tab div", "style"), std::string(css::kNotice));
    EXPECT_EQ(dom.count("button"), 0u);
    // Gives work queued by the mount its turn; otherwise the request list could be empty just
    // because it was read too early.
    dom.flush();
    EXPECT_TRUE(fake.requests().empty());
  }
}

TEST(CurriculumTab, TheFirstFrameShowsTheLoadingLines) {
  EditorFixture f;
  f.dom.mount(CurriculumTabProps{});
  // Checked right after the mount, with no `pump` or `settle` between, so the graph list has not
  // arrived yet.
  EXPECT_EQ(f.dom.text("#curriculum-tab"),
            "Curriculum graphĐang tải graph…+ Graph mớiSửaXóa…Nodes+ NodeChọn graph trước.Edges+ EdgeChọn graph trước.");
  // The loading line, and one "Chọn graph trước." each under Nodes and Edges.
  EXPECT_EQ(f.dom.count("p"), 3u);
  EXPECT_EQ(f.dom.attr("#curriculum-tab p", "style"), std::string(css::kMutedLine));
  EXPECT_EQ(f.dom.attr("label", "for"), "curriculum-graph-select");
  // The label already names the select, but the loading line stands in its place until the graphs
  // arrive.
  EXPECT_FALSE(f.dom.exists("#curriculum-graph-select"));
  // A new graph needs no selection, so this button works from the start, while the four below stay
  // disabled until a graph is chosen.
  EXPECT_EQ(buttons(f.dom, "+ Graph mới"), std::pair(0, 1));
  for (const char* text : {"Sửa", "Xóa…", "+ Node", "+ Edge"}) EXPECT_EQ(buttons(f.dom, text), std::pair(1, 0)) << text;
}

TEST(CurriculumTab, RowsShowTheirRecords) {
  EditorFixture f;
  f.open_small_graph();
  EXPECT_EQ(f.dom.text("#curriculum-graph-select"), "— Chọn graph —Phân số (g1)Hình học (g2)");
  // The selector answers with the first option, the placeholder, whose empty value stands for no
  // graph chosen.
  EXPECT_EQ(f.dom.attr("#curriculum-graph-select option", "value"), "");
  EXPECT_EQ(f.dom.prop("#curriculum-graph-select", "value"), "g1");
  // Two nodes and one edge, all drawn as list items.
  EXPECT_EQ(f.dom.count("li"), 3u);
  const std::string text = f.dom.text("#curriculum-tab");
  for (const char* row : {"Khái niệma · fractions · beginnerLesson: l1SửaXóa",
                          "So sánhb · fractions · beginnerChưa gắn lessonSửaXóa", "a → b (recommended)SửaXóa"})
    EXPECT_NE(text.find(row), std::string::npos) << row << " in " << text;
  EXPECT_EQ(f.dom.text("li"), "Khái niệma · fractions · beginnerLesson: l1SửaXóa");
}

TEST(CurriculumTab, FormsShowTheirModes) {
  EditorFixture f;
  f.open_small_graph();
  const std::string tab = "#curriculum-tab";
  f.act(new_graph_form);
  EXPECT_NE(f.dom.text(tab).find("ID (slug)TitleDomainLưu graphHủy"), std::string::npos) << f.dom.text(tab);
  f.act(edit_graph_form);
  // The expected text runs from the toolbar straight into Title, which proves that the ID field of
  // the new-graph form is gone when an existing graph is edited.
  EXPECT_NE(f.dom.text(tab).find("+ Graph mớiSửaXóa…TitleDomainLưu graphHủyNodes"),
            std::string::npos) << f.dom.text(tab);
  f.act(close_graph_form);

  f.act([](const Editor& e) { edit_node_form(e, e.contents().nodes.items.at(0)); });
  EXPECT_NE(f.dom.text(tab).find("ID: aTopicTitleDifficultybeginnerintermediateadvancedTags (comma-separated)"
                                 "Lesson— không gắn —Bài 1 (l1)Lưu nodeHủy"),
            std::string::npos) << f.dom.text(tab);

  f.act([](const Editor& e) { edit_edge_form(e, e.contents().edges.items.at(0)); });
  EXPECT_NE(f.dom.text(tab).find("Edge: edge_a_b (a → b)Relation"), std::string::npos);
  // Clearing `edit_id` alone is enough to drop the line that names the edge being edited.
  f.act([](const Editor& e) { e->edge_form.edit_id.set(std::nullopt); });
  EXPECT_EQ(f.dom.text(tab).find("Edge: "), std::string::npos);
  // The ends are picked from a loaded node list only: g1's lists load again, and their answer is held back.
  f.fake.fault = [](const RecordedRequest&) -> std::optional<Fault> { return Fault{std::nullopt, std::nullopt, true}; };
  // Both calls share one `act`, so the form opens while g1's nodes are still on their way and
  // shows "Cần có node." instead of the pickers.
  f.act([](const Editor& e) {
    select_graph(e, "g1");
    new_edge_form(e);
  });
  EXPECT_NE(f.dom.text(tab).find("From nodeCần có node.To nodeCần có node.Relation"), std::string::npos);
  // Must come before the change to g2, whose lists would otherwise be held back as well. A list
  // that loaded empty still gives pickers with just their placeholder, unlike one that has not
  // loaded.
  f.fake.fault = nullptr;
  f.dom.change("#curriculum-graph-select", "g2");  // a graph without nodes
  f.settle();
  f.act(new_edge_form);
  EXPECT_NE(f.dom.text(tab).find("From node— chọn —To node— chọn —Relationprerequisite"), std::string::npos);
}

TEST(CurriculumTab, BusyDisablesTheSaveAndDeleteButtonsOnly) {
  EditorFixture f;
  f.open_small_graph();
  // Opens all three forms and the delete question at once. `busy` is set by hand with no save
  // running, so no answer can clear it before the checks.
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
  // One cancel button for each of the three forms and one for the delete question: a running save
  // does not stop the user from closing them.
  EXPECT_EQ(buttons(f.dom, "Hủy"), std::pair(0, 4));
  EXPECT_EQ(buttons(f.dom, "Xóa"), std::pair(0, 3));  // the row buttons
  // Only the disabled count is compared, because "Sửa" occurs on the toolbar and again on the
  // rows.
  for (const char* text : {"+ Graph mới", "Sửa", "+ Node", "+ Edge"}) EXPECT_EQ(buttons(f.dom, text).first, 0) << text;
}

TEST(CurriculumTab, StatusBoxIsGreenForInfoAndRedForErrors) {
  EditorFixture f;
  f.open_small_graph();
  struct Row {
    EditorStatus status;
    std::string style;
  };
  const Row rows[] = {{EditorStatus::info("Đã lưu edge."), css::kStatusInfo},
                      {EditorStatus::error("title không được trống"), css::kStatusError}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.status.text);
    f.act([&](const Editor& e) { e->status.set(row.status); });
    // The selector takes the first div in the tab, which is the status box once a status is set.
    EXPECT_EQ(f.dom.text("#curriculum-tab div"), row.status.text);
    EXPECT_EQ(f.dom.attr("#curriculum-tab div", "style"), row.style);
  }
}

// A save or delete waits for the database's answer (up to the client's time limit): the status box says so in
// place of the last result, which is about an earlier action, and gives way to this one's result.
TEST(CurriculumTab, ASaveOrDeleteWaitingForTheDatabaseSaysSo) {
  struct Row {
    const char* name;
    std::function<void(const Editor&)> start;
    const char* method;
    EditorStatus result;
  };
  const Row rows[] = {
      {"a graph saved",
       [](const Editor& e) {
         edit_graph_form(e);
         submit_graph_form(e);
       },
       "PATCH", EditorStatus::info("Đã lưu graph g1.")},
      {"a node deleted",
       [](const Editor& e) {
         request_delete(e, "node", "b");
         // `request_delete` has to run first: it fills `pending_delete`, which is dereferenced
         // here.
         confirm_delete(e, *e->pending_delete.peek());
       },
       "DELETE", EditorStatus::info("Đã xóa node b.")},
      {"a save refused by the database",
       [](const Editor& e) {
         edit_graph_form(e);
         submit_graph_form(e);
       },
       "PATCH", EditorStatus::error("Appwrite HTTP 500: down")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EditorFixture f;
    f.open_small_graph();
    // Leaves an earlier result in the box, so that the test can see the waiting line replace it.
    f.act([](const Editor& e) { e->status.set(EditorStatus::info("Đã lưu edge.")); });
    // The expected result picks the fault: an error row gets a 500 with the body "down", which
    // must come out as "Appwrite HTTP 500: down"; the other rows get the usual answer, only later.
    const bool refused = row.result.kind == EditorStatus::Kind::Error;
    f.fake.fault = [&](const RecordedRequest& r) -> std::optional<Fault> {
      // Requests with another method, such as the GETs that load lists, are answered as usual.
      if (r.method != row.method) return std::nullopt;
      if (refused) return Fault{500, std::string("down"), false, 300};
      return Fault{std::nullopt, std::nullopt, false, 300};
    };
    f.act(row.start);
    // Waits until the fake has recorded the request, so that what follows looks at the time
    // between sending and answer. If `busy` had already ended, the waiting text could not be
    // checked, hence the ASSERT.
    f.pump([&] {
      const auto sent = f.fake.requests();
      return std::any_of(sent.begin(), sent.end(), [&](const RecordedRequest& r) { return r.method == row.method; });
    });
    ASSERT_TRUE(f.state().busy.peek()) << "the answer is still to come";
    EXPECT_EQ(f.dom.text("#curriculum-tab div"), "⏳ Đang chờ Appwrite trả lời…");
    EXPECT_EQ(f.dom.attr("#curriculum-tab div", "style"), std::string(css::kStatusWaiting));
    f.settle();
    EXPECT_EQ(f.dom.text("#curriculum-tab div"), row.result.text);
    EXPECT_EQ(f.dom.attr("#curriculum-tab div", "style"), refused ? std::string(css::kStatusError) : std::string(css::kStatusInfo));
  }
}

// Leaving the tab drops the editor; coming back starts afresh with a new load.
TEST(CurriculumTab, ComingBackStartsAFreshEditor) {
  EditorFixture f;
  f.fake.put("CurriculumGraphs", graph_doc("g1", "Phân số"));
  f.dom.mount(CurriculumTabProps{});
  // The select does not exist until the graphs have loaded, so a choice made earlier would have no
  // element to act on.
  f.pump([&] { return f.dom.exists("#curriculum-graph-select"); });
  f.dom.change("#curriculum-graph-select", "g1");
  f.pump([&] { return f.dom.text("#curriculum-tab").find("Chưa có node.") != std::string::npos; });
  f.dom.unmount();
  // Forgets the first editor's requests, so that the two awaited below belong to the second mount.
  f.fake.clear_requests();
  f.dom.mount(CurriculumTabProps{});
  f.pump([&] { return f.dom.exists("#curriculum-graph-select") && f.fake.requests().size() == 2; });
  // The graphs and the lessons load side by side, so their requests come in either order.
  auto sent = f.requests();
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(sent, (std::vector<std::string>{"GET CurriculumGraphs/documents", "GET Lessons/documents"}));
  // g1 was chosen before the tab was left; the empty value shows that the choice was not carried
  // over.
  EXPECT_EQ(f.dom.prop("#curriculum-graph-select", "value"), "");
  EXPECT_NE(f.dom.text("#curriculum-tab").find("Chọn graph trước."), std::string::npos);
}

}  // namespace
}  // namespace app::curriculum
