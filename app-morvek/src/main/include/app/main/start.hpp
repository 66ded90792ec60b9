#pragma once
// The desktop program's start-up: the window, the KaTeX scheme and head, and the root component.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "ui-webkit/host.hpp"

namespace app {

// The command line: `--automation` (lets WebKitWebDriver drive the window) is the only argument.
struct CommandLine {
  bool automation = false;
};

// The command line read, or the message for an argument the program does not take.
[[nodiscard]] std::expected<CommandLine, std::string> parse_command_line(int argc, const char* const* argv);

// The window: titled "ZELK Morvek", 1280 by 800 logical pixels when restored, opened maximised, with the
// `zelkkatex` scheme serving the KaTeX folder found from `program_dir` and the KaTeX head on its base URL, and the
// `zelkpage` scheme serving the book column's page images from the page cache on a worker thread.
ui::webkit::WindowOptions morvek_window_options(const std::filesystem::path& program_dir, bool automation);

// Has the web view rasterise pages on the CPU, unless WEBKIT_SKIA_ENABLE_CPU_RENDERING is already set. The
// interface is plain HTML, and GPU rasterisation first sets itself up when the page draws its first rounded
// border (a tenth of a second on a software GL), which delays the first paint. Call before the first window.
void configure_rendering();

// The program: reads the command line, opens the window with the root component and runs until it is closed.
// Returns the exit status.
int morvek_main(int argc, const char* const* argv);

}  // namespace app
