#include "app/views/library/publish_dialog.hpp"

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
#include "app/views/style/double_click.hpp"
#include "app/views/style/library.hpp"
#include "app/views/style/load_state.hpp"

namespace app {

namespace {

using appwrite::CurriculumError;
using appwrite::CurriculumGraph;
using appwrite::CurriculumNode;
using appwrite::PublishStatus;
using Graphs = LoadState<CurriculumGraph>;
using Nodes = LoadState<CurriculumNode>;
namespace css = style::library;

// What the pickers show before their lists are there. The graphs load when the dialog opens, so until they are
// there they are loading.
const LoadLines kGraphLines{.idle = "Đang tải graph…",
                            .loading = "Đang tải graph…",
                            .note_style = css::kGreyNote,
                            .error_style = css::kRedNote};
const LoadLines kNodeLines{.idle = "Chọn graph trước.",
                           .loading = "Đang tải node…",
                           .note_style = css::kGreyNote,
                           .error_style = css::kRedNote};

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

ui::Task<Graphs> load_graphs() {
  auto loading = load_remote_list<CurriculumGraph>(
      [](appwrite::AppwriteClient& client, auto done) { appwrite::list_graphs(client, std::move(done)); });
  co_return co_await loading;
}

// The nodes of the graph chosen; none asked while no graph is chosen.
ui::Task<Nodes> load_nodes(std::optional<std::string> graph_id) {
  if (!graph_id) co_return Nodes{};
  auto loading = load_remote_list<CurriculumNode>([id = *graph_id](appwrite::AppwriteClient& client, auto done) {
    appwrite::list_nodes(client, id, std::move(done));
  });
  co_return co_await loading;
}

// A list as its load stands: loading while a load runs (the last list is not shown meanwhile), then what it gave;
// a load that broke off with an exception shows its text as the error.
template <class T>
LoadState<T> list_of(const ui::Resource<LoadState<T>>& load) {
  if (load.loading()) return LoadState<T>::loading();
  if (load.error()) return LoadState<T>::failed(*load.error());
  return load.value().value_or(LoadState<T>{});
}

// Runs the publish task and writes its one result. The task is owned by the dialog, and so is the publish through
// the handle this frame holds: once the dialog is gone, the request in flight is cancelled, no further request is
// sent and no result comes back.
ui::Task<void> run_publish(appwrite::PublishRequest request, std::filesystem::path lessons_root,
                           ui::Signal<PublishStatus> status) {
  // The lesson file and the release records beside it are read on a worker: a folder of many releases is many
  // files to read and parse.
  auto reading = ui::run_blocking(
      [path = request.path, root = std::move(lessons_root)] { return read_publishable_lesson(path, root); });
  std::expected<appwrite::PublishableLesson, std::string> file = co_await reading;
  std::shared_ptr<void> publish;
  auto start = [&publish, &file, request = std::move(request)](ui::Resolver<PublishStatus> done) mutable {
    publish = appwrite::publish_lesson_task(
        std::move(request), [&file](const std::filesystem::path&) { return std::move(file); },
        [done](PublishStatus result) { done(std::move(result)); });
  };
  auto publishing = ui::wait_for<PublishStatus>(std::move(start));
  PublishStatus result = co_await publishing;
  status.set(std::move(result));
}

ui::Node picker(const char* select_id, const char* label, ui::Node part) {
  return ui::el("div")
      .style(css::kPicker)
      .child(ui::el("label").attr("for", select_id).style(css::kPickerLabel).text(label), std::move(part));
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
      .style(css::kSelect)
      .children(std::move(options))
      .value(chosen.value_or(""))
      .on("change", std::move(on_change));
}

ui::Node status_line(const PublishStatus& status) {
  switch (status.kind) {
    case PublishStatus::Kind::Idle: return {};
    case PublishStatus::Kind::Publishing: return ui::el("p").style(css::kPublishing).text("Đang đăng…");
    case PublishStatus::Kind::Done: return ui::el("p").style(css::kPublished).text(status.text);
    case PublishStatus::Kind::Failed: return ui::el("p").style(css::kPublishFailed).text(status.text);
  }
  return {};
}

}  // namespace

std::expected<appwrite::PublishableLesson, std::string> read_publishable_lesson(
    const std::filesystem::path& path, const std::filesystem::path& lessons_root) {
  auto file = read_lesson_file(path);
  if (!file) return std::unexpected(file.error().text());
  const bool ready = std::holds_alternative<GenerationReady>(file->generation_state);
  // The release state the list showed is that of the file when it was scanned: the lesson sent is the one the file
  // holds now, so its release is looked up again, by the list's own rule.
  const bool released = lesson_file_released(path, *file, lessons_root);
  return appwrite::PublishableLesson{std::move(file->lesson.lesson), ready, released};
}

ui::Node PublishDialogProps::render(ui::Scope& s) const {
  auto skip_attach = s.use_signal(false);
  auto node_id = s.use_signal(std::optional<std::string>());
  auto status = s.use_signal(PublishStatus{});
  // The graph chosen, so that the graph select shows it again when the pickers come back; its nodes are loaded
  // for it, and a list that comes late for a graph chosen before is dropped.
  auto graph_id = s.use_signal(std::optional<std::string>());
  auto tasks = s.spawner();
  auto settled = use_opened_moment_past(s);
  const Graphs g = list_of(s.use_resource(0, [](int) { return load_graphs(); }));
  const std::optional<std::string>& chosen_graph = graph_id.read();
  const auto node_list = s.use_resource(chosen_graph, [](const std::optional<std::string>& id) { return load_nodes(id); });
  const Nodes n = chosen_graph ? list_of(node_list) : Nodes{};

  const PublishStatus& st = status.read();
  const bool no_graphs = g.kind == Graphs::Kind::Loaded && g.items.empty();
  // Without any graph there is nothing to attach to: publishing then skips attaching.
  const bool skipping = skip_attach.read() || no_graphs;
  const bool publishing = st.kind == PublishStatus::Kind::Publishing;

  auto box = ui::el("div")
                 .id("publish-dialog")
                 .style(css::kDialog)
                 .on("click", nullptr, {.stop_propagation = true});
  box.child(ui::el("h3").style(css::kDialogTitle).text("Đăng bài lên Appwrite"),
            ui::el("p").style(css::kDialogLessonTitle).text(row.title),
            ui::el("p").style(css::kDialogLessonIdFont + font_stacks().system_mono + ";").text(row.lesson_id),
            ui::el("label")
                .style(css::kSkipLabel)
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
                            .style(css::kNoGraphsNotice)
                            .text("Chưa có CurriculumGraph trên Appwrite. Vẫn đăng được bài; seed curriculum để gắn lộ "
                                  "trình.")
                      : ui::Node());
  if (skipping) {
    box.child(ui::Node(), ui::Node());
  } else {
    ui::Node graph_part = draw_load_state(g, kGraphLines, [&](const std::vector<CurriculumGraph>& graphs) {
      Choices choices;
      for (const CurriculumGraph& graph : graphs) choices.emplace_back(graph.id, graph.title + " (" + graph.id + ")");
      return chooser("publish-graph-select", "— Chọn graph —", choices, chosen_graph,
                     [graph_id, node_id](const ui::Event& e) {
                       node_id.set(std::nullopt);
                       graph_id.set(e.value.empty() ? std::nullopt : std::optional<std::string>(e.value));
                     });
    });
    ui::Node node_part = draw_load_state(n, kNodeLines, [&](const std::vector<CurriculumNode>& nodes) {
      Choices choices;
      for (const CurriculumNode& node : nodes) choices.emplace_back(node.id, node.title + " (" + node.topic + ")");
      return chooser("publish-node-select", "— Chọn node —", choices, node_id.read(), [node_id](const ui::Event& e) {
        node_id.set(e.value.empty() ? std::nullopt : std::optional<std::string>(e.value));
      });
    });
    box.child(picker("publish-graph-select", "Curriculum graph", std::move(graph_part)),
              picker("publish-node-select", "Curriculum node", std::move(node_part)));
  }
  box.child(status_line(st));

  auto confirm = [status, tasks, path = row.path, root = lessons_root, node_id, skipping] {
    const std::optional<std::string>& node = node_id.peek();
    if (!skipping && !node) {
      status.set(PublishStatus{PublishStatus::Kind::Failed, "Chọn node để gắn, hoặc bật «Bỏ qua gắn node»."});
      return;
    }
    status.set(PublishStatus{PublishStatus::Kind::Publishing, {}});
    tasks.spawn(run_publish(appwrite::PublishRequest{path, node, skipping}, root, status));
  };
  box.child(ui::el("div")
                .style(css::kDialogButtons)
                .child(ui::el("button")
                           .id("publish-dialog-cancel")
                           .style(css::kDialogCancel)
                           .text("Đóng")
                           .on_click([cb = on_close] { cb(); }),
                       ui::el("button")
                           .id("publish-dialog-confirm")
                           .style(css::kDialogConfirm)
                           .disabled(publishing || st.kind == PublishStatus::Kind::Done)
                           .text("Đăng")
                           .on_click(std::move(confirm))));

  return ui::el("div")
      .id("publish-dialog-backdrop")
      .style(css::kDialogBackdrop)
      .on_click([cb = on_close, status, settled] {
        if (settled.peek() && status.peek().kind != PublishStatus::Kind::Publishing) cb();
      })
      .child(std::move(box));
}

}  // namespace app
