#pragma once
// Keeping a record file that cannot be used out of the way of the next save.

#include <filesystem>
#include <optional>
#include <string_view>

namespace app {

// Renames `path` to "<path>.unreadable-<UTC time as YYYYMMDDTHHMMSSZ>" (with "-2", "-3", ... when taken) and
// writes one error line for `target` naming the file, `reason` and the new name. Returns the new name, or
// nothing (after an error line) when the rename failed.
std::optional<std::filesystem::path> move_aside_unreadable(const std::filesystem::path& path, std::string_view reason,
                                                           std::string_view target);

}  // namespace app
