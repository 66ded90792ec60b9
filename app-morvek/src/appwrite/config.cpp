/*
 * Turns environment variables into the settings of the remote database, or into the first error
 * met on the way. Raw values come in through read_env, which folds an absent variable and invalid
 * UTF-8 into one case, so the later steps may decode the text freely. Required values are trimmed
 * and refused when blank, while optional ones fall back to a default and keep their spaces.
 * load_remote_config checks the endpoint, then the project id, then the key, and stops at the
 * first failure.
 */
#include "appwrite/config.hpp"

#include <cstdlib>
#include <optional>

#include <glib.h>

#include "engine/lesson.hpp"

namespace app::appwrite {

namespace {

// The value of a variable, or nullopt when it is absent or not valid UTF-8 (such a value counts as absent).
std::optional<std::string> read_env(const char* name) {
  const char* raw = std::getenv(name);
  if (raw == nullptr) return std::nullopt;
  // Copied at once, because the pointer from getenv may dangle after a later change of the
  // environment.
  std::string value(raw);
  if (!g_utf8_validate(value.data(), static_cast<gssize>(value.size()), nullptr)) return std::nullopt;
  return value;
}

// Unicode White_Space, the set engine::is_blank uses.
bool is_white_space(gunichar c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Trims Unicode white space at both ends of valid UTF-8 text.
std::string_view trim(std::string_view text) {
  // The result is a view into `text`, so the caller's buffer must outlive it; text of white space
  // alone gives an empty view.
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  while (begin < end && is_white_space(g_utf8_get_char(begin))) begin = g_utf8_next_char(begin);
  while (end > begin) {
    // Steps back a whole character, since a space such as U+3000 takes three bytes.
    const char* last = g_utf8_find_prev_char(begin, end);
    if (last == nullptr || !is_white_space(g_utf8_get_char(last))) break;
    end = last;
  }
  return {begin, static_cast<std::size_t>(end - begin)};
}

}  // namespace

std::string AppwriteConfigError::text() const {
  switch (kind) {
    case Kind::MissingVar: return "thiếu biến môi trường " + variable;
    case Kind::EmptyEndpoint: return "APPWRITE_ENDPOINT trống";
  }
  return {};
}

std::expected<std::string, AppwriteConfigError> required_env(const char* name) {
  auto value = read_env(name);
  if (!value || engine::is_blank(*value)) return std::unexpected(AppwriteConfigError::missing(name));
  // The copy is needed: the trimmed view points into the local `value`.
  return std::string(trim(*value));
}

std::string env_or_default(const char* name, std::string_view fallback) {
  auto value = read_env(name);
  if (!value || engine::is_blank(*value)) return std::string(fallback);
  return *value;
}

std::expected<std::string, AppwriteConfigError> normalize_endpoint(std::string_view text) {
  std::string_view s = trim(text);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  if (s.empty()) return std::unexpected(AppwriteConfigError::empty_endpoint());
  if (s.ends_with("/v1")) return std::string(s);
  return std::string(s) + "/v1";
}

std::expected<AppwriteConfig, AppwriteConfigError> load_remote_config() {
  AppwriteConfig config;
  auto endpoint = required_env("APPWRITE_ENDPOINT");
  if (!endpoint) return std::unexpected(std::move(endpoint.error()));
  auto normalised = normalize_endpoint(*endpoint);
  // required_env has refused a blank endpoint already, so this failure means a value of slashes
  // alone.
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
