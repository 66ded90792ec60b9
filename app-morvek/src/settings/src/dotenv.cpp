// The .env file: where it is found, how its lines read, and how its pairs enter the environment.
#include <stdlib.h>

#include "app/common/io.hpp"
#include "app/settings/settings.hpp"
#include "engine/utf8.hpp"
#include "storage/path.hpp"

namespace app {

namespace {

constexpr int kFoldersSearched = 8;  // the start folder and seven ancestors
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view value_of(std::string_view v) {
  if (!v.empty() && (v.front() == '"' || v.front() == '\'')) {
    // A quoted value ends at its closing quote; what follows (a comment) is dropped. Unclosed: kept whole.
    std::size_t close = v.find(v.front(), 1);
    if (close != std::string_view::npos) v = v.substr(0, close + 1);
  } else {
    std::size_t comment = v.find(" #");
    if (comment != std::string_view::npos) v = trim_end(v.substr(0, comment));
  }
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) v = v.substr(1, v.size() - 2);
  return v;
}

std::optional<std::filesystem::path> search_up(std::filesystem::path dir) {
  for (int i = 0; i < kFoldersSearched; ++i) {
    std::error_code ec;
    std::filesystem::path candidate = dir / ".env";
    if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    std::filesystem::path parent = dir.parent_path();
    if (parent == dir || parent.empty()) break;
    dir = std::move(parent);
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> parse_dotenv(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  // Editors on Windows put a byte order mark in front of UTF-8 text; left on, it would become part of the first key.
  if (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);

    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.starts_with("export ")) line = trim(line.substr(7));
    std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, eq));
    if (key.empty()) continue;
    pairs.emplace_back(std::string(key), std::string(value_of(trim(line.substr(eq + 1)))));
  }
  return pairs;
}

std::optional<std::filesystem::path> find_dotenv(const SearchDirs& dirs) {
  if (dirs.current_dir)
    if (auto found = search_up(*dirs.current_dir)) return found;
  if (dirs.program_dir) return search_up(*dirs.program_dir);
  return std::nullopt;
}

void load_dotenv(const SearchDirs& dirs) {
  auto path = find_dotenv(dirs);
  if (!path) return;
  auto text = read_file(*path);
  if (!text || !engine::utf8::is_valid(*text)) return;
  for (const auto& [key, value] : parse_dotenv(*text)) {
    // The environment cannot hold a NUL; "=" cannot occur in a key split at the first "=".
    if (key.find('\0') != std::string::npos || value.find('\0') != std::string::npos) continue;
    if (storage::env_text(key.c_str())) continue;
    ::setenv(key.c_str(), value.c_str(), 1);
  }
}

}  // namespace app
