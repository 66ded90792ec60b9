#pragma once
// The curriculum editor mounted on the test DOM against the loopback fake of the remote database, with the
// environment pointing at the fake. The editor is mounted through a probe that hands its state to the test.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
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
  std::shared_ptr<Editor> out;
  bool operator==(const ProbeProps&) const = default;
  ui::Node render(ui::Scope& s) const {
    *out = use_editor_state(s);
    return editor_view(*out);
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
  const EditorState& state() const { return **probe_; }
  const Editor& editor() const { return *probe_; }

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
      const EditorState& e = state();
      using G = LoadState<CurriculumGraph>::Kind;
      return !e.busy.peek() && e.graphs.state.peek().kind != G::Loading &&
             e.lessons.state.peek().kind != LoadState<LessonSummary>::Kind::Loading &&
             e.nodes.state.peek().kind != LoadState<CurriculumNode>::Kind::Loading &&
             e.edges.state.peek().kind != LoadState<CurriculumEdge>::Kind::Loading;
    });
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
  std::shared_ptr<Editor> probe_ = std::make_shared<Editor>();
};

}  // namespace app::curriculum::testing
