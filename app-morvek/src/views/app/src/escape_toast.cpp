/*
 * Draws the toast as one sentence with two buttons. Each click handler keeps its own copy of the
 * callback from the props and calls it; hiding the toast or changing the mode is left to those
 * callbacks.
 */
#include "app/views/app/escape_toast.hpp"

#include "app/views/style/app.hpp"

namespace app {

ui::Node EscapeToastProps::render(ui::Scope&) const {
  namespace css = style::app_view;
  return ui::el("div")
      .id("escape-toast")
      .style(css::kEscapeToast)
      .child(ui::el("span").text("Bạn đang có một lượt làm bài dở dang."),
             ui::el("button")
                 .id("escape-toast-abandon")
                 .style(css::kEscapeToastAbandon)
                 .text("Hủy lượt làm & Soạn bài")
                 .on_click([cb = on_abandon] { cb(); }),
             ui::el("button")
                 .id("escape-toast-close")
                 .style(css::kEscapeToastClose)
                 .text("✕")
                 .on_click([cb = on_close] { cb(); }));
}

}  // namespace app
