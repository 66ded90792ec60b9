/*
 * Turns an update status into at most one element: render chooses by the status kind between a
 * one-line bar, the release banner and an empty node. The banner takes its versions, notes and
 * link from the status, and the link is added only after is_web_url accepts the address. Nothing
 * is kept between renders, so the later button just calls the callback it was given and the next
 * status decides what is drawn.
 */
#include "app/views/update_banner/update_banner.hpp"

#include <fmt/format.h>

#include "app/views/style/update_banner.hpp"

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

namespace st = style::update_banner;

ui::Node release_banner(const UpdateStatus& s, const ui::Callback<void()>& on_later) {
  // Built as a separate node so that the notes can be appended when there are some; this has to
  // happen before the node is moved into the banner below.
  auto text = ui::el("div").style(st::kText).child(
      ui::el("div").style(st::kTitle).text(
          fmt::format("Có bản mới {} (bạn đang dùng {})", s.latest, s.current)));
  if (!s.notes.empty())
    text.child(ui::el("div")
                   .id("update-banner-notes")
                   .style(st::kNotes)
                   .attr("title", s.notes)
                   .text(s.notes));
  auto banner = ui::el("div")
                    .id("update-banner")
                    .attr("role", "status")
                    .style(st::kBanner)
                    .child(ui::el("span").style(st::kIcon).text("🎉"), std::move(text));
  // The page opens an http or https link in the user's browser; any other URL (a script, a local file) is not
  // offered at all.
  if (is_web_url(s.download_url))
    banner.child(ui::el("a")
                     .id("update-banner-download")
                     .attr("href", s.download_url)
                     .attr("target", "_blank")
                     .attr("rel", "noopener noreferrer")
                     .style(st::kDownload)
                     .text("⬇ Tải bản mới"));
  // The handler holds its own copy of the callback, because on_later is a reference into the props
  // and a click comes long after this function has returned.
  banner.child(ui::el("button")
                   .id("update-banner-later")
                   .style(st::kLater)
                   .text("Để sau")
                   .on_click([on_later] { on_later(); }));
  return banner;
}

// The one-line bar of a running or failed check; both have the id `update-status`, so one replaces the other.
ui::Node status_bar(const char* role, std::string look, std::string text) {
  return ui::el("div").id("update-status").attr("role", role).style(std::move(look)).text(std::move(text));
}

}  // namespace

ui::Node UpdateBannerProps::render(ui::Scope&) const {
  switch (status.kind) {
    case UpdateStatus::Kind::Checking:
      return status_bar("status", st::kCheckingBar, "⏳ Đang kiểm tra cập nhật…");
    case UpdateStatus::Kind::Failed:
      return status_bar("alert", st::kFailedBar, "⚠ Kiểm tra cập nhật thất bại: " + status.message);
    case UpdateStatus::Kind::Available: return release_banner(status, on_later);
    case UpdateStatus::Kind::Idle:
    case UpdateStatus::Kind::UpToDate:
    case UpdateStatus::Kind::Dismissed: break;
  }
  // Reached by the kinds that break out of the switch; the empty node draws nothing.
  return {};
}

}  // namespace app
