#pragma once
// The desktop program's storage root and the fixed paths under it. Every call resolves afresh, so a change of
// QUORBIT_STORAGE_DIR takes effect at the next call.

#include <filesystem>
#include <optional>

#include "storage/path.hpp"

namespace app {

// The program's one storage location: QUORBIT_STORAGE_DIR, else ~/.quorbit.
inline constexpr storage::StorageLocation kStorageLocation{"QUORBIT_STORAGE_DIR", ".quorbit"};

// `resolved` when present; otherwise the per-process folder "quorbit-app-morvek-{pid}" under the temporary folder.
// That folder is created with mode 0700; when it already exists as anything but a folder of the current user
// (another user's folder, a link, a file), it is refused with an error line and a fresh private folder
// "quorbit-app-morvek-{pid}-XXXXXX" made by mkdtemp is used for the rest of the process instead.
std::filesystem::path storage_root(const std::optional<std::filesystem::path>& resolved);

// storage_root(storage::resolve_storage_dir(kStorageLocation)).
std::filesystem::path storage_root();

// The storage root joined with "lessons": the default lessons folder.
std::filesystem::path lessons_dir();

// The storage root joined with "settings.json".
std::filesystem::path settings_path();

// `path` (absolute, or relative to `root`) joined to the root, when it lies inside `root` once "." and ".." parts
// and the symbolic links of its existing part (and of the root) are resolved; nothing otherwise, and nothing for
// the root itself. Every path read from a record file goes through this before it is opened, written or deleted.
std::optional<std::filesystem::path> path_inside_root(const std::filesystem::path& root,
                                                      const std::filesystem::path& path);

}  // namespace app
