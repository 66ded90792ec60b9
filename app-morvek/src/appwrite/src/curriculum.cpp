/*
 * Reads and writes the curriculum graph (graphs, nodes, edges and lesson summaries) as documents
 * of the remote service. Listings share one path: list_parsed requests a collection, runs a parse
 * function over each document and hands the surviving records to the caller's completion. Writes
 * build a JSON object, send it through the client and turn the reply into a record or an error.
 * Errors reach the caller as CurriculumError, which holds either a remote failure or an input
 * refused locally. Work is asynchronous, so results arrive through the completion and never as
 * return values of the list and write functions.
 */
#include "app/appwrite/curriculum.hpp"

#include <glib.h>

namespace app::appwrite {

namespace {

// The returned pointer refers into the document, so it must not outlive it. An absent key and a
// value that is not a string both give null, which lets callers handle the two cases alike.
const std::string* string_attr(const json::Value& document, std::string_view key) {
  const json::Value* v = document.find(key);
  return v != nullptr ? v->as_string() : nullptr;
}

// The fallback covers a missing or non-string value only; an empty string that is present is kept
// as it is.
std::string string_or(const json::Value& document, std::string_view key, std::string_view fallback) {
  const std::string* s = string_attr(document, key);
  return s != nullptr ? *s : std::string(fallback);
}

// Absence and an unusable reference look the same to the caller: both give nullopt.
std::optional<std::string> reference_attr(const json::Value& document, std::string_view key) {
  const json::Value* v = document.find(key);
  return v != nullptr ? reference_id(*v) : std::nullopt;
}

CurriculumError remote(AppwriteError e) { return CurriculumError{std::move(e)}; }
CurriculumError invalid(std::string message) { return CurriculumError{InvalidInput{std::move(message)}}; }

// Lists a collection and keeps the documents that parse.
template <class Rec>
void list_parsed(AppwriteClient& client, std::string_view collection, std::vector<std::string> queries,
                 std::optional<Rec> (*parse)(const json::Value&), Completion<std::vector<Rec>, CurriculumError> done) {
  client.list_documents(collection, std::move(queries),
                        [parse, done = std::move(done)](std::expected<std::vector<json::Value>, AppwriteError> r) mutable {
                          // Returning here keeps the completion to a single call: it gets either
                          // the error or the records.
                          if (!r) return done(std::unexpected(remote(std::move(r.error()))));
                          std::vector<Rec> records;
                          // A document the parser rejects is left out without an error, so the
                          // result may be shorter than the reply: three documents, one of them
                          // without "$id", give two records.
                          for (const auto& document : *r)
                            if (auto rec = parse(document)) records.push_back(std::move(*rec));
                          done(std::move(records));
                        });
}

// Taking an unsigned char makes the bytes of non-ASCII text compare as 128 or more, so they fail
// every range. Upper case is accepted here, while validate_curriculum_id refuses it.
bool is_service_id_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

}  // namespace

std::string CurriculumError::text() const {
  // Both alternatives of the variant must be covered: InvalidInput carries its message directly,
  // and the other branch relies on the remote error having its own text().
  return std::visit(
      [](const auto& e) -> std::string {
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, InvalidInput>) return e.message;
        else return e.text();
      },
      error);
}

// A reference may arrive as a plain id or as the embedded document: "n1" and {"$id": "n1"} both
// give "n1". An empty string counts as no reference, as does a value of any other type.
std::optional<std::string> reference_id(const json::Value& value) {
  if (const std::string* s = value.as_string()) return s->empty() ? std::nullopt : std::optional(*s);
  if (value.is_object()) {
    if (const std::string* id = string_attr(value, "$id")) return *id;
  }
  return std::nullopt;
}

std::optional<CurriculumGraph> parse_curriculum_graph(const json::Value& document) {
  const std::string* id = string_attr(document, "$id");
  const std::string* title = string_attr(document, "title");
  if (id == nullptr || title == nullptr) return std::nullopt;
  return CurriculumGraph{*id, *title, string_or(document, "domain", "")};
}

