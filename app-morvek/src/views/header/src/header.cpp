#include "app/views/header/header.hpp"

#include "app/views/update_banner/update_status.hpp"

namespace app {

namespace {

constexpr const char* kActiveTab =
    "padding:0.35rem 1rem;border-radius:4px;border:none;cursor:pointer;font-weight:600;background:#4a90d9;"
    "color:white;";
constexpr const char* kInactiveTab =
    "padding:0.35rem 1rem;border-radius:4px;border:none;cursor:pointer;font-weight:400;background:transparent;"
    "color:#adb5bd;";
constexpr const char* kChip =
    "background:#2d3748;color:#e2e8f0;padding:0.25rem 0.75rem;border-radius:999px;font-size:0.8rem;";

}  // namespace

ui::Node HeaderProps::render(ui::Scope&) const {
  const OpenAs current = mode.read();
  auto tab = [&](const char* id, const char* label, OpenAs target) {
    return ui::el("button")
        .id(id)
        .style(current == target ? kActiveTab : kInactiveTab)
        .text(label)
        .on_click([cb = on_mode, target] { cb(target); });
  };
  // The one element whose style begins with margin-left:auto pushes the version chip and the check button to the
  // right edge; in Learner mode it is the score chip.
  ui::Node spacer = current == OpenAs::Learner
                        ? ui::el("span").id("score-chip").style(
                              "margin-left:auto;background:#2d3748;color:#e2e8f0;padding:0.25rem 0.75rem;"
                              "border-radius:999px;font-size:0.85rem;font-weight:600;").text("— / —")
                        : ui::el("span").style("margin-left:auto;");
  return ui::el("div")
      .id("header-tab-bar")
      .style("background:#1a1a2e;color:white;padding:0.5rem 1.5rem;display:flex;align-items:center;gap:0.5rem;")
      .child(ui::el("span").style("font-size:1.1rem;font-weight:700;margin-right:1rem;").text("🎓 Morvek"),
             tab("tab-author", "Soạn bài", OpenAs::Author),
             tab("tab-learner", "Học viên", OpenAs::Learner),
             tab("tab-settings", "⚙️ Cài Đặt", OpenAs::Settings),
             ui::el("button")
                 .id("open-library-btn")
                 .attr("title", "Mở thư viện bài học (Ctrl+O)")
                 .style(kInactiveTab)
                 .text("Thư viện")
                 .on_click([cb = on_open_library] { cb(); }),
             std::move(spacer),
             ui::el("span").id("app-version-chip").attr("title", "Phiên bản hiện tại").style(kChip).text(
                 "v" + std::string(kAppVersion)),
             ui::el("button")
                 .id("check-update-btn")
                 .attr("title", "Kiểm tra bản mới từ feed cập nhật")
                 .style(update_checking
                            ? "background:transparent;border:1px solid #495057;color:#6c757d;padding:0.25rem 0.75rem;"
                              "border-radius:999px;font-size:0.8rem;cursor:wait;"
                            : "background:transparent;border:1px solid #495057;color:#adb5bd;padding:0.25rem 0.75rem;"
                              "border-radius:999px;font-size:0.8rem;cursor:pointer;")
                 .disabled(update_checking)
                 .text(update_checking ? "⏳ Đang kiểm tra…" : "🔄 Kiểm tra cập nhật")
                 .on_click([cb = on_check_update] { cb(); }));
}

}  // namespace app
