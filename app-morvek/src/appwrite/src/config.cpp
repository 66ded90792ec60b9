/*
 * Builds the settings for the remote service from environment variables and gives back either a
 * complete configuration or the first error met. load_remote_config reads the required variables
 * first, in the order endpoint, project, key; the database and collection names come after and
 * fall back to defaults, so they cannot fail. Every read goes through read_env, so a value that is
 * not valid UTF-8 is treated like an unset one at each step.
 */
#include "app/appwrite/config.hpp"

#include <cstdlib>
#include <optional>

#include "engine/lesson.hpp"
#include "engine/utf8.hpp"

namespace app::appwrite {

namespace {

// The value of a variable, or nullopt when it is absent or not valid UTF-8 (such a value counts as absent).
std::optional<std::string> read_env(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return std::nullopt;
  std::string value(raw);
  if (!engine::utf8::is_valid(value)) return std::nullopt;
  return value;
}

}  // namespace

std::string AppwriteConfigError::text() const {
  switch (kind) {
    case Kind::MissingVar: return "thiếu biến môi trường " + variable;
    case Kind::EmptyEndpoint: return "APPWRITE_ENDPOINT trống";
  }
  return {};
}

// Absent, non-UTF-8 and blank values all end in the same missing error, which carries the
// variable's name; a value that passes comes back trimmed.
std::expected<std::string, AppwriteConfigError> required_env(const char* name) {
  auto value = read_env(name);
  if (!value || engine::is_blank(*value)) return std::unexpected(AppwriteConfigError::missing(name));
  return std::string(engine::utf8::trim(*value));
}

// A blank value also yields the fallback; any other value is returned as it was set, without
// trimming.
std::string env_or_default(const char* name, std::string_view fallback) {
  auto value = read_env(name);
  if (!value || engine::is_blank(*value)) return std::string(fallback);
  return *value;
}

// Applying it to its own result changes nothing: "host", "host/" and "host/v1//" all become
// "host/v1".
std::expected<std::string, AppwriteConfigError> normalize_endpoint(std::string_view text) {
  std::string_view s = engine::utf8::trim(text);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  // Tested after the slashes are stripped, so "///" is refused instead of turning into "/v1".
  if (s.empty()) return std::unexpected(AppwriteConfigError::empty_endpoint());
  if (s.ends_with("/v1")) return std::string(s);
  return std::string(s) + "/v1";
}

std::expected<AppwriteConfig, AppwriteConfigError> load_remote_config() {
  AppwriteConfig config;
  auto endpoint = required_env("APPWRITE_ENDPOINT");
  if (!endpoint) return std::unexpected(std::move(endpoint.error()));
  auto normalised = normalize_endpoint(*endpoint);
  // required_env has already refused a blank endpoint, so this error is left for a value made of
  // slashes alone.
  if (!normalised) return std::unexpected(std::move(normalised.error()));
  config.endpoint = std::move(*normalised);

  auto project = required_env("APPWRITE_PROJECT_ID");
  if (!project) return std::unexpected(std::move(project.error()));
  config.project_id = std::move(*project);

  auto key = required_env("APPWRITE_API_KEY");
  if (!key) return std::unexpected(std::move(key.error()));
  config.api_key = std::move(*key);

  // A present APPWRITE_DATABASE_ID decides alone, even when blank; only its absence consults the older name.
  constexpr std::string_view kDefaultDatabase = "quorbit_db";
  if (auto database = read_env("APPWRITE_DATABASE_ID"))
    config.database_id = engine::is_blank(*database) ? std::string(kDefaultDatabase) : *database;
  else
    config.database_id = env_or_default("QUORBIT_DATABASE_ID", kDefaultDatabase);

  config.lessons_collection = env_or_default("APPWRITE_LESSONS_COLLECTION_ID", "Lessons");
  config.graphs_collection = env_or_default("APPWRITE_GRAPHS_COLLECTION_ID", "CurriculumGraphs");
  config.nodes_collection = env_or_default("APPWRITE_NODES_COLLECTION_ID", "CurriculumNodes");
  config.edges_collection = env_or_default("APPWRITE_EDGES_COLLECTION_ID", "CurriculumEdges");
  return config;
}

}  // namespace app::appwrite
