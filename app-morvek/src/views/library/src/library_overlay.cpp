#include "app/views/library/library_overlay.hpp"

#include <utility>

namespace app {

ui::Node LibraryOverlayProps::render(ui::Scope& s) const {
  // The overlay is closed whether or not the lesson then opens.
  auto open = s.use_callback<void(std::filesystem::path, ViewerTab)>(
      [close = on_close, open = on_open](std::filesystem::path path, ViewerTab tab) {
        close();
        open(std::move(path), tab);
      });
  return ui::el("div")
      .id("library-overlay-backdrop")
      .style("position:fixed;inset:0;background:rgba(0,0,0,0.55);z-index:200;display:flex;align-items:flex-start;"
             "justify-content:center;padding-top:8vh;")
      .on_click([cb = on_close] { cb(); })
      .child(ui::el("div")
                 .id("library-overlay-panel")
                 .style("background:#fff;border-radius:10px;width:700px;max-width:94vw;max-height:78vh;display:flex;"
                        "flex-direction:column;box-shadow:0 24px 72px rgba(0,0,0,0.28);overflow:hidden;")
                 .on("click", nullptr, {.stop_propagation = true})
                 .child(ui::el("div")
                            .style("display:flex;align-items:center;justify-content:space-between;padding:1rem 1.25rem;"
                                   "border-bottom:1px solid #dee2e6;")
                            .child(ui::el("h2")
                                       .style("margin:0;font-size:1.1rem;font-weight:600;color:#212529;")
                                       .text("Thư viện bài học"),
                                   ui::el("button")
                                       .id("library-overlay-close")
                                       .style("background:none;border:none;font-size:1.25rem;cursor:pointer;"
                                              "color:#6c757d;padding:0.25rem 0.5rem;line-height:1;")
                                       .text("✕")
                                       .on_click([cb = on_close] { cb(); })),
                        ui::component(LibraryBrowserProps{folder, "library-overlay-", open})));
}

}  // namespace app
