// The root component: the app-wide state is made once, the daemon waits for the first request, and the App
// comes up in Author mode.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/main/app_root.hpp"
#include "app/views/style/header.hpp"
#include "testing/env.hpp"
#include "ui/test_dom.hpp"

namespace {

// Remounts views through shortcuts and tab clicks, then checks by counters that the settings and
// the stored key were each loaded once and that no interpreter was asked for.
TEST(AppRoot, MakesItsStateOnceAndStartsNoDaemonBeforeARequest) {
  testing_support::TempDir tmp;
  // The counters are shared pointers because std::function copies its target; each copy still
  // counts into the same integer.
  auto loads = std::make_shared<int>(0);
  auto interpreters = std::make_shared<int>(0);
  auto options = std::make_shared<app::AppRootOptions>();
  options->load_settings = [loads, dir = tmp.path()] {
    ++*loads;
    app::Settings s;
    s.data_dir = dir;
    return s;
  };
  auto store = std::make_shared<app::MemoryCredentialStore>();
  store->key = "sk-stored";
  options->credentials = [store] { return store; };
  options->supervisor.storage_root = tmp.path();
  // Being asked for an interpreter stands as the sign of a daemon start, and the path names
  // nothing that could run.
  options->supervisor.interpreter = [interpreters](const app::Settings&) {
    ++*interpreters;
    return std::string("/nonexistent/python");
  };
  ui::TestDom dom;
  dom.mount(app::AppRootProps{options});
  EXPECT_EQ(dom.text("#tab-author"), "Soạn bài");
  EXPECT_EQ(dom.attr("#tab-author", "style"), std::string(app::style::header::kActiveTab));
  // Each shortcut is pressed twice, so the views are switched repeatedly and state made per view
  // would show up as extra loads.
  for (const char* key : {"l", "e", "l", "e"}) {
    dom.keydown("", key, {.ctrl = true});
  }
  dom.click("#tab-settings");
  dom.click("#tab-author");
  dom.advance(std::chrono::milliseconds(1000));
  EXPECT_EQ(*loads, 1);
  EXPECT_EQ(store->load_calls, 1) << "the stored key is read once, after the first paint";
  dom.click("#tab-settings");
  // The key is still in the field after the views were remounted, although the store was read a
  // single time.
  EXPECT_EQ(dom.prop("#model-setup-api-key", "value"), "sk-stored");
  EXPECT_EQ(*interpreters, 0) << "the daemon starts with the first request only";
}

// At start the staging folder that an import killed before its end left in a book folder is removed.
TEST(AppRoot, RemovesStaleImportStagesAtStart) {
  testing_support::TempDir tmp;
  const std::filesystem::path stage = tmp.path() / "books" / "0190a1b2-c3d4-7e5f-8a9b-000000000001" /
                                      ".preview-stage-Xy12Zw";
  std::filesystem::create_directories(stage);
  // Backdated after creation, since creating the folder sets its time to now; an hour makes it
  // count as stale.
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
  // The sweep is started by an effect and runs on a worker, so the result is checked after the
  // flush.
  dom.flush();
  EXPECT_FALSE(std::filesystem::exists(stage));
  // The book folder around the stage must survive, as it may hold an imported book.
  EXPECT_TRUE(std::filesystem::exists(stage.parent_path()));
}

}  // namespace

namespace {

// A new user's lessons folder is there from the start, so the library opens on an empty folder; a lessons folder
// the user chose is left as it is.
TEST(StartupSettings, MakeTheDefaultLessonsFolderOnly) {
  // Runs the start-up load under two environments: one without a chosen lessons folder, where the
  // default below the storage root is created, and one with a chosen folder, where nothing is
  // created.
  testing_support::TempDir tmp;
  testing_support::ScopedEnv env{{"QUORBIT_STORAGE_DIR", (tmp.path() / "root").string()},
                                 {"QUORBIT_DATA_DIR", std::nullopt},
                                 {"LLM_API_KEY", std::nullopt}};
  app::Settings s = app::load_startup_settings();
  EXPECT_EQ(s.data_dir, tmp.path() / "root" / "lessons");
  EXPECT_TRUE(std::filesystem::is_directory(s.data_dir));
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "root" / "settings.json")) << "nothing else is written";

  // Declared while the first environment is still in force, so it replaces the storage root and
  // adds a lessons folder on top of it.
  testing_support::ScopedEnv chosen{{"QUORBIT_STORAGE_DIR", (tmp.path() / "other").string()},
                                    {"QUORBIT_DATA_DIR", (tmp.path() / "mine").string()}};
  app::Settings own = app::load_startup_settings();
  EXPECT_EQ(own.data_dir, tmp.path() / "mine");
  // Neither folder may appear: the chosen one is left to the user, and the default one is not in
  // force.
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "mine"));
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "other" / "lessons"));
}

// The rows vary name and age separately, because removal needs both: an old file with an ordinary
// name stays, and so does a fresh one with a temporary's name. They cover the lessons folder, the
// storage root and the page cache, which are swept by separate calls.
TEST(AppRoot, SweepsTemporariesOfKilledSavesAndRendersAtStart) {
  namespace fs = std::filesystem;
  testing_support::TempDir root;
  testing_support::TempDir lessons;
  const fs::path cache = root / "cache" / "pdf_thumbnails" / "0190f6d2-1c2a-7b3e-9d4f-5a6b7c8d9e0f" / "rev-1";
  // Ten minutes is well past the one-minute limit, so a slow test run cannot blur the difference
  // between old and fresh rows.
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(10);
  struct Row {
    const char* name;
    fs::path file;
    bool old;
    bool removed;
  } rows[] = {
      {"a killed lesson save", lessons / ".tmpAbC123", true, true},
      {"a killed library save", root / ".tmpXyZ789", true, true},
      {"a killed page render", cache / "page_2.jpg.tmp-4312-0", true, true},
      {"a lesson file", lessons / "phan-so.json", true, false},
      {"a page image", cache / "page_2.jpg", true, false},
      {"a save that may be running", lessons / ".tmpFresh1", false, false},
  };
  for (const auto& r : rows) {
    testing_support::write_text(r.file, "x");
    // The time is set after the write, which would otherwise move it back to now.
    if (r.old) fs::last_write_time(r.file, old);
  }
  auto options = std::make_shared<app::AppRootOptions>();
  options->load_settings = [dir = lessons.path()] {
    app::Settings s;
    s.data_dir = dir;
    return s;
  };
  options->supervisor.storage_root = root.path();
  ui::TestDom dom;
  dom.mount(app::AppRootProps{options});
  dom.flush();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Checks the kept files as well as the removed ones, so a sweep that deletes too much fails
    // too.
    EXPECT_EQ(fs::exists(r.file), !r.removed);
  }
}

}  // namespace
