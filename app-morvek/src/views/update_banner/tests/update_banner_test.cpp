// The banner for each update status, its download link and its later button.

#include <gtest/gtest.h>

#include "app/views/update_banner/update_banner.hpp"
#include "testing/golden.hpp"
#include "ui/test_dom.hpp"

namespace {

using app::UpdateStatus;
using K = UpdateStatus::Kind;

// Fills in the versions only for Available, so a row of another kind that needs one must set it
// itself. The texts default to empty, which for an available release means no link and no notes.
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

// The exact markup of each state that shows something; the others show nothing at all.
TEST(Golden, UpdateBanner) {
  struct Row {
    const char* name;
    UpdateStatus status;
    const char* golden;  // none: the banner draws nothing
  };
  // The up to date row sets a version by hand to show that knowing one is not enough to draw
  // something. The notes of the last row contain a tag, so the golden file also pins how markup
  // characters come out in the text and in the title.
  const Row rows[] = {
      {"idle", status(K::Idle), nullptr},
      {"up to date", [] { auto s = status(K::UpToDate); s.latest = "0.1.5"; return s; }(), nullptr},
      {"dismissed", status(K::Dismissed), nullptr},
      {"checking", status(K::Checking), "update_banner_checking.html"},
      {"failed", status(K::Failed, "", "", "Feed cập nhật trả lỗi HTTP: 404 Not Found"), "update_banner_failed.html"},
      {"available, everything", status(K::Available, "https://dl.example/0.2.0", "Sửa lỗi <b>"),
       "update_banner_available.html"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new DOM for each row, so nothing drawn for an earlier status can satisfy or spoil a check.
    ui::TestDom dom;
    dom.mount(app::UpdateBannerProps{.status = row.status, .on_later = {}});
    if (row.golden == nullptr) {
      EXPECT_EQ(dom.html(), "");
    } else {
      EXPECT_GOLDEN(dom.html(), std::string(ZELK_GOLDEN_DIR "/") + row.golden);
    }
  }
}

// A running check is a status line, a failed one an alert with the feed's reason; both in the same place.
TEST(UpdateBanner, TheCheckLineSaysWhatHappens) {
  struct Row {
    const char* name;
    UpdateStatus status;
    const char* role;
    const char* text;
  };
  // The failed text is the fixed prefix of the view followed directly by the status message, so
  // the row spells out the joined sentence.
  const Row rows[] = {
      {"checking", status(K::Checking), "status", "⏳ Đang kiểm tra cập nhật…"},
      {"failed", status(K::Failed, "", "", "Feed cập nhật trả lỗi HTTP: 404 Not Found"), "alert",
       "⚠ Kiểm tra cập nhật thất bại: Feed cập nhật trả lỗi HTTP: 404 Not Found"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ui::TestDom dom;
    dom.mount(app::UpdateBannerProps{.status = row.status, .on_later = {}});
    EXPECT_EQ(dom.attr("#update-status", "role"), row.role);
    EXPECT_EQ(dom.text("#update-status"), row.text);
    EXPECT_FALSE(dom.exists("#update-banner"));
  }
  // The opposite case: an available release draws the banner and no status bar, so the two ids are
  // not on the page together.
  ui::TestDom dom;
  dom.mount(app::UpdateBannerProps{.status = status(K::Available, "https://dl.example/0.2.0", "Sửa lỗi"),
                                   .on_later = {}});
  EXPECT_EQ(dom.attr("#update-banner", "role"), "status");
  // A search instead of an equality, since the text of the whole banner also holds the icon, the
  // notes and the labels of its link and button.
  EXPECT_NE(dom.text("#update-banner").find("Có bản mới 0.2.0 (bạn đang dùng 0.1.5)"), std::string::npos);
  EXPECT_EQ(dom.text("#update-banner-download"), "⬇ Tải bản mới");
  EXPECT_EQ(dom.attr("#update-banner-download", "rel"), "noopener noreferrer");
  EXPECT_EQ(dom.attr("#update-banner-notes", "title"), "Sửa lỗi");
  EXPECT_EQ(dom.text("#update-banner-later"), "Để sau");
  EXPECT_FALSE(dom.exists("#update-status"));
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
    // The button does not depend on the link, so a release with a refused address can still be put
    // off.
    EXPECT_TRUE(dom.exists("#update-banner-later"));
  }
  // Notes of spaces are not empty.
  ui::TestDom dom;
  // The view tests only for an empty string and does not trim, so a single space still makes a
  // notes element.
  dom.mount(app::UpdateBannerProps{.status = status(K::Available, "", " "), .on_later = {}});
  EXPECT_EQ(dom.text("#update-banner-notes"), " ");
}

// The click must run the callback once and leave the banner in place, because the view has no
// state with which to hide itself. The counter is declared before the DOM and so outlives the
// handler that refers to it.
TEST(UpdateBanner, LaterOnlyTellsTheApp) {
  int later = 0;
  ui::TestDom dom;
  dom.mount(app::UpdateBannerProps{.status = status(K::Available), .on_later = [&later] { ++later; }});
  dom.click("#update-banner-later");
  EXPECT_EQ(later, 1);
  EXPECT_TRUE(dom.exists("#update-banner"));  // the App decides what is shown next
}

}  // namespace
