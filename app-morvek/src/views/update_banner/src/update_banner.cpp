#include "app/views/update_banner/update_banner.hpp"

#include <fmt/format.h>

namespace app {

bool is_web_url(std::string_view url) {
  auto starts_with_ci = [url](std::string_view prefix) {
    if (url.size() <= prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
      char c = url[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != prefix[i]) return false;
    }
    return true;
  };
  return starts_with_ci("http://") || starts_with_ci("https://");
}

namespace {

ui::Node release_banner(const UpdateStatus& s, const ui::Callback<void()>& on_later) {
  auto text = ui::el("div").style("flex:1;min-width:0;").child(
      ui::el("div").style("font-weight:600;color:#5c3d00;").text(
          fmt::format("Có bản mới {} (bạn đang dùng {})", s.latest, s.current)));
  if (!s.notes.empty())
    text.child(ui::el("div")
                   .id("update-banner-notes")
                   .style("font-size:0.85rem;color:#7a5c00;white-space:nowrap;overflow:hidden;"
                          "text-overflow:ellipsis;")
                   .attr("title", s.notes)
                   .text(s.notes));
  auto banner = ui::el("div")
                    .id("update-banner")
                    .attr("role", "status")
                    .style("background:#fff8e1;border-bottom:2px solid #ffc107;padding:0.6rem 1.5rem;display:flex;"
                           "align-items:center;gap:1rem;")
                    .child(ui::el("span").style("font-size:1.2rem;").text("🎉"), std::move(text));
  // The page opens an http or https link in the user's browser; any other URL (a script, a local file) is not
  // offered at all.
  if (is_web_url(s.download_url))
    banner.child(ui::el("a")
                     .id("update-banner-download")
                     .attr("href", s.download_url)
                     .attr("target", "_blank")
                     .attr("rel", "noopener noreferrer")
                     .style("background:#0d6efd;color:white;padding:0.35rem 0.9rem;border-radius:4px;"
                            "text-decoration:none;font-weight:600;white-space:nowrap;")
                     .text("⬇ Tải bản mới"));
  banner.child(ui::el("button")
                   .id("update-banner-later")
                   .style("background:transparent;border:1px solid #b8a05c;color:#5c3d00;padding:0.35rem 0.9rem;"
                          "border-radius:4px;cursor:pointer;white-space:nowrap;")
                   .text("Để sau")
                   .on_click([on_later] { on_later(); }));
  return banner;
}

// The one-line bar of a running or failed check; both have the id `update-status`, so one replaces the other.
ui::Node status_bar(const char* role, const char* style, std::string text) {
  return ui::el("div").id("update-status").attr("role", role).style(style).text(std::move(text));
}

}  // namespace

ui::Node UpdateBannerProps::render(ui::Scope&) const {
  switch (status.kind) {
    case UpdateStatus::Kind::Checking:
      return status_bar("status",
                        "background:#e7f1ff;color:#0d6efd;padding:0.3rem 1.5rem;font-size:0.85rem;"
                        "border-bottom:1px solid #b6d4fe;",
                        "⏳ Đang kiểm tra cập nhật…");
    case UpdateStatus::Kind::Failed:
      return status_bar("alert",
                        "background:#fdecea;color:#b02a37;padding:0.3rem 1.5rem;font-size:0.85rem;"
                        "border-bottom:1px solid #f5c2c7;",
                        "⚠ Kiểm tra cập nhật thất bại: " + status.message);
    case UpdateStatus::Kind::Available: return release_banner(status, on_later);
    case UpdateStatus::Kind::Idle:
    case UpdateStatus::Kind::UpToDate:
    case UpdateStatus::Kind::Dismissed: break;
  }
  return {};
}

}  // namespace app
