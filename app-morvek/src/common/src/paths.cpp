/*
 * Resolves where the program keeps its data and tests whether a path lies inside a given folder.
 * The lessons folder and the settings file both hang off one root, which is worked out again on
 * each call: the resolved storage location when there is one, otherwise a per-process folder under
 * the system's temporary directory. A replacement for that folder is remembered under a mutex, so
 * later calls in the process agree on it.
 */
#include "app/common/paths.hpp"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "storage/log.hpp"

namespace app {

namespace {

constexpr std::string_view kTarget = "app_morvek::paths";

// The per-process folder must be ours alone: another user could have made it first to read or plant our files.
std::filesystem::path private_fallback() {
  static std::mutex mutex;
  static std::optional<std::filesystem::path> replacement;
  std::lock_guard lock(mutex);
  // mkdtemp picks a new name each time, so without this the lessons and the settings could land in
  // different folders.
  if (replacement) return *replacement;

  std::filesystem::path temp = std::filesystem::temp_directory_path();
  std::filesystem::path dir = temp / ("quorbit-app-morvek-" + std::to_string(::getpid()));
  if (::mkdir(dir.c_str(), 0700) == 0) return dir;
  int err = errno;
  struct stat st {};
  // lstat does not follow links, so a symbolic link with this name fails the directory test even
  // when it points to a folder of this user.
  if (err == EEXIST && ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
    if ((st.st_mode & 077) != 0) ::chmod(dir.c_str(), 0700);
    return dir;
  }
  std::string tmpl = dir.string() + "-XXXXXX";
  // mkdtemp replaces the X characters in place, so tmpl then holds the real folder name.
  if (::mkdtemp(tmpl.data())) {
    storage::log::error(kTarget, "storage: refusing {} ({}); using {}", dir.string(),
                        err == EEXIST ? "it is not a folder of this user" : std::strerror(err), tmpl);
    replacement = std::filesystem::path(tmpl);
    return *replacement;
  }
  storage::log::error(kTarget, "storage: cannot create a private folder under {}: {}", temp.string(),
                      std::strerror(errno));
  return dir;
}

}  // namespace

std::filesystem::path storage_root(const std::optional<std::filesystem::path>& resolved) {
  if (resolved) return *resolved;
  return private_fallback();
}

std::filesystem::path storage_root() { return storage_root(storage::resolve_storage_dir(kStorageLocation)); }

std::filesystem::path lessons_dir() { return storage_root() / "lessons"; }

std::filesystem::path settings_path() { return storage_root() / "settings.json"; }

std::optional<std::filesystem::path> path_inside_root(const std::filesystem::path& root,
                                                      const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // weakly_canonical resolves links and dot-dot parts but accepts a missing tail, so a file can be
  // tested before it is created.
  fs::path base = fs::weakly_canonical(fs::absolute(root, ec), ec);
  if (ec) return std::nullopt;
  fs::path joined = path.is_absolute() ? path : root / path;
  fs::path resolved = fs::weakly_canonical(fs::absolute(joined, ec), ec);
  if (ec) return std::nullopt;
  // Component-wise prefix test: /store/books is inside /store, /store2 is not.
  auto b = base.begin(), r = resolved.begin();
  for (; b != base.end(); ++b, ++r) {
    if (b->empty()) continue;  // a trailing separator of the root
    if (r == resolved.end() || *b != *r) return std::nullopt;
  }
  if (r == resolved.end()) return std::nullopt;  // the root itself is no file inside it
  // The caller gets the joined path, not the resolved one that was compared.
  return joined;
}

}  // namespace app
