#include "app/views/app/escape_toast.hpp"

namespace app {

ui::Node EscapeToastProps::render(ui::Scope&) const {
  return ui::el("div")
      .id("escape-toast")
      .style("position:fixed;bottom:1.5rem;left:50%;transform:translateX(-50%);background:#343a40;color:white;"
             "padding:0.75rem 1.25rem;border-radius:8px;display:flex;align-items:center;gap:1rem;z-index:50;"
             "box-shadow:0 4px 16px rgba(0,0,0,0.3);")
      .child(ui::el("span").text("Bạn đang có một lượt làm bài dở dang."),
             ui::el("button")
                 .id("escape-toast-abandon")
                 .style("background:#e03131;color:white;border:none;padding:0.35rem 0.85rem;border-radius:4px;"
                        "cursor:pointer;font-weight:600;")
                 .text("Hủy lượt làm & Soạn bài")
                 .on_click([cb = on_abandon] { cb(); }),
             ui::el("button")
                 .style("background:transparent;color:#adb5bd;border:none;padding:0.35rem;cursor:pointer;"
                        "font-size:1.1rem;")
                 .text("✕")
                 .on_click([cb = on_close] { cb(); }));
}

}  // namespace app
