/*
 * Takes the program from its arguments to its exit status. morvek_main checks the command line and
 * the program folder first, then prepares rendering and fonts, and after that builds the window
 * from morvek_window_options, mounts the root component and runs the loop. Pending daemon stops
 * are finished last, once the window is gone.
 */
#include "app/main/start.hpp"

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "app/common/fonts.hpp"
#include "app/common/io.hpp"
#include "app/ipc/daemon.hpp"
#include "app/main/app_root.hpp"
#include "app/main/katex_assets.hpp"
#include "app/page_images/page_images.hpp"
#include "player/typeset.hpp"

namespace app {

std::expected<CommandLine, std::string> parse_command_line(int argc, const char* const* argv) {
  CommandLine out;
  // Starts at 1 to pass over the program's name; a repeated flag changes nothing, and the first
  // unknown argument ends the reading.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) {
      out.automation = true;
      continue;
    }
    return std::unexpected("unknown argument '" + std::string(argv[i]) + "' (the only one is --automation)");
  }
  return out;
}

ui::webkit::WindowOptions morvek_window_options(const std::filesystem::path& program_dir, bool automation) {
  ui::webkit::WindowOptions opts;
  opts.title = "ZELK Morvek";
  opts.width = 1280;
  opts.height = 800;
  opts.maximized = true;
  opts.automation = automation;
  opts.schemes.push_back({std::string(kKatexScheme), katex_scheme_handler(program_dir)});
  // The book column's page images, read from the page cache off the UI thread.
  opts.schemes.push_back({.name = std::string(kPageImageScheme),
                          .handler = [](const ui::webkit::SchemeRequest& request) {
                            ui::webkit::SchemeResponse r;
                            // A found image leaves the status at the response's default. The
                            // handler captures nothing, so the worker shares no state with the UI
                            // thread through it.
                            if (auto bytes = read_page_image(request.path)) {
                              r.headers = {{"Content-Type", "image/jpeg"}};
                              r.body = std::move(*bytes);
                            } else {
                              r.status = 404;
                            }
                            return r;
                          },
                          .on_worker = true});
  opts.head = player::katex_head(kKatexBaseUrl);
  return opts;
}

// The final 0 tells setenv to keep a value that is already there, so a user's own setting wins.
void configure_rendering() { ::setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0); }

// Exit status 2 means a bad command line, 1 a missing program path or an exception, and otherwise
// the window's own result is returned.
int morvek_main(int argc, const char* const* argv) {
  auto command_line = parse_command_line(argc, argv);
  if (!command_line) {
    std::fprintf(stderr, "morvek: %s\n", command_line.error().c_str());
    return 2;
  }
  auto dir = program_dir();
  if (!dir) {
    std::fprintf(stderr, "morvek: the running executable has a path\n");
    return 1;
  }
  configure_rendering();
  resolve_font_stacks_early();
  int code = 0;
  // The window lives inside this block, so it is destroyed before the daemon stops are finished,
  // whether the loop ends normally or throws.
  try {
    ui::webkit::Window window(morvek_window_options(*dir, command_line->automation));
    window.mount(ui::component(AppRootProps{}));
    code = window.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "morvek: %s\n", e.what());
    code = 1;
  }
  // The window's end dropped the supervisor and with it the daemon's handle; with the loop gone, a daemon busy
  // with a generation would otherwise outlive the program.
  finish_daemon_stops();
  return code;
}

}  // namespace app
