// The banner for each update status, its download link and its later button.

#include <gtest/gtest.h>

#include "app/views/update_banner/update_banner.hpp"
#include "ui/test_dom.hpp"

namespace {

using app::UpdateStatus;
using K = UpdateStatus::Kind;

UpdateStatus status(K kind, std::string download_url = {}, std::string notes = {}, std::string message = {}) {
  UpdateStatus s;
  s.kind = kind;
  if (kind == K::Available) {
    s.current = "0.1.5";
    s.latest = "0.2.0";
  }
  s.download_url = std::move(download_url);
  s.notes = std::move(notes);
  s.message = std::move(message);
  return s;
}

TEST(UpdateBanner, WhatEachStatusShows) {
  struct Row {
    const char* name;
    UpdateStatus status;
    std::string html;
  };
  const Row rows[] = {
      {"idle", status(K::Idle), ""},
      {"up to date", [] { auto s = status(K::UpToDate); s.latest = "0.1.5"; return s; }(), ""},
      {"dismissed", status(K::Dismissed), ""},
      {"checking", status(K::Checking),
       "<div id=\"update-status\" role=\"status\" style=\"background:#e7f1ff;color:#0d6efd;padding:0.3rem 1.5rem;"
       "font-size:0.85rem;border-bottom:1px solid #b6d4fe;\">⏳ Đang kiểm tra cập nhật…</div>"},
      {"failed", status(K::Failed, "", "", "Feed cập nhật trả lỗi HTTP: 404 Not Found"),
       "<div id=\"update-status\" role=\"alert\" style=\"background:#fdecea;color:#b02a37;padding:0.3rem 1.5rem;"
       "font-size:0.85rem;border-bottom:1px solid #f5c2c7;\">⚠ Kiểm tra cập nhật thất bại: Feed cập nhật trả lỗi "
       "HTTP: 404 Not Found</div>"},
      {"available, everything", status(K::Available, "https://dl.example/0.2.0", "Sửa lỗi <b>"),
       "<div id=\"update-banner\" role=\"status\" style=\"background:#fff8e1;border-bottom:2px solid #ffc107;"
       "padding:0.6rem 1.5rem;display:flex;align-items:center;gap:1rem;\"><span style=\"font-size:1.2rem;\">🎉"
       "</span><div style=\"flex:1;min-width:0;\"><div style=\"font-weight:600;color:#5c3d00;\">Có bản mới 0.2.0 "
       "(bạn đang dùng 0.1.5)</div><div id=\"update-banner-notes\" style=\"font-size:0.85rem;color:#7a5c00;"
       "white-space:nowrap;overflow:hidden;text-overflow:ellipsis;\" title=\"Sửa lỗi &lt;b&gt;\">Sửa lỗi &lt;b&gt;"
       "</div></div><a id=\"update-banner-download\" href=\"https://dl.example/0.2.0\" target=\"_blank\" "
       "rel=\"noopener noreferrer\" style=\"background:#0d6efd;color:white;padding:0.35rem 0.9rem;"
       "border-radius:4px;text-decoration:none;font-weight:600;white-space:nowrap;\">⬇ Tải bản mới</a>"
       "<button id=\"update-banner-later\" style=\"background:transparent;border:1px solid #b8a05c;color:#5c3d00;"
       "padding:0.35rem 0.9rem;border-radius:4px;cursor:pointer;white-space:nowrap;\">Để sau</button></div>"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ui::TestDom dom;
    dom.mount(app::UpdateBannerProps{.status = row.status, .on_later = {}});
    EXPECT_EQ(dom.html(), row.html);
  }
}

TEST(UpdateBanner, OnlyWebUrlsBecomeADownloadLinkAndEmptyNotesAreLeftOut) {
  struct Row {
    const char* url;
    bool link;
  };
  const Row rows[] = {
      {"https://dl.example/x", true}, {"HTTP://dl.example/x", true}, {"http://", false},
      {"", false}, {"javascript:alert(1)", false}, {" https://dl.example/x", false},
      {"file:///usr/bin/morvek", false}, {"zelk-app://main/", false}, {"data:text/html,<p>", false},
      {"//dl.example/x", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.url);
    ui::TestDom dom;
    dom.mount(app::UpdateBannerProps{.status = status(K::Available, row.url), .on_later = {}});
    EXPECT_EQ(dom.exists("#update-banner-download"), row.link);
    if (row.link) {
      EXPECT_EQ(dom.attr("#update-banner-download", "href"), row.url);
    }
    // Without notes: the icon, the title line and the later button.
    EXPECT_FALSE(dom.exists("#update-banner-notes"));
    EXPECT_TRUE(dom.exists("#update-banner-later"));
  }
  // Notes of spaces are not empty.
  ui::TestDom dom;
  dom.mount(app::UpdateBannerProps{.status = status(K::Available, "", " "), .on_later = {}});
  EXPECT_EQ(dom.text("#update-banner-notes"), " ");
}

TEST(UpdateBanner, LaterOnlyTellsTheApp) {
  int later = 0;
  ui::TestDom dom;
  dom.mount(app::UpdateBannerProps{.status = status(K::Available), .on_later = [&later] { ++later; }});
  dom.click("#update-banner-later");
  EXPECT_EQ(later, 1);
  EXPECT_TRUE(dom.exists("#update-banner"));  // the App decides what is shown next
}

}  // namespace