// Without "$id" or "title" there is no node; every other field has a substitute. A missing graph
// reference becomes "", whereas lesson_id stays optional so that a node without a lesson can be
// told apart.
std::optional<CurriculumNode> parse_curriculum_node(const json::Value& document) {
  const std::string* id = string_attr(document, "$id");
  const std::string* title = string_attr(document, "title");
  if (id == nullptr || title == nullptr) return std::nullopt;
  CurriculumNode node;
  node.id = *id;
  node.title = *title;
  node.topic = string_or(document, "topic", "");
  node.graph_id = reference_attr(document, "graph_id").value_or("");
  node.difficulty = string_or(document, "difficulty", "beginner");
  // Elements that are not strings are skipped one by one, so ["a", 3, "b"] gives "a" and "b" in
  // that order instead of failing the node.
  if (const json::Value* tags = document.find("tags"); tags != nullptr && tags->is_array())
    for (const auto& tag : *tags->as_array())
      if (const std::string* s = tag.as_string()) node.tags.push_back(*s);
  node.lesson_id = reference_attr(document, "lesson_id");
  return node;
}

// Both ends are required, since an edge with one end cannot be placed in a graph; a missing
// relation is read as "prerequisite".
std::optional<CurriculumEdge> parse_curriculum_edge(const json::Value& document) {
  const std::string* id = string_attr(document, "$id");
  auto from = reference_attr(document, "from_node");
  auto to = reference_attr(document, "to_node");
  if (id == nullptr || !from || !to) return std::nullopt;
  return CurriculumEdge{*id, reference_attr(document, "graph_id").value_or(""), std::move(*from), std::move(*to),
                        string_or(document, "relation", "prerequisite")};
}

// Needs only "$id". A summary without a title is kept with an empty one, unlike graphs and nodes,
// which are dropped in that case.
std::optional<LessonSummary> parse_lesson_summary(const json::Value& document) {
  const std::string* id = string_attr(document, "$id");
  if (id == nullptr) return std::nullopt;
  return LessonSummary{*id, string_or(document, "title", ""), string_or(document, "domain", "")};
}

void list_graphs(AppwriteClient& client, Completion<std::vector<CurriculumGraph>, CurriculumError> done) {
  list_parsed(client, client.config().graphs_collection, {}, &parse_curriculum_graph, std::move(done));
}

// The restriction to one graph rests on the query alone; the returned records are not compared
// with graph_id again.
void list_nodes(AppwriteClient& client, std::string_view graph_id,
                Completion<std::vector<CurriculumNode>, CurriculumError> done) {
  list_parsed(client, client.config().nodes_collection, {query_equal("graph_id", graph_id)}, &parse_curriculum_node,
              std::move(done));
}

void list_edges(AppwriteClient& client, std::string_view graph_id,
                Completion<std::vector<CurriculumEdge>, CurriculumError> done) {
  list_parsed(client, client.config().edges_collection, {query_equal("graph_id", graph_id)}, &parse_curriculum_edge,
              std::move(done));
}

void list_lesson_summaries(AppwriteClient& client, Completion<std::vector<LessonSummary>, CurriculumError> done) {
  list_parsed(client, client.config().lessons_collection, {}, &parse_lesson_summary, std::move(done));
}

