#pragma once
// Reading the one input file of a command.

#include <cstddef>
#include <expected>
#include <string>

namespace learn {

// Lesson files and outlines are small; anything larger is refused before it can exhaust memory.
inline constexpr std::size_t kMaxInputBytes = std::size_t{16} << 20;

// Reads the whole file at `path` as UTF-8 text. The error is a one-line text without the path: the system's
// error text ("No such file or directory", "Is a directory"), "stream did not contain valid UTF-8", or the size
// limit's text.
[[nodiscard]] std::expected<std::string, std::string> read_input_file(const std::string& path);

}  // namespace learn
