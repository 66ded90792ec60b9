#pragma once
// The whole state of the curriculum editor: its remote lists, selection, status, busy flag, the fields of its
// three forms and the deletion that waits for confirmation. The handlers (editor_actions.hpp), the remote tasks
// (editor_tasks.hpp) and the view (editor_view.hpp) all work on one shared `EditorState`.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/appwrite/curriculum.hpp"
#include "ui/component.hpp"

namespace app::curriculum {

using appwrite::CurriculumEdge;
using appwrite::CurriculumGraph;
using appwrite::CurriculumNode;
using appwrite::LessonSummary;

// One remote list as a view shows it: nothing asked yet, a load running, the records in the order the load
// delivered them, or the display text of the load's error.
template <class T>
struct LoadState {
  enum class Kind : std::uint8_t { Idle, Loading, Loaded, Failed };
  Kind kind = Kind::Idle;
  std::vector<T> items;  // Loaded only
  std::string error;     // Failed only

  static LoadState loading() { return {Kind::Loading, {}, {}}; }
  static LoadState loaded(std::vector<T> items) { return {Kind::Loaded, std::move(items), {}}; }
  static LoadState failed(std::string text) { return {Kind::Failed, {}, std::move(text)}; }
  bool operator==(const LoadState&) const = default;
};

// A list signal together with the generation of its newest load, so that a load which a newer one (or a reset)
// overtook never writes its late result.
template <class T>
class RemoteList {
 public:
  explicit RemoteList(LoadState<T> initial) : state(std::move(initial)) {}

  ui::Signal<LoadState<T>> state;

  // Starts a load: the list shows Loading; the returned ticket names this load.
  std::uint64_t begin() const {
    state.set(LoadState<T>::loading());
    return ++*generation_;
  }
  // Writes the outcome of the load `ticket`, unless another load began or the list was reset since.
  void finish(std::uint64_t ticket, LoadState<T> outcome) const {
    if (ticket == *generation_) state.set(std::move(outcome));
  }
  // Back to Idle; loads still running are left to end unseen.
  void reset() const {
    ++*generation_;
    state.set(LoadState<T>{});
  }

 private:
  std::shared_ptr<std::uint64_t> generation_ = std::make_shared<std::uint64_t>(0);
};

enum class FormMode : std::uint8_t { Closed = 0, Create = 1, Edit = 2 };

// The one-line result at the top of the editor: green for Info, red for Error.
struct EditorStatus {
  enum class Kind : std::uint8_t { Info, Error };
  Kind kind = Kind::Info;
  std::string text;

  static EditorStatus info(std::string text) { return {Kind::Info, std::move(text)}; }
  static EditorStatus error(std::string text) { return {Kind::Error, std::move(text)}; }
  bool operator==(const EditorStatus&) const = default;
};

// A deletion that waits for confirmation: kind "graph", "node" or "edge", and the document's id.
struct PendingDelete {
  std::string kind;
  std::string id;
  bool operator==(const PendingDelete&) const = default;
};

// The tags of the node being edited as the server had them, with the text the form showed for them. While the
// form's text is still that text, the node is saved with these tags, so a tag holding a comma stays one tag.
struct LoadedTags {
  std::string text;
  std::vector<std::string> tags;
  bool operator==(const LoadedTags&) const = default;
};

// The signals are created in declaration order when the state is made; copies of the state share them.
struct EditorState {
  explicit EditorState(ui::Spawner spawner) : spawner(std::move(spawner)) {}

  RemoteList<CurriculumGraph> graphs{LoadState<CurriculumGraph>::loading()};
  ui::Signal<std::optional<std::string>> selected_graph{std::nullopt};
  RemoteList<CurriculumNode> nodes{LoadState<CurriculumNode>{}};
  RemoteList<CurriculumEdge> edges{LoadState<CurriculumEdge>{}};
  RemoteList<LessonSummary> lessons{LoadState<LessonSummary>::loading()};
  ui::Signal<std::optional<EditorStatus>> status{std::nullopt};
  ui::Signal<bool> busy{false};  // a save or delete runs

  ui::Signal<FormMode> graph_form_mode{FormMode::Closed};
  ui::Signal<std::string> graph_form_id{std::string()};
  ui::Signal<std::string> graph_form_title{std::string()};
  ui::Signal<std::string> graph_form_domain{std::string()};

  ui::Signal<FormMode> node_form_mode{FormMode::Closed};
  ui::Signal<std::string> node_form_id{std::string()};
  ui::Signal<std::string> node_form_topic{std::string()};
  ui::Signal<std::string> node_form_title{std::string()};
  ui::Signal<std::string> node_form_difficulty{std::string("beginner")};
  ui::Signal<std::string> node_form_tags{std::string()};
  ui::Signal<std::string> node_form_lesson_id{std::string()};  // empty: no lesson

  ui::Signal<FormMode> edge_form_mode{FormMode::Closed};
  ui::Signal<std::string> edge_form_from{std::string()};  // empty: not chosen
  ui::Signal<std::string> edge_form_to{std::string()};
  ui::Signal<std::string> edge_form_relation{std::string("prerequisite")};
  ui::Signal<std::optional<std::string>> edge_form_edit_id{std::nullopt};
  // "Lưu edge" was refused because an end of the new edge was not chosen; the form says so while one is missing.
  ui::Signal<bool> edge_form_ends_refused{false};

  ui::Signal<std::optional<PendingDelete>> pending_delete{std::nullopt};
  ui::Signal<std::optional<LoadedTags>> node_form_loaded_tags{std::nullopt};

  // Starts the editor's tasks; they end with the editor.
  ui::Spawner spawner;

  // Moves the graph selection. When it really changes, the node and edge forms close: what they hold belongs to
  // the graph that was selected, and must not be saved into another one.
  void change_selection(std::optional<std::string> graph_id) const;
};

using Editor = std::shared_ptr<const EditorState>;

// The editor's state, made at the first render of the calling component and kept for its life; that first
// render also starts the start-up load of the graphs and the lessons.
Editor use_editor_state(ui::Scope& scope);

}  // namespace app::curriculum
