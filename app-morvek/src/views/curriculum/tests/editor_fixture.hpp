#pragma once
// The curriculum editor mounted on the test DOM against the loopback fake of the remote database, with the
// environment pointing at the fake. The editor is mounted through a probe that hands its state to the test.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <glib.h>

#include "app/views/curriculum/editor_state.hpp"
#include "app/views/curriculum/editor_view.hpp"
#include "env_guard.hpp"
#include "fake_appwrite.hpp"
#include "ui/test_dom.hpp"

namespace app::curriculum::testing {

namespace json = engine::json;
using appwrite::testing::EnvGuard;
using appwrite::testing::FakeAppwrite;
using appwrite::testing::Fault;
using appwrite::testing::RecordedRequest;

// The editor's own view, with its state copied out for the test.
struct ProbeProps {
  std::shared_ptr<std::optional<Editor>> out;
  bool operator==(const ProbeProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    *out = use_editor(s);
    return editor_view(s, **out);
  }
};

inline json::Value graph_doc(std::string id, std::string title, std::string domain = "math") {
  return json::Value(json::Object{{"$id", std::move(id)}, {"title", std::move(title)}, {"domain", std::move(domain)}});
}

inline json::Value node_doc(std::string id, std::string graph, std::string title,
                            std::vector<std::string> tags = {}) {
  json::Array tag_values(tags.begin(), tags.end());
  return json::Value(json::Object{{"$id", std::move(id)},        {"graph_id", std::move(graph)},
                                  {"title", std::move(title)},   {"topic", "fractions"},
                                  {"difficulty", "beginner"},    {"tags", std::move(tag_values)}});
}

inline json::Value edge_doc(std::string from, std::string to, std::string graph, std::string relation = "prerequisite") {
  return json::Value(json::Object{{"$id", "edge_" + from + "_" + to}, {"graph_id", std::move(graph)},
                                  {"from_node", std::move(from)},     {"to_node", std::move(to)},
                                  {"relation", std::move(relation)}});
}

// g1 "Phân số" with node a "Khái niệm" (tags x, y; attached to lesson l1), node b "So sánh" and the edge a→b
// (recommended); g2 "Hình học" without nodes; lesson l1 "Bài 1".
inline void seed_small_graph(FakeAppwrite& fake) {
  fake.put("CurriculumGraphs", graph_doc("g1", "Phân số"));
  fake.put("CurriculumGraphs", graph_doc("g2", "Hình học"));
  auto with_lesson = node_doc("a", "g1", "Khái niệm", {"x", "y"});
  (*with_lesson.as_object())["lesson_id"] = json::Value(json::Object{{"$id", "l1"}});
  fake.put("CurriculumNodes", std::move(with_lesson));
  fake.put("CurriculumNodes", node_doc("b", "g1", "So sánh"));
  fake.put("CurriculumEdges", edge_doc("a", "b", "g1", "recommended"));
  fake.put("Lessons", json::Value(json::Object{{"$id", "l1"}, {"title", "Bài 1"}}));
}

class EditorFixture {
 public:
  FakeAppwrite fake;
  EnvGuard env{{{"APPWRITE_ENDPOINT", fake.endpoint()},
                {"APPWRITE_PROJECT_ID", FakeAppwrite::kProject},
                {"APPWRITE_API_KEY", FakeAppwrite::kKey}}};
  ui::TestDom dom;

  // Mounts the editor and waits for its start-up load.
  void mount() {
    dom.mount(ProbeProps{probe_});
    settle();
  }
  // Mounts the editor, picks `graph` as the user does and waits for its lists; the requests so far are forgotten.
  void open(const std::string& graph) {
    mount();
    dom.change("#curriculum-graph-select", graph);
    settle();
    fake.clear_requests();
  }
  // `open("g1")` on the graphs of `seed_small_graph`.
  void open_small_graph() {
    seed_small_graph(fake);
    open("g1");
  }
  const EditorState& state() const { return *editor(); }
  const Editor& editor() const { return **probe_; }
  // The lists as the editor shows them now.
  LoadState<CurriculumGraph> graphs() const { return shown(editor().lists.graphs); }
  LoadState<LessonSummary> lessons() const { return shown(editor().lists.lessons); }
  LoadState<CurriculumNode> nodes() const { return editor().contents().nodes; }
  LoadState<CurriculumEdge> edges() const { return editor().contents().edges; }

  // Runs a handler as an event would: one batch, then the runtime's flush.
  void act(const std::function<void(const Editor&)>& handler) {
    dom.runtime().batch([&] { handler(editor()); });
  }

  // Turns the GLib loop (the client and the fake) and the UI loop until `done` holds; fails after 10 s.
  bool pump(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      dom.flush();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the editor did not settle within 10 s";
        return false;
      }
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Waits until no list loads and no save or delete runs.
  void settle() {
    pump([&] {
      const EditorLists& lists = editor().lists;
      return !state().busy.peek() && !lists.graphs.loading() && !lists.lessons.loading() && !lists.contents.loading();
    });
  }

  // Turns both loops until neither has anything left to do: an answer the fake has sent has then been handled.
  void drain() {
    for (int quiet = 0; quiet < 3;) {
      dom.flush();
      quiet = g_main_context_iteration(nullptr, FALSE) ? 0 : quiet + 1;
    }
  }

  // The requests the fake saw, one line each: the method, the path after the collections prefix, the equal
  // queries of a listing as "?attribute=value" (paging left out), and the body.
  std::vector<std::string> requests() const {
    const std::string prefix = "/v1/databases/quorbit_db/collections/";
    std::vector<std::string> out;
    for (const auto& r : fake.requests()) {
      std::string line = r.method + " " + (r.path.starts_with(prefix) ? r.path.substr(prefix.size()) : r.path);
      gchar** parts = g_strsplit(r.query.c_str(), "&", -1);
      for (gchar** part = parts; *part != nullptr; ++part) {
        gchar* text = g_uri_unescape_string(*part + std::string_view(*part).find('=') + 1, nullptr);
        auto query = json::parse(text != nullptr ? text : "");
        g_free(text);
        const json::Value* attribute = query ? query->find("attribute") : nullptr;
        const json::Value* values = query ? query->find("values") : nullptr;
        if (attribute != nullptr && values != nullptr && values->is_array() && !values->as_array()->empty())
          line += "?" + *attribute->as_string() + "=" + *values->as_array()->front().as_string();
      }
      g_strfreev(parts);
      out.push_back(line + (r.body.empty() ? "" : " " + r.body));
    }
    return out;
  }

 private:
  std::shared_ptr<std::optional<Editor>> probe_ = std::make_shared<std::optional<Editor>>();
};

}  // namespace app::curriculum::testing
