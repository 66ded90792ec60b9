#pragma once
// Settings of the remote document database, read from the process environment on every call.

#include <expected>
#include <string>
#include <string_view>

namespace app::appwrite {

// Where the remote database lives and how to reach it. `api_key` is a credential: it is sent only in its request
// header and never shown, logged or written anywhere.
struct AppwriteConfig {
  std::string endpoint;  // normalised, always ends in "/v1"
  std::string project_id;
  std::string api_key;
  std::string database_id;
  std::string lessons_collection;
  std::string graphs_collection;
  std::string nodes_collection;
  std::string edges_collection;

  bool operator==(const AppwriteConfig&) const = default;
};

struct AppwriteConfigError {
  enum class Kind { MissingVar, EmptyEndpoint };
  Kind kind = Kind::MissingVar;
  std::string variable;  // MissingVar: the variable's name

  static AppwriteConfigError missing(std::string_view name) { return {Kind::MissingVar, std::string(name)}; }
  static AppwriteConfigError empty_endpoint() { return {Kind::EmptyEndpoint, {}}; }

  // The user-facing text: "thiếu biến môi trường {name}" or "APPWRITE_ENDPOINT trống".
  std::string text() const;
  bool operator==(const AppwriteConfigError&) const = default;
};

// Reads the configuration from the environment: endpoint, project id and key are required (the first missing one
// is reported); the database id falls back from APPWRITE_DATABASE_ID to QUORBIT_DATABASE_ID to "quorbit_db"; the
// collection ids have their defaults. Nothing is cached.
[[nodiscard]] std::expected<AppwriteConfig, AppwriteConfigError> load_remote_config();

// The variable's value trimmed of Unicode white space, or MissingVar when it is absent, blank or not UTF-8.
[[nodiscard]] std::expected<std::string, AppwriteConfigError> required_env(const char* name);

// The variable's value exactly as stored when present, UTF-8 and not blank; otherwise `fallback`.
std::string env_or_default(const char* name, std::string_view fallback);

// Trims the text and its trailing "/" characters and makes it end in "/v1"; EmptyEndpoint when nothing is left.
[[nodiscard]] std::expected<std::string, AppwriteConfigError> normalize_endpoint(std::string_view text);

}  // namespace app::appwrite