// Derives the id from the ordered pair alone: a to b gives "edge_a_b" and b to a gives "edge_b_a".
// Relation and graph play no part, so the same pair maps to the same document id whatever they
// are.
std::string edge_document_id(std::string_view from_node, std::string_view to_node) {
  std::string plain = "edge_";
  plain.append(from_node).append("_").append(to_node);
  // An underscore inside an id would blur the separator: "a_b" with "c" and "a" with "b_c" would
  // both read "edge_a_b_c". Such pairs take the hashed form, as do pairs whose ids exceed 30
  // characters together, because "edge_" and "_" use 6 of the 36.
  bool valid = plain.size() <= 36 && from_node.find('_') == std::string_view::npos &&
               to_node.find('_') == std::string_view::npos;
  for (unsigned char c : plain) valid = valid && is_service_id_char(c);
  if (valid) return plain;
  // The length prefix keeps the pair unambiguous ("ab"+"c" and "a"+"bc" hash apart).
  std::string pair = std::to_string(from_node.size()) + ":";
  pair.append(from_node).append(to_node);
  gchar* digest = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(pair.data()),
                                              pair.size());
  // The digest is 64 hex characters, of which 31 are kept: 5 for "edge_" plus 31 makes exactly 36.
  // A hashed id has no second underscore and a plain one does, so the two forms cannot coincide.
  std::string id = "edge_" + std::string(digest, 31);
  // GLib allocated the digest, so g_free releases it, and only after its characters have been
  // copied into id.
  g_free(digest);
  return id;
}

void create_edge(AppwriteClient& client, std::string_view graph_id, std::string_view from_node,
                 std::string_view to_node, std::string_view relation, Completion<CurriculumEdge, CurriculumError> done) {
  // Input is checked before any request is built, so a self-loop or an unknown relation never
  // reaches the service.
  std::optional<CurriculumError> refused;
  if (from_node == to_node) refused = invalid("edge không được nối một node với chính nó");
  else if (relation != "related" && relation != "recommended" && relation != "prerequisite")
    refused = invalid("relation không hợp lệ: " + std::string(relation));
  if (refused) {
    // Completions never run inside the call that started them, refusals included.
    client.defer([done = std::move(done), e = std::move(*refused)]() mutable { done(std::unexpected(std::move(e))); });
    return;
  }
  json::Object data{{"from_node", std::string(from_node)},
                    {"graph_id", std::string(graph_id)},
                    {"relation", std::string(relation)},
                    {"to_node", std::string(to_node)}};
  client.create_document(client.config().edges_collection, edge_document_id(from_node, to_node),
                         json::Value(std::move(data)),
                         [done = std::move(done)](std::expected<json::Value, AppwriteError> r) mutable {
                           if (!r) return done(std::unexpected(remote(std::move(r.error()))));
                           // The caller receives the edge as the service returned it, not as it
                           // was sent. A reply without an id or either end is reported as a remote
                           // error even though the request itself succeeded.
                           auto edge = parse_curriculum_edge(*r);
                           if (!edge)
                             return done(std::unexpected(
                                 remote(AppwriteError::invalid_response("edge create response missing fields"))));
                           done(std::move(*edge));
                         });
}

// The update carries lesson_id alone, and the returned document is ignored: any reply that is not
// an error counts as success.
void set_node_lesson(AppwriteClient& client, std::string_view node_id, std::string_view lesson_id,
                     Completion<void, CurriculumError> done) {
  client.update_document(client.config().nodes_collection, node_id,
                         json::Value(json::Object{{"lesson_id", std::string(lesson_id)}}),
                         [done = std::move(done)](std::expected<json::Value, AppwriteError> r) mutable {
                           if (!r) return done(std::unexpected(remote(std::move(r.error()))));
                           done({});
                         });
}

// Works byte by byte, so upper case, spaces and non-ASCII letters are refused: "algebra-1.2"
// passes and "Algebra" does not.
std::expected<void, CurriculumError> validate_curriculum_id(std::string_view id) {
  if (id.empty()) return std::unexpected(invalid("id không được trống"));
  for (unsigned char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-'))
      return std::unexpected(invalid("id chỉ gồm a-z, 0-9, '.', '_', '-'"));
  // In a document's path these name the collection or the one above it, never a document.
  if (id == "." || id == "..") return std::unexpected(invalid("id không được là \".\" hay \"..\""));
  return {};
}

}  // namespace app::appwrite
