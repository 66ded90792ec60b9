/*
 * Draws a backdrop holding a panel with the title bar and the lesson browser, and hands each way
 * of leaving to the owner's callbacks. Clicks inside the panel stop there, so the backdrop's close
 * handler sees just those beside it. The browser sets the shared dialog signal while its publish
 * dialog is up, and reading that signal here makes the title bar inert meanwhile.
 */
#include "app/views/library/library_overlay.hpp"

#include <utility>

#include "app/views/style/double_click.hpp"
#include "app/views/style/library.hpp"

namespace app {

namespace css = style::library;

ui::Node LibraryOverlayProps::render(ui::Scope& s) const {
  // The overlay is closed whether or not the lesson then opens.
  auto open = s.use_callback<void(std::filesystem::path, ViewerTab)>(
      [close = on_close, open = on_open](std::filesystem::path path, ViewerTab tab) {
        close();
        open(std::move(path), tab);
      });
  // The browser's publish dialog covers the title bar too.
  const auto& dialog = s.provide_context(LibraryDialogHost{s.use_signal(false)});
  auto settled = use_opened_moment_past(s);
  return ui::el("div")
      .id("library-overlay-backdrop")
      .style(css::kOverlayBackdrop)
      .on_click([cb = on_close, settled] {
        // Peeked at click time, so a click before the signal turns true does nothing and the
        // overlay need not be redrawn when it does. The close button does not wait for it.
        if (settled.peek()) cb();
      })
      .child(ui::el("div")
                 .id("library-overlay-panel")
                 .style(css::kOverlayPanel)
                 .on("click", nullptr, {.stop_propagation = true})
                 .child(ui::el("div")
                            .style(css::kOverlayTitleBar)
                            .flag("inert", dialog.open.read())
                            .child(ui::el("h2")
                                       .style(css::kOverlayTitle)
                                       .text("Thư viện bài học"),
                                   ui::el("button")
                                       .id("library-overlay-close")
                                       .style(css::kOverlayClose)
                                       .text("✕")
                                       .on_click([cb = on_close] { cb(); })),
                        ui::component(LibraryBrowserProps{folder, "library-overlay-", open, rescan})));
}

}  // namespace app
