#pragma once
// Where the desktop program keeps its files: the override variable, else a folder in the home folder.

#include <filesystem>
#include <optional>
#include <string_view>

namespace storage {

// The override variable and the folder name joined to the home folder. The program has one such constant.
struct StorageLocation {
  std::string_view env_var;
  std::string_view default_dir_name;
};

// The override named by `location.env_var`, present only when it is usable: set, valid UTF-8, absolute (it
// begins with "/") and free of ".." components. A refused value is logged as a warning with target
// "app_storage::path" at every call. The path is returned unchanged; nothing is checked on disk.
std::optional<std::filesystem::path> storage_dir_from_env(const StorageLocation& location);

// HOME, or USERPROFILE when HOME is unset or not UTF-8; an empty value gives no home folder.
std::optional<std::filesystem::path> home_dir();

// The usable override, else the home folder joined with the default folder name, else nothing.
std::optional<std::filesystem::path> resolve_storage_dir(const StorageLocation& location);

// The environment variable `name` when it is set and valid UTF-8.
std::optional<std::string> env_text(const char* name);

}  // namespace storage
