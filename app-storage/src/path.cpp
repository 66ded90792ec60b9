// Resolution of the storage folder from the environment.
#include "storage/path.hpp"

#include <cstdint>
#include <cstdlib>

#include "storage/log.hpp"

namespace storage {

namespace {
constexpr std::string_view kTarget = "app_storage::path";
}

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t len = 0;
    std::uint32_t cp = 0, min = 0;
    if ((c & 0xE0) == 0xC0) len = 2, cp = c & 0x1F, min = 0x80;
    else if ((c & 0xF0) == 0xE0) len = 3, cp = c & 0x0F, min = 0x800;
    else if ((c & 0xF8) == 0xF0) len = 4, cp = c & 0x07, min = 0x10000;
    else return false;
    if (static_cast<std::size_t>(end - p) < len) return false;
    for (std::size_t i = 1; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    p += len;
  }
  return true;
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  std::string text(value);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

std::optional<std::filesystem::path> storage_dir_from_env(const StorageLocation& location) {
  std::string name(location.env_var);
  std::optional<std::string> value = env_text(name.c_str());
  if (!value) return std::nullopt;
  std::filesystem::path path(*value);
  if (value->empty() || value->front() != '/') {
    log::warn(kTarget, "storage: ignoring {}={} — a relative path can resolve against an arbitrary working directory",
              name, *value);
    return std::nullopt;
  }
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
  if (!home) home = env_text("USERPROFILE");
  if (!home || home->empty()) return std::nullopt;
  return std::filesystem::path(*home);
}

std::optional<std::filesystem::path> resolve_storage_dir(const StorageLocation& location) {
  if (auto dir = storage_dir_from_env(location)) return dir;
  if (auto home = home_dir()) return *home / location.default_dir_name;
  return std::nullopt;
}

}  // namespace storage
