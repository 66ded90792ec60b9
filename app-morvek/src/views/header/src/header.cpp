/*
 * Builds the header bar from its props alone: three mode tabs, the library button, a spacer or
 * score chip, the version chip and the update-check button. The current mode picks the highlighted
 * tab and the spacer, and a click goes no further than the matching callback, so the bar changes
 * only when the App changes the signal or the props.
 */
#include "app/views/header/header.hpp"

#include "app/state/update_status.hpp"
#include "app/views/style/header.hpp"

namespace app {

namespace css = style::header;

ui::Node HeaderProps::render(ui::Scope&) const {
  // `read` ties this render to the signal, so setting the mode draws the header again.
  const OpenAs current = mode.read();
  auto tab = [&](const char* id, const char* label, OpenAs target) {
    // The handler outlives this call, so it holds its own copies of the callback and the target.
    return ui::el("button")
        .id(id)
        .style(std::string(current == target ? css::kActiveTab.view() : css::kInactiveTab.view()))
        .text(label)
        .on_click([cb = on_mode, target] { cb(target); });
  };
  // The one element whose style begins with margin-left:auto pushes the version chip and the check button to the
  // right edge; in Learner mode it is the score chip.
  ui::Node spacer = current == OpenAs::Learner
                        ? ui::el("span").id("score-chip").style(css::kScoreChip).text("— / —")
                        : ui::el("span").style(css::kPushRight);
  // `update_checking` sets the check button's style, disabled state and text together, so the
  // three cannot disagree.
  return ui::el("div")
      .id("header-tab-bar")
      .style(css::kBar)
      .child(ui::el("span").style(css::kTitle).text("🎓 Morvek"),
             tab("tab-author", "Soạn bài", OpenAs::Author),
             tab("tab-learner", "Học viên", OpenAs::Learner),
             tab("tab-settings", "⚙️ Cài Đặt", OpenAs::Settings),
             ui::el("button")
                 .id("open-library-btn")
                 .attr("title", "Mở thư viện bài học (Ctrl+O)")
                 .style(css::kInactiveTab)
                 .text("Thư viện")
                 .on_click([cb = on_open_library] { cb(); }),
             std::move(spacer),
             ui::el("span").id("app-version-chip").attr("title", "Phiên bản hiện tại").style(css::kVersionChip).text(
                 "v" + std::string(kAppVersion)),
             ui::el("button")
                 .id("check-update-btn")
                 .attr("title", "Kiểm tra bản mới từ feed cập nhật")
                 .style(std::string(update_checking ? css::kCheckButtonWaiting.view() : css::kCheckButton.view()))
                 .disabled(update_checking)
                 .text(update_checking ? "⏳ Đang kiểm tra…" : "🔄 Kiểm tra cập nhật")
                 .on_click([cb = on_check_update] { cb(); }));
}

}  // namespace app
