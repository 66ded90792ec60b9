// The Python interpreter for the generation daemon.
#include <unistd.h>

#include "app/settings/settings.hpp"
#include "storage/path.hpp"

namespace app {

namespace {

// Picks the command that starts Python by trying sources from the most specific to the most
// general and returning the first hit. The configured path and the PYTHON variable are returned
// unchecked, while the virtual environment and PATH steps look at the file system. When nothing
// matches, a bare name is returned, so the caller gets a command in that case too.
std::optional<std::filesystem::path> find_venv_python(std::filesystem::path dir) {
  for (int i = 0; i < 8; ++i) {
    std::filesystem::path candidate = dir / ".venv" / "bin" / "python";
    std::error_code ec;
    // symlink_status does not follow the link, so a `python` link counts even when its target is
    // missing.
    if (std::filesystem::exists(std::filesystem::symlink_status(candidate, ec))) return candidate;
    std::filesystem::path parent = dir.parent_path();
    if (parent == dir || parent.empty()) break;
    dir = std::move(parent);
  }
  return std::nullopt;
}

std::optional<std::string> find_on_path(std::string_view name) {
  std::optional<std::string> path = storage::env_text("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = *path;
  for (;;) {
    std::size_t colon = rest.find(':');
    std::string_view entry = rest.substr(0, colon);
    // An empty entry means the working folder: "/usr/bin::/bin" is searched as "/usr/bin", "." and
    // "/bin".
    std::filesystem::path dir = entry.empty() ? std::filesystem::path(".") : std::filesystem::path(entry);
    std::filesystem::path candidate = dir / name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate.string();
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace

std::string resolve_python(const Settings& settings) { return resolve_python(settings, SearchDirs::of_process()); }

std::string resolve_python(const Settings& settings, const SearchDirs& dirs) {
  if (settings.python_path && !settings.python_path->empty()) return *settings.python_path;
  // The whole upward search from the working folder comes first, so an environment several levels
  // above it wins over one right beside the program.
  for (const auto& start : {dirs.current_dir, dirs.program_dir}) {
    if (!start) continue;
    if (auto found = find_venv_python(*start)) return found->string();
  }
  if (auto python = storage::env_text("PYTHON")) return *python;
  if (auto found = find_on_path("python")) return *found;
  if (auto found = find_on_path("python3")) return *found;
  return "python3";
}

}  // namespace app
