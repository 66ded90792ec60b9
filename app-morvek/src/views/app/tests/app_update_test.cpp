// The App with its update check and settings form: the check at start-up, the header's button and the palette's
// command, the banner's later button, and the form as the body of Settings mode.

#include <gtest/gtest.h>

#include "app/views/app/app.hpp"
#include "feed_server.hpp"
#include "testing/env.hpp"
#include "ui/test_dom.hpp"

namespace {

using app::testing::FeedAnswer;
using app::testing::FeedServer;
using app::testing::pump_until;

// Member order matters: env needs the path from tmp, and destruction runs in reverse, so dom goes
// first, then signals, and the directory outlives the variable that points to it.
struct UpdatingApp {
  testing_support::TempDir tmp;
  testing_support::ScopedEnv env{{"QUORBIT_STORAGE_DIR", tmp.path().string()}};
  app::AppSignals signals;
  ui::TestDom dom;

  // The members are built before this body runs, so the storage variable is already set when the
  // settings and signals are created. Mounting comes last because it passes the signals to the
  // app.
  explicit UpdatingApp(std::string feed_url) {
    app::Settings settings = app::Settings::defaults();
    settings.update_feed_url = std::move(feed_url);
    signals = app::AppSignals::create(settings);
    dom.mount(app::WithAppSignals<app::AppProps>{signals, {}});
  }
  bool button_disabled() { return dom.prop("#check-update-btn", "disabled") == "true"; }
};

TEST(AppUpdate, StartUpCheckShowsTheBannerUntilLaterAndTheButtonChecksAgain) {
  // Declared before the app, the server is destroyed after it and can still answer while the app
  // is alive.
  FeedServer feed;
  // The banner appears because 0.2.0 is higher than the running 0.1.5; an app version of 0.2.0 or
  // above would need a higher number here.
  feed.answer("/feed", FeedAnswer::json(200, R"({"version":"0.2.0","notes":"Nhanh hơn"})"));
  UpdatingApp a(feed.url("/feed"));
  // The effect after the first render started the check.
  EXPECT_EQ(a.dom.text("#update-status"), "⏳ Đang kiểm tra cập nhật…");
  EXPECT_TRUE(a.button_disabled());
  ASSERT_TRUE(pump_until(a.dom, [&] { return a.dom.exists("#update-banner"); }));
  EXPECT_EQ(a.dom.text("#update-banner div div"), "Có bản mới 0.2.0 (bạn đang dùng 0.1.5)");
  EXPECT_FALSE(a.dom.exists("#update-status"));
  EXPECT_FALSE(a.button_disabled());
  EXPECT_EQ(feed.requests(), 1);

  a.dom.click("#update-banner-later");
  EXPECT_FALSE(a.dom.exists("#update-banner"));
  EXPECT_FALSE(a.signals.settings.peek().skipped_update_version) << "later stores nothing";
  // Another flush gives pending effects a chance to run, so a check restarted by closing the
  // banner would raise the count to 2.
  a.dom.flush();
  EXPECT_EQ(feed.requests(), 1) << "the start-up check runs once";

  a.dom.click("#check-update-btn");
  EXPECT_TRUE(a.dom.exists("#update-status"));
  ASSERT_TRUE(pump_until(a.dom, [&] { return a.dom.exists("#update-banner"); }));
  EXPECT_EQ(feed.requests(), 2);
}

TEST(AppUpdate, AFeedsScriptUrlIsNoDownloadLink) {
  FeedServer feed;
  // The j delimiter is needed because the script URL contains a parenthesis followed by a quote,
  // which would end a plain raw string early.
  feed.answer("/feed", FeedAnswer::json(200, R"j({"version":"0.2.0","download_url":"javascript:alert(1)"})j"));
  UpdatingApp a(feed.url("/feed"));
  ASSERT_TRUE(pump_until(a.dom, [&] { return a.dom.exists("#update-banner"); }));
  // The update is still announced; just the link is left out, and the next line makes sure the URL
  // appears nowhere else in the page.
  EXPECT_FALSE(a.dom.exists("#update-banner-download"));
  EXPECT_EQ(a.dom.html().find("javascript:"), std::string::npos);
}

TEST(AppUpdate, WithoutAFeedUrlNothingRunsUntilAskedAndThenItSaysSo) {
  // Two spaces count as no URL, just like the empty string set further down.
  UpdatingApp a("  ");
  a.dom.flush();
  EXPECT_FALSE(a.dom.exists("#update-status"));
  EXPECT_FALSE(a.dom.exists("#update-banner"));
  const std::string unconfigured =
      "⚠ Kiểm tra cập nhật thất bại: Chưa cấu hình URL feed cập nhật (thiếu QUORBIT_UPDATE_URL trong .env).";
  // The palette's command, then the header's button.
  a.dom.keydown("", "k", {.ctrl = true});
  a.dom.input("#command-palette-input", "cập nhật");
  // Exactly one match means the click below can't hit a different command.
  ASSERT_EQ(a.dom.count("#command-palette-panel button"), 1u);
  a.dom.click("#command-palette-panel button");
  EXPECT_EQ(a.dom.text("#update-status"), unconfigured);
  a.signals.settings.with_mut([](app::Settings& s) { s.update_feed_url.clear(); });
  a.dom.click("#check-update-btn");
  EXPECT_EQ(a.dom.text("#update-status"), unconfigured);
  EXPECT_FALSE(a.button_disabled());
}

TEST(AppUpdate, AFailedCheckLeavesTheButtonUsable) {
  FeedServer feed;
  feed.answer("/feed", FeedAnswer::json(500, ""));
  UpdatingApp a(feed.url("/feed"));
  // The button is disabled while a check runs, so its release marks the end even when no banner
  // comes.
  ASSERT_TRUE(pump_until(a.dom, [&] { return !a.button_disabled(); }));
  EXPECT_EQ(a.dom.text("#update-status"),
            "⚠ Kiểm tra cập nhật thất bại: Feed cập nhật trả lỗi HTTP: 500 Internal Server Error");
  // While the next check runs, the blue bar takes the red one's place.
  a.dom.click("#check-update-btn");
  EXPECT_EQ(a.dom.text("#update-status"), "⏳ Đang kiểm tra cập nhật…");
  ASSERT_TRUE(pump_until(a.dom, [&] { return !a.button_disabled(); }));
}

TEST(AppUpdate, SettingsModeShowsTheFormOnTheAppWideSettings) {
  UpdatingApp a("");
  a.dom.click("#tab-settings");
  ASSERT_TRUE(a.dom.exists("#app-body #model-setup"));
  a.dom.input("#model-setup-model", "typed-model");
  EXPECT_EQ(a.signals.settings.peek().model, "typed-model");
  // Leaving the mode and coming back must show the typed text again.
  a.dom.click("#tab-author");
  a.dom.click("#tab-settings");
  EXPECT_EQ(a.dom.prop("#model-setup-model", "value"), "typed-model");
}

}  // namespace
