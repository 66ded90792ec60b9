#include "app/views/library/publish_dialog.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "app/common/fonts.hpp"
#include "app/appwrite/awaiting.hpp"
#include "app/appwrite/config.hpp"
#include "app/appwrite/curriculum.hpp"
#include "load_state.hpp"

namespace app {

namespace {

using appwrite::CurriculumError;
using appwrite::CurriculumGraph;
using appwrite::CurriculumNode;
using appwrite::PublishStatus;
using Graphs = LoadState<CurriculumGraph>;
using Nodes = LoadState<CurriculumNode>;

constexpr const char* kGreyNote = "margin:0;font-size:0.85rem;color:#868e96;";
constexpr const char* kRedNote = "margin:0;font-size:0.85rem;color:#c92a2a;";
constexpr const char* kSelect = "padding:0.45rem 0.55rem;border:1px solid #ced4da;border-radius:6px;font-size:0.9rem;";
constexpr const char* kPickerLabel = "font-size:0.8rem;font-weight:600;color:#495057;";

// One remote list, read through a client of its own: the records, or the text of the configuration's or the
// request's error. `list(client, done)` starts the request.
template <class T, class List>
ui::Task<LoadState<T>> load_remote_list(List list) {
  auto config = appwrite::load_remote_config();
  if (!config) co_return LoadState<T>::failed(CurriculumError{std::move(config.error())}.text());
  appwrite::AppwriteClient client(std::move(*config));
  auto listing = appwrite::awaiting<std::vector<T>, CurriculumError>(
      [&client, &list](auto done) { list(client, std::move(done)); });
  auto listed = co_await listing;
  if (!listed) co_return LoadState<T>::failed(listed.error().text());
  co_return LoadState<T>::loaded(std::move(*listed));
}

ui::Task<void> publish_load_graphs(ui::Signal<Graphs> graphs, ui::Signal<bool> skip_attach) {
  graphs.set(Graphs::loading());
  auto loading = load_remote_list<CurriculumGraph>(
      [](appwrite::AppwriteClient& client, auto done) { appwrite::list_graphs(client, std::move(done)); });
  Graphs listed = co_await loading;
  // Without any graph there is nothing to attach to: publishing then skips attaching.
  if (listed.kind == Graphs::Kind::Loaded && listed.items.empty()) skip_attach.set(true);
  graphs.set(std::move(listed));
}

// Loads the nodes of one graph; the result is dropped when another graph was chosen meanwhile (`load` is no
// longer the newest of `newest`), so the list always belongs to the graph chosen last.
ui::Task<void> publish_load_nodes(std::string graph_id, ui::Signal<Nodes> nodes, ui::Signal<std::uint64_t> newest,
                                  std::uint64_t load) {
  auto loading = load_remote_list<CurriculumNode>([graph_id](appwrite::AppwriteClient& client, auto done) {
    appwrite::list_nodes(client, graph_id, std::move(done));
  });
  Nodes listed = co_await loading;
  if (newest.peek() == load) nodes.set(std::move(listed));
}

// Runs the publish task and writes its one result. The task is owned by the dialog, and so is the publish through
// the handle this frame holds: once the dialog is gone, the request in flight is cancelled, no further request is
// sent and no result comes back.
ui::Task<void> run_publish(appwrite::PublishRequest request, ui::Signal<PublishStatus> status) {
  std::shared_ptr<void> publish;
  auto start = [&publish, request = std::move(request)](ui::Resolver<PublishStatus> done) mutable {
    publish = appwrite::publish_lesson_task(std::move(request), read_publishable_lesson,
                                            [done](PublishStatus result) { done(std::move(result)); });
  };
  auto publishing = ui::wait_for<PublishStatus>(std::move(start));
  PublishStatus result = co_await publishing;
  status.set(std::move(result));
}

ui::Node picker(const char* select_id, const char* label, ui::Node part) {
  return ui::el("div")
      .style("display:flex;flex-direction:column;gap:0.35rem;")
      .child(ui::el("label").attr("for", select_id).style(kPickerLabel).text(label), std::move(part));
}

// A select of `choices` (value, text) after a placeholder option with the empty value, showing `chosen` (the
// placeholder when nothing is chosen).
using Choices = std::vector<std::pair<std::string, std::string>>;

ui::Node chooser(const char* id, const char* placeholder, const Choices& choices,
                 const std::optional<std::string>& chosen, ui::Handler on_change) {
  std::vector<ui::Node> options;
  options.push_back(ui::el("option").attr("value", "").text(placeholder));
  for (const auto& [value, text] : choices) options.push_back(ui::el("option").attr("value", value).text(text));
  return ui::el("select")
      .id(id)
      .style(kSelect)
      .children(std::move(options))
      .value(chosen.value_or(""))
      .on("change", std::move(on_change));
}

ui::Node status_line(const PublishStatus& status) {
  switch (status.kind) {
    case PublishStatus::Kind::Idle: return {};
    case PublishStatus::Kind::Publishing:
      return ui::el("p").style("margin:0;font-size:0.85rem;color:#495057;").text("Đang đăng…");
    case PublishStatus::Kind::Done:
      return ui::el("p")
          .style("margin:0;font-size:0.85rem;color:#2b8a3e;background:#d3f9d8;padding:0.5rem 0.65rem;"
                 "border-radius:6px;")
          .text(status.text);
    case PublishStatus::Kind::Failed:
      return ui::el("p")
          .style("margin:0;font-size:0.85rem;color:#c92a2a;background:#ffe3e3;padding:0.5rem 0.65rem;"
                 "border-radius:6px;")
          .text(status.text);
  }
  return {};
}

}  // namespace

std::expected<appwrite::PublishableLesson, std::string> read_publishable_lesson(const std::filesystem::path& path) {
  auto file = read_lesson_file(path);
  if (!file) return std::unexpected(file.error().text());
  const bool ready = std::holds_alternative<GenerationReady>(file->generation_state);
  return appwrite::PublishableLesson{std::move(file->lesson.lesson), ready};
}

ui::Node PublishDialogProps::render(ui::Scope& s) const {
  auto skip_attach = s.use_signal(false);
  auto node_id = s.use_signal(std::optional<std::string>());
  auto graphs = s.use_signal(Graphs{});
  auto nodes = s.use_signal(Nodes{});
  auto status = s.use_signal(PublishStatus{});
  // The graph chosen, so that the graph select shows it again when the pickers come back.
  auto graph_id = s.use_signal(std::optional<std::string>());
  auto node_loads = s.use_signal(std::uint64_t{0});
  auto tasks = s.spawner();
  s.use_effect([tasks, graphs, skip_attach] { tasks.spawn(publish_load_graphs(graphs, skip_attach)); });

  const Graphs& g = graphs.read();
  const Nodes& n = nodes.read();
  const PublishStatus& st = status.read();
  const bool skipping = skip_attach.read();
  const bool no_graphs = g.kind == Graphs::Kind::Loaded && g.items.empty();
  const bool publishing = st.kind == PublishStatus::Kind::Publishing;

  auto box = ui::el("div")
                 .id("publish-dialog")
                 .style("background:#fff;border-radius:10px;width:420px;max-width:94vw;padding:1.25rem;"
                        "box-shadow:0 20px 60px rgba(0,0,0,0.28);display:flex;flex-direction:column;gap:0.85rem;")
                 .on("click", nullptr, {.stop_propagation = true});
  box.child(ui::el("h3")
                .style("margin:0;font-size:1.05rem;font-weight:600;color:#212529;")
                .text("Đăng bài lên Appwrite"),
            ui::el("p").style("margin:0;font-size:0.9rem;color:#495057;").text(row.title),
            ui::el("p")
                .style("margin:0;font-size:0.8rem;color:#868e96;font-family:" + font_stacks().system_mono + ";")
                .text(row.lesson_id),
            ui::el("label")
                .style("display:flex;align-items:center;gap:0.5rem;font-size:0.9rem;color:#343a40;")
                .child(ui::el("input")
                           .attr("type", "checkbox")
                           .id("publish-skip-attach")
                           .checked(skipping)
                           .disabled(no_graphs)
                           .on("change", [skip_attach, node_id](const ui::Event& e) {
                             skip_attach.set(e.checked);
                             if (e.checked) node_id.set(std::nullopt);
                           }))
                .text("Bỏ qua gắn node (chỉ upload Lesson)"));
  // Parts that come and go leave an empty place behind, so that the parts after them keep their elements.
  box.child(no_graphs ? ui::el("p")
                            .style("margin:0;font-size:0.8rem;color:#856404;background:#fff3cd;padding:0.5rem 0.65rem;"
                                   "border-radius:6px;")
                            .text("Chưa có CurriculumGraph trên Appwrite. Vẫn đăng được bài; seed curriculum để gắn lộ "
                                  "trình.")
                      : ui::Node());
  if (skipping || no_graphs) {
    box.child(ui::Node(), ui::Node());
  } else {
    ui::Node graph_part;
    switch (g.kind) {
      case Graphs::Kind::Idle:
      case Graphs::Kind::Loading: graph_part = ui::el("p").style(kGreyNote).text("Đang tải graph…"); break;
      case Graphs::Kind::Failed: graph_part = ui::el("p").style(kRedNote).text(g.error); break;
      case Graphs::Kind::Loaded: {
        Choices choices;
        for (const CurriculumGraph& graph : g.items)
          choices.emplace_back(graph.id, graph.title + " (" + graph.id + ")");
        graph_part = chooser("publish-graph-select", "— Chọn graph —", choices, graph_id.read(),
                             [graph_id, node_id, nodes, node_loads, tasks](const ui::Event& e) {
                               node_id.set(std::nullopt);
                               node_loads.set(node_loads.peek() + 1);
                               if (e.value.empty()) {
                                 graph_id.set(std::nullopt);
                                 nodes.set(Nodes{});
                                 return;
                               }
                               graph_id.set(e.value);
                               nodes.set(Nodes::loading());
                               tasks.spawn(publish_load_nodes(e.value, nodes, node_loads, node_loads.peek()));
                             });
        break;
      }
    }
    ui::Node node_part;
    switch (n.kind) {
      case Nodes::Kind::Idle: node_part = ui::el("p").style(kGreyNote).text("Chọn graph trước."); break;
      case Nodes::Kind::Loading: node_part = ui::el("p").style(kGreyNote).text("Đang tải node…"); break;
      case Nodes::Kind::Failed: node_part = ui::el("p").style(kRedNote).text(n.error); break;
      case Nodes::Kind::Loaded: {
        Choices choices;
        for (const CurriculumNode& node : n.items)
          choices.emplace_back(node.id, node.title + " (" + node.topic + ")");
        node_part = chooser("publish-node-select", "— Chọn node —", choices, node_id.read(),
                            [node_id](const ui::Event& e) {
                              node_id.set(e.value.empty() ? std::nullopt : std::optional<std::string>(e.value));
                            });
        break;
      }
    }
    box.child(picker("publish-graph-select", "Curriculum graph", std::move(graph_part)),
              picker("publish-node-select", "Curriculum node", std::move(node_part)));
  }
  box.child(status_line(st));

  auto confirm = [status, tasks, path = row.path, node_id, skipping, no_graphs] {
    const std::optional<std::string>& node = node_id.peek();
    if (!skipping && !node && !no_graphs) {
      status.set(PublishStatus{PublishStatus::Kind::Failed, "Chọn node để gắn, hoặc bật «Bỏ qua gắn node»."});
      return;
    }
    status.set(PublishStatus{PublishStatus::Kind::Publishing, {}});
    tasks.spawn(run_publish(appwrite::PublishRequest{path, node, skipping}, status));
  };
  box.child(ui::el("div")
                .style("display:flex;justify-content:flex-end;gap:0.5rem;margin-top:0.25rem;")
                .child(ui::el("button")
                           .id("publish-dialog-cancel")
                           .style("padding:0.4rem 0.85rem;border:1px solid #ced4da;background:#fff;border-radius:6px;"
                                  "cursor:pointer;font-size:0.85rem;")
                           .text("Đóng")
                           .on_click([cb = on_close] { cb(); }),
                       ui::el("button")
                           .id("publish-dialog-confirm")
                           .style("padding:0.4rem 0.85rem;border:none;background:#2b8a3e;color:#fff;border-radius:6px;"
                                  "cursor:pointer;font-size:0.85rem;font-weight:600;")
                           .disabled(publishing || st.kind == PublishStatus::Kind::Done)
                           .text("Đăng")
                           .on_click(std::move(confirm))));

  return ui::el("div")
      .id("publish-dialog-backdrop")
      .style("position:fixed;inset:0;background:rgba(0,0,0,0.45);z-index:300;display:flex;align-items:center;"
             "justify-content:center;")
      .on_click([cb = on_close, status] {
        if (status.peek().kind != PublishStatus::Kind::Publishing) cb();
      })
      .child(std::move(box));
}

}  // namespace app
