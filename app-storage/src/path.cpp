// Resolution of the storage folder from the environment.
#include "storage/path.hpp"

#include <cstdlib>

#include "engine/utf8.hpp"
#include "storage/log.hpp"

namespace storage {

namespace {
constexpr std::string_view kTarget = "app_storage::path";
}

// Text that is not UTF-8 gives the same result as an unset variable. The value is copied because
// the pointer from getenv may not survive a later change of the environment.
std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  std::string text(value);
  if (!engine::utf8::is_valid(text)) return std::nullopt;
  return text;
}

std::optional<std::filesystem::path> storage_dir_from_env(const StorageLocation& location) {
  std::string name(location.env_var);
  std::optional<std::string> value = env_text(name.c_str());
  if (!value) return std::nullopt;
  std::filesystem::path path(*value);
  // The empty test must come first, since front() on an empty string is undefined.
  if (value->empty() || value->front() != '/') {
    log::warn(kTarget, "storage: ignoring {}={} — a relative path can resolve against an arbitrary working directory",
              name, *value);
    return std::nullopt;
  }
  // Compares whole components, so "/a/.." is refused while "/a/.../b" passes.
  for (const auto& part : path) {
    if (part == "..") {
      log::warn(kTarget, "storage: ignoring {}={} — `..` is not allowed", name, *value);
      return std::nullopt;
    }
  }
  return path;
}

std::optional<std::filesystem::path> home_dir() {
  std::optional<std::string> home = env_text("HOME");
  // Only a missing HOME leads here; an empty one is still a value and ends in no home folder.
  if (!home) home = env_text("USERPROFILE");
  if (!home || home->empty()) return std::nullopt;
  return std::filesystem::path(*home);
}

std::optional<std::filesystem::path> resolve_storage_dir(const StorageLocation& location) {
  if (auto dir = storage_dir_from_env(location)) return dir;
  // The folder name must be relative: joining an absolute one would replace the home folder.
  if (auto home = home_dir()) return *home / location.default_dir_name;
  return std::nullopt;
}

}  // namespace storage
