#include "app/views/curriculum/editor_tasks.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>
#include <utility>

#include "app/appwrite/awaiting.hpp"
#include "app/appwrite/config.hpp"
#include "engine/utf8.hpp"

namespace app::curriculum {

namespace {

namespace json = engine::json;
using appwrite::AppwriteClient;
using appwrite::AppwriteError;
using appwrite::CurriculumError;
using appwrite::awaiting;

template <class T>
using Result = std::expected<T, CurriculumError>;

CurriculumError invalid(std::string message) { return CurriculumError{appwrite::InvalidInput{std::move(message)}}; }
CurriculumError remote(AppwriteError error) { return CurriculumError{std::move(error)}; }
CurriculumError missing_fields(const char* what) { return remote(AppwriteError::invalid_response(what)); }

bool blank(std::string_view text) { return engine::utf8::trim(text).empty(); }
std::string trimmed(std::string_view text) { return std::string(engine::utf8::trim(text)); }

using Client = Result<std::unique_ptr<AppwriteClient>>;

// The client of one task, on the configuration as the environment holds it now.
Client open_client() {
  auto config = appwrite::load_remote_config();
  if (!config) return std::unexpected(CurriculumError{std::move(config.error())});
  return std::make_unique<AppwriteClient>(std::move(*config));
}

// Opens a client and runs `work(client)`, a task giving a Result. The client goes when the work ends; an
// exception of the work becomes a failure with its text, so the caller's closing steps always run.
template <class T, class Work>
ui::Task<Result<T>> with_client(Work work) {
  auto client = open_client();
  if (!client) co_return std::unexpected(std::move(client.error()));
  try {
    auto job = work(**client);
    co_return co_await job;
  } catch (const std::exception& e) {
    co_return std::unexpected(invalid(e.what()));
  }
}

// One load of one list; a client that could not be opened fails the list with the configuration's text.
template <class T, class List>
ui::Task<LoadState<T>> fill(const Client& client, List list_with) {
  if (!client) co_return LoadState<T>::failed(client.error().text());
  auto call = awaiting<std::vector<T>, CurriculumError>(
      [c = client->get(), &list_with](auto done) { list_with(*c, std::move(done)); });
  auto result = co_await call;
  co_return result ? LoadState<T>::loaded(std::move(*result)) : LoadState<T>::failed(result.error().text());
}

ui::Task<Result<json::Value>> create_document(AppwriteClient& client, std::string collection, std::string id,
                                              json::Value data) {
  auto call = awaiting<json::Value>(
      [&](auto done) { client.create_document(collection, id, data, std::move(done)); });
  auto answer = co_await call;
  if (!answer) co_return std::unexpected(remote(std::move(answer.error())));
  co_return std::move(*answer);
}

ui::Task<Result<json::Value>> update_document(AppwriteClient& client, std::string collection, std::string id,
                                              json::Value data) {
  auto call = awaiting<json::Value>(
      [&](auto done) { client.update_document(collection, id, data, std::move(done)); });
  auto answer = co_await call;
  if (!answer) co_return std::unexpected(remote(std::move(answer.error())));
  co_return std::move(*answer);
}

ui::Task<Result<void>> delete_document(AppwriteClient& client, std::string collection, std::string id) {
  auto call = awaiting<void>([&](auto done) { client.delete_document(collection, id, std::move(done)); });
  auto answer = co_await call;
  if (!answer) co_return std::unexpected(remote(std::move(answer.error())));
  co_return Result<void>{};
}

ui::Task<Result<std::optional<json::Value>>> get_document(AppwriteClient& client, std::string collection,
                                                          std::string id) {
  auto call = awaiting<std::optional<json::Value>>(
      [&](auto done) { client.get_document(collection, id, std::move(done)); });
  auto answer = co_await call;
  if (!answer) co_return std::unexpected(remote(std::move(answer.error())));
  co_return std::move(*answer);
}

// Every document of `collection` whose `attribute` equals `value`, whether or not it parses as a record.
ui::Task<Result<std::vector<json::Value>>> documents_where(AppwriteClient& client, std::string collection,
                                                           std::string attribute, std::string value) {
  auto call = awaiting<std::vector<json::Value>>([&](auto done) {
    client.list_documents(collection, {appwrite::query_equal(attribute, value)}, std::move(done));
  });
  auto documents = co_await call;
  if (!documents) co_return std::unexpected(remote(std::move(documents.error())));
  co_return std::move(*documents);
}

bool names(const json::Value& document, std::string_view attribute, std::string_view id) {
  const json::Value* value = document.find(attribute);
  return value != nullptr && appwrite::reference_id(*value) == std::optional<std::string>(id);
}

// A document of one collection: (collection, id).
using DocumentRef = std::pair<std::string, std::string>;

// Deletes one document after the documents that would name it once it is gone: a graph's edges and nodes, a
// node's edges (found among the edges of its graph). Every document deleted is added to `gone` as it goes, so
// that a failure halfway can still reload and close what is already gone.
ui::Task<Result<void>> delete_with_dependents(AppwriteClient& client, std::string kind, std::string id,
                                              std::vector<DocumentRef>* gone) {
  const appwrite::AppwriteConfig& config = client.config();
  std::vector<DocumentRef> doomed;  // in the order of deletion
  auto doom = [&](const std::string& collection, const json::Value& document) {
    const json::Value* doc_id = document.find("$id");
    if (doc_id == nullptr || !doc_id->is_string()) return;
    DocumentRef entry(collection, *doc_id->as_string());
    if (std::find(doomed.begin(), doomed.end(), entry) == doomed.end()) doomed.push_back(std::move(entry));
  };
  if (kind == "graph") {
    const std::array<std::string, 2> dependents{config.edges_collection, config.nodes_collection};
    for (const std::string& collection : dependents) {
      auto finding = documents_where(client, collection, "graph_id", id);
      auto found = co_await finding;
      if (!found) co_return std::unexpected(std::move(found.error()));
      for (const auto& document : *found) doom(collection, document);
    }
    doomed.emplace_back(config.graphs_collection, id);
  } else if (kind == "node") {
    auto reading = get_document(client, config.nodes_collection, id);
    auto node = co_await reading;
    if (!node) co_return std::unexpected(std::move(node.error()));
    const json::Value* graph = *node ? (**node).find("graph_id") : nullptr;
    if (auto graph_id = graph != nullptr ? appwrite::reference_id(*graph) : std::nullopt) {
      auto finding = documents_where(client, config.edges_collection, "graph_id", *graph_id);
      auto edges = co_await finding;
      if (!edges) co_return std::unexpected(std::move(edges.error()));
      for (const auto& edge : *edges)
        if (names(edge, "from_node", id) || names(edge, "to_node", id)) doom(config.edges_collection, edge);
    }
    doomed.emplace_back(config.nodes_collection, id);
  } else if (kind == "edge") {
    doomed.emplace_back(config.edges_collection, id);
  } else {
    co_return std::unexpected(invalid("loại xóa không hợp lệ"));
  }
  for (const auto& entry : doomed) {
    auto deleting = delete_document(client, entry.first, entry.second);
    auto deleted = co_await deleting;
    if (!deleted) co_return deleted;
    gone->push_back(entry);
  }
  co_return Result<void>{};
}

ui::Task<Result<CurriculumGraph>> store_graph(AppwriteClient& client, GraphSave save) {
  if (save.mode == FormMode::Closed) co_return std::unexpected(invalid("form ẩn"));
  const bool create = save.mode == FormMode::Create;
  if (create) {
    if (auto valid = appwrite::validate_curriculum_id(save.id); !valid) co_return std::unexpected(valid.error());
  }
  if (blank(save.title)) co_return std::unexpected(invalid("title không được trống"));
  if (blank(save.domain)) co_return std::unexpected(invalid("domain không được trống"));
  json::Value data(json::Object{{"domain", trimmed(save.domain)}, {"title", trimmed(save.title)}});
  const std::string& collection = client.config().graphs_collection;
  auto storing = create ? create_document(client, collection, save.id, std::move(data))
                        : update_document(client, collection, save.id, std::move(data));
  auto answer = co_await storing;
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto graph = appwrite::parse_curriculum_graph(*answer);
  if (!graph)
    co_return std::unexpected(missing_fields(create ? "graph create response missing fields"
                                                    : "graph update response missing fields"));
  co_return std::move(*graph);
}

ui::Task<Result<CurriculumNode>> store_node(AppwriteClient& client, NodeSave save) {
  if (save.mode == FormMode::Closed) co_return std::unexpected(invalid("form ẩn"));
  const bool create = save.mode == FormMode::Create;
  if (create) {
    if (auto valid = appwrite::validate_curriculum_id(save.id); !valid) co_return std::unexpected(valid.error());
  }
  if (save.difficulty != "beginner" && save.difficulty != "intermediate" && save.difficulty != "advanced")
    co_return std::unexpected(invalid("difficulty không hợp lệ: " + save.difficulty));
  if (blank(save.topic)) co_return std::unexpected(invalid("topic không được trống"));
  if (blank(save.title)) co_return std::unexpected(invalid("title không được trống"));
  json::Array tags(save.tags.begin(), save.tags.end());
  json::Object data{{"difficulty", save.difficulty},
                    {"tags", std::move(tags)},
                    {"title", trimmed(save.title)},
                    {"topic", trimmed(save.topic)}};
  // A create names no lesson unless one is chosen; an update sends null to take an attached lesson away.
  if (save.lesson_id) data["lesson_id"] = *save.lesson_id;
  else if (!create) data["lesson_id"] = nullptr;
  if (create) data["graph_id"] = save.graph_id;
  const std::string& collection = client.config().nodes_collection;
  auto storing = create ? create_document(client, collection, save.id, json::Value(std::move(data)))
                        : update_document(client, collection, save.id, json::Value(std::move(data)));
  auto answer = co_await storing;
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  auto node = appwrite::parse_curriculum_node(*answer);
  if (!node)
    co_return std::unexpected(missing_fields(create ? "node create response missing fields"
                                                    : "node update response missing fields"));
  co_return std::move(*node);
}

ui::Task<Result<CurriculumEdge>> store_edge(AppwriteClient& client, EdgeSave save) {
  if (save.mode == FormMode::Edit) {
    if (!save.edit_id) co_return std::unexpected(invalid("thiếu edge id"));
    if (save.relation != "related" && save.relation != "recommended" && save.relation != "prerequisite")
      co_return std::unexpected(invalid("relation không hợp lệ: " + save.relation));
    auto storing = update_document(client, client.config().edges_collection, *save.edit_id,
                                   json::Value(json::Object{{"relation", save.relation}}));
    auto answer = co_await storing;
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    auto edge = appwrite::parse_curriculum_edge(*answer);
    if (!edge) co_return std::unexpected(missing_fields("edge update response missing fields"));
    co_return std::move(*edge);
  }
  if (save.mode == FormMode::Closed) co_return std::unexpected(invalid("form ẩn"));
  if (save.from_node == save.to_node) co_return std::unexpected(invalid("edge không được nối một node với chính nó"));
  if (save.from_node.empty() || save.to_node.empty())
    co_return std::unexpected(invalid("thiếu From node hoặc To node"));
  // Only a loaded list can tell; otherwise the server's answer to a second edge of the pair decides.
  if (save.listed) {
    const std::string id = appwrite::edge_document_id(save.from_node, save.to_node);
    for (const auto& edge : *save.listed)
      if (edge.id == id) co_return std::unexpected(invalid("edge " + id + " đã tồn tại"));
  }
  auto call = awaiting<CurriculumEdge, CurriculumError>([&](auto done) {
    appwrite::create_edge(client, save.graph_id, save.from_node, save.to_node, save.relation, std::move(done));
  });
  co_return co_await call;
}

// Whether a form still holds the record its save sent. The row buttons and "+ …" stay active while a save runs,
// so the author may have opened the form on another record meanwhile, and typed there: that form stays.
bool still_shows(const GraphFormFields& form, const GraphSave& save) {
  return form.mode.peek() == save.mode && form.id.peek() == save.id;
}
bool still_shows(const NodeFormFields& form, const NodeSave& save) {
  return form.mode.peek() == save.mode && form.id.peek() == save.id;
}
bool still_shows(const EdgeFormFields& form, const EdgeSave& save) {
  if (form.mode.peek() != save.mode) return false;
  if (save.mode == FormMode::Edit) return form.edit_id.peek() == save.edit_id;
  return form.from.peek() == save.from_node && form.to.peek() == save.to_node;
}

// The end of a node or edge save: busy cleared and the outcome reported; after a success the form closes when it
// still holds the saved record, and the graph's lists reload, unless another graph was picked meanwhile (its own
// form and lists are not this save's).
template <class T>
void end_item_save(const EditSinks& sinks, const Result<T>& saved, std::string done, const std::string& graph_id,
                   const ui::Signal<FormMode>& form, bool form_shows_the_record) {
  sinks.busy.set(false);
  if (!saved) return sinks.status.set(EditorStatus::error(saved.error().text()));
  sinks.status.set(EditorStatus::info(std::move(done)));
  if (sinks.selection.graph.peek() != graph_id) return;
  if (form_shows_the_record) form.set(FormMode::Closed);
  sinks.lists.contents.reload();
}

// Closes each form in Edit whose record is among the deleted documents.
void close_forms_of(const EditSinks& sinks, const appwrite::AppwriteConfig& config,
                    const std::vector<DocumentRef>& gone) {
  auto deleted = [&](const std::string& collection, const std::string& id) {
    return std::find(gone.begin(), gone.end(), DocumentRef(collection, id)) != gone.end();
  };
  auto close_if = [](const ui::Signal<FormMode>& mode, bool edits_a_deleted_record) {
    if (mode.peek() == FormMode::Edit && edits_a_deleted_record) mode.set(FormMode::Closed);
  };
  close_if(sinks.graph_form.mode, deleted(config.graphs_collection, sinks.graph_form.id.peek()));
  close_if(sinks.node_form.mode, deleted(config.nodes_collection, sinks.node_form.id.peek()));
  const auto& edge_id = sinks.edge_form.edit_id.peek();
  close_if(sinks.edge_form.mode, edge_id && deleted(config.edges_collection, *edge_id));
  // A new edge keeps its form, but an end on a deleted node goes back to unchosen: the edge would name nothing.
  if (sinks.edge_form.mode.peek() == FormMode::Create)
    for (const auto* end : {&sinks.edge_form.from, &sinks.edge_form.to})
      if (!end->peek().empty() && deleted(config.nodes_collection, end->peek())) end->set(std::string());
}

}  // namespace

ui::Task<LoadState<CurriculumGraph>> load_graphs() {
  const Client client = open_client();
  auto graphs = fill<CurriculumGraph>(client, appwrite::list_graphs);
  co_return co_await graphs;
}

ui::Task<LoadState<LessonSummary>> load_lessons() {
  const Client client = open_client();
  auto lessons = fill<LessonSummary>(client, appwrite::list_lesson_summaries);
  co_return co_await lessons;
}

ui::Task<GraphContents> load_graph_contents(std::optional<std::string> graph_id) {
  if (!graph_id) co_return GraphContents{};
  const Client client = open_client();
  auto nodes = fill<CurriculumNode>(client, [&](AppwriteClient& c, auto done) {
    appwrite::list_nodes(c, *graph_id, std::move(done));
  });
  GraphContents contents;
  contents.nodes = co_await nodes;
  auto edges = fill<CurriculumEdge>(client, [&](AppwriteClient& c, auto done) {
    appwrite::list_edges(c, *graph_id, std::move(done));
  });
  contents.edges = co_await edges;
  co_return contents;
}

ui::Task<void> delete_curriculum_item(EditSinks sinks, ui::Signal<std::optional<PendingDelete>> pending,
                                      std::string kind, std::string id) {
  std::vector<DocumentRef> gone;
  std::optional<appwrite::AppwriteConfig> config;  // the collections the documents in `gone` belong to
  auto deleting = with_client<void>([&](AppwriteClient& client) {
    config = client.config();
    return delete_with_dependents(client, kind, id, &gone);
  });
  auto deleted = co_await deleting;
  sinks.busy.set(false);
  pending.set(std::nullopt);
  // A form still editing a deleted record would only save into a document that is gone (an update answered
  // "not found"); it closes, whether the record was the one asked for or went with it.
  if (!gone.empty()) close_forms_of(sinks, *config, gone);
  const auto& selected = sinks.selection.graph.peek();
  if (!deleted) {
    sinks.status.set(EditorStatus::error(deleted.error().text()));
    // Dependents already gone are gone from the lists too.
    if (!gone.empty() && selected) sinks.lists.contents.reload();
    co_return;
  }
  sinks.status.set(EditorStatus::info("Đã xóa " + kind + " " + id + "."));
  if (kind == "graph") {
    // Another graph picked since the request keeps its selection and its lists; without a selection the lists
    // go back to Idle.
    if (selected == id) sinks.selection.change(std::nullopt);
    sinks.lists.graphs.reload();
  } else if (selected) {
    sinks.lists.contents.reload();
  }
}

ui::Task<void> save_graph(EditSinks sinks, ui::Signal<FormMode> form_mode, GraphSave save) {
  auto storing = with_client<CurriculumGraph>([&](AppwriteClient& client) { return store_graph(client, save); });
  auto graph = co_await storing;
  sinks.busy.set(false);
  if (!graph) {
    sinks.status.set(EditorStatus::error(graph.error().text()));
    co_return;
  }
  sinks.status.set(EditorStatus::info("Đã lưu graph " + graph->id + "."));
  if (still_shows(sinks.graph_form, save)) form_mode.set(FormMode::Closed);
  sinks.lists.graphs.reload();
  // A new selection loads its lists by itself; the graph that stays selected loads them again.
  if (sinks.selection.graph.peek() == graph->id) sinks.lists.contents.reload();
  else sinks.selection.change(graph->id);
}

ui::Task<void> save_node(EditSinks sinks, NodeSave save) {
  auto storing = with_client<CurriculumNode>([&](AppwriteClient& client) { return store_node(client, save); });
  auto node = co_await storing;
  end_item_save(sinks, node, "Đã lưu node " + save.id + ".", save.graph_id, sinks.selection.node_form_mode,
                still_shows(sinks.node_form, save));
}

ui::Task<void> save_edge(EditSinks sinks, EdgeSave save) {
  auto storing = with_client<CurriculumEdge>([&](AppwriteClient& client) { return store_edge(client, save); });
  auto edge = co_await storing;
  end_item_save(sinks, edge, "Đã lưu edge.", save.graph_id, sinks.selection.edge_form_mode,
                still_shows(sinks.edge_form, save));
}

}  // namespace app::curriculum
