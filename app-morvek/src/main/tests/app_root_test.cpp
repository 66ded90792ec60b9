// The root component: the app-wide state is made once, the daemon waits for the first request, and the App
// comes up in Author mode.

#include <gtest/gtest.h>

#include "app/main/app_root.hpp"
#include "testing/env.hpp"
#include "ui/test_dom.hpp"

namespace {

TEST(AppRoot, MakesItsStateOnceAndStartsNoDaemonBeforeARequest) {
  testing_support::TempDir tmp;
  auto loads = std::make_shared<int>(0);
  auto interpreters = std::make_shared<int>(0);
  auto options = std::make_shared<app::AppRootOptions>();
  options->load_settings = [loads, dir = tmp.path()] {
    ++*loads;
    app::Settings s;
    s.data_dir = dir;
    return s;
  };
  options->supervisor.storage_root = tmp.path();
  options->supervisor.interpreter = [interpreters](const app::Settings&) {
    ++*interpreters;
    return std::string("/nonexistent/python");
  };
  ui::TestDom dom;
  dom.mount(app::AppRootProps{options});
  EXPECT_EQ(dom.text("#tab-author"), "Soạn bài");
  EXPECT_NE(dom.attr("#tab-author", "style")->find("background:#4a90d9"), std::string::npos);
  for (const char* key : {"l", "e", "l", "e"}) {
    dom.keydown("", key, {.ctrl = true});
  }
  dom.click("#tab-settings");
  dom.click("#tab-author");
  dom.advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(*loads, 1);
  EXPECT_EQ(*interpreters, 0) << "the daemon starts with the first request only";
}

// At start the staging folder that an import killed before its end left in a book folder is removed.
TEST(AppRoot, RemovesStaleImportStagesAtStart) {
  testing_support::TempDir tmp;
  const std::filesystem::path stage = tmp.path() / "books" / "0190a1b2-c3d4-7e5f-8a9b-000000000001" /
                                      ".preview-stage-Xy12Zw";
  std::filesystem::create_directories(stage);
  std::filesystem::last_write_time(stage, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  auto options = std::make_shared<app::AppRootOptions>();
  options->load_settings = [dir = tmp.path()] {
    app::Settings s;
    s.data_dir = dir;
    return s;
  };
  options->supervisor.storage_root = tmp.path();
  ui::TestDom dom;
  dom.mount(app::AppRootProps{options});
  dom.flush();
  EXPECT_FALSE(std::filesystem::exists(stage));
  EXPECT_TRUE(std::filesystem::exists(stage.parent_path()));
}

}  // namespace
