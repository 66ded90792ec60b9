#pragma once
// Curriculum graphs, their nodes and edges, and published-lesson summaries as documents of the remote database.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/appwrite/client.hpp"
#include "app/appwrite/config.hpp"
#include "engine/json.hpp"

namespace app::appwrite {

struct CurriculumGraph {
  std::string id;
  std::string title;
  std::string domain;
  bool operator==(const CurriculumGraph&) const = default;
};

struct CurriculumNode {
  std::string id;
  std::string title;
  std::string topic;
  std::string graph_id;
  std::string difficulty;
  std::vector<std::string> tags;
  std::optional<std::string> lesson_id;
  bool operator==(const CurriculumNode&) const = default;
};

struct CurriculumEdge {
  std::string id;
  std::string graph_id;
  std::string from_node;
  std::string to_node;
  std::string relation;
  bool operator==(const CurriculumEdge&) const = default;
};

// A published lesson as the node form's lesson picker lists it.
struct LessonSummary {
  std::string id;
  std::string title;
  std::string domain;
  bool operator==(const LessonSummary&) const = default;
};

// A check of the caller's input failed; the message is shown as it is.
struct InvalidInput {
  std::string message;
  bool operator==(const InvalidInput&) const = default;
};

// The error of a curriculum operation: a configuration error, a remote error, or refused input.
struct CurriculumError {
  std::variant<AppwriteConfigError, AppwriteError, InvalidInput> error;

  // The wrapped error's own text, nothing added.
  std::string text() const;
  bool operator==(const CurriculumError&) const = default;
};

// Reads a reference attribute: a non-empty string, or the string "$id" of a related document (even empty).
std::optional<std::string> reference_id(const json::Value& value);

// Documents to records; nullopt when a required attribute is missing or of the wrong kind.
std::optional<CurriculumGraph> parse_curriculum_graph(const json::Value& document);
std::optional<CurriculumNode> parse_curriculum_node(const json::Value& document);
std::optional<CurriculumEdge> parse_curriculum_edge(const json::Value& document);
std::optional<LessonSummary> parse_lesson_summary(const json::Value& document);

// Every graph that parses, in the server's order; documents that do not parse are left out.
void list_graphs(AppwriteClient& client, Completion<std::vector<CurriculumGraph>, CurriculumError> done);
// The nodes whose "graph_id" equals `graph_id`, in the server's order.
void list_nodes(AppwriteClient& client, std::string_view graph_id,
                Completion<std::vector<CurriculumNode>, CurriculumError> done);
// The edges whose "graph_id" equals `graph_id`, in the server's order.
void list_edges(AppwriteClient& client, std::string_view graph_id,
                Completion<std::vector<CurriculumEdge>, CurriculumError> done);
// Every published lesson that parses as a summary.
void list_lesson_summaries(AppwriteClient& client, Completion<std::vector<LessonSummary>, CurriculumError> done);

// The document id of the edge between two nodes: "edge_{from}_{to}" when that is a valid id of the service (at
// most 36 characters of A-Z, a-z, 0-9, ".", "_", "-") that no other pair can produce (neither node id holds "_");
// otherwise "edge_" followed by 31 hexadecimal digits of a SHA-256 over the pair, which no plain form can equal.
std::string edge_document_id(std::string_view from_node, std::string_view to_node);

// Creates an edge after refusing a self-loop and then an unknown relation (nothing is sent when either check
// fails); the created edge as the server answered it.
void create_edge(AppwriteClient& client, std::string_view graph_id, std::string_view from_node,
                 std::string_view to_node, std::string_view relation, Completion<CurriculumEdge, CurriculumError> done);

// Points a node at a published lesson: PATCH {"lesson_id": lesson_id}; the answer is not examined.
void set_node_lesson(AppwriteClient& client, std::string_view node_id, std::string_view lesson_id,
                     Completion<void, CurriculumError> done);

// Refuses an empty id and any byte other than a-z, 0-9, ".", "_", "-"; no length limit.
[[nodiscard]] std::expected<void, CurriculumError> validate_curriculum_id(std::string_view id);

}  // namespace app::appwrite
