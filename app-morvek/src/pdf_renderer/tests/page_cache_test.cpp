/*
 * Checks how the folder for a book revision's page images is named and how leftover temporaries in
 * such folders are swept. The naming tests compare returned paths and refusals as text. The sweep
 * test plants files in a real temporary tree, runs the removal on its root and then looks at what
 * is left.
 */
#include "app/pdf_renderer/page_cache.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "testing/aged_files.hpp"
#include "testing/env.hpp"

namespace app {
namespace {

TEST(PageCacheDir, RevisionIsPartOfThePath) {
  auto dir = page_cache_dir("/data", "0190f6d2-1c2a-7b3e-9d4f-5a6b7c8d9e0f", "rev-2");
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, std::filesystem::path("/data/cache/pdf_thumbnails/0190f6d2-1c2a-7b3e-9d4f-5a6b7c8d9e0f/rev-2"));
}

// Either argument can be the one refused, and the error quotes it unchanged: "b" with "." blames
// ".", while an empty book leaves nothing after the colon.
TEST(PageCacheDir, NamesThatWouldLeaveTheFolderAreRefused) {
  struct Row {
    const char* book;
    const char* revision;
    const char* expected;
  } rows[] = {
      {"", "r", "Invalid page-cache name: "},
      {"..", "r", "Invalid page-cache name: .."},
      {"b", ".", "Invalid page-cache name: ."},
      {"b", "../../etc", "Invalid page-cache name: ../../etc"},
      {"/abs", "r", "Invalid page-cache name: /abs"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    auto dir = page_cache_dir("/data", row.book, row.revision);
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().text(), row.expected);
  }
}

TEST(PageCacheTemps, OnlyOldTemporariesOfPageRendersAreRemoved) {
  namespace fs = std::filesystem;
  testing_support::TempDir root;
  testing_support::TempDir outside;
  const fs::path cache = root / "cache" / "pdf_thumbnails" / "0190f6d2-1c2a-7b3e-9d4f-5a6b7c8d9e0f" / "rev-2";
  const testing_support::AgedFile rows[] = {
      {"an old render's temporary", "page_3.jpg.tmp-4312-0", true, true},
      {"another of a later count", "page_12.jpg.tmp-77-15", true, true},
      {"fresh: a render may be writing it", "page_4.jpg.tmp-4312-1", false, false},
      {"the image itself", "page_3.jpg", true, false},
      {"no count", "page_5.jpg.tmp-4312", true, false},
      {"not a number", "page_x.jpg.tmp-4312-0", true, false},
      {"something after the count", "page_6.jpg.tmp-4312-0.bak", true, false},
      {"a record's temporary", ".tmpAbC123", true, false},
  };
  testing_support::plant_aged_files(cache, rows);
  // A link is not removed, and a revision folder that is a link is not entered.
  testing_support::write_text(outside / "page_1.jpg.tmp-1-1", "x");
  // The file behind the links is old too, so its age cannot be the reason it survives.
  fs::last_write_time(outside / "page_1.jpg.tmp-1-1", testing_support::old_file_time());
  fs::create_symlink(outside / "page_1.jpg.tmp-1-1", cache / "page_7.jpg.tmp-1-1");
  fs::create_symlink(outside.path(), cache.parent_path() / "rev-linked");
  // The first two rows make the 2; removing the link, or entering the linked folder, would each
  // add one.
  EXPECT_EQ(remove_stale_page_image_temps(root.path(), std::chrono::minutes(1)), 2u);
  testing_support::expect_swept(cache, rows);
  EXPECT_TRUE(fs::is_symlink(cache / "page_7.jpg.tmp-1-1"));
  EXPECT_TRUE(fs::exists(outside / "page_1.jpg.tmp-1-1"));
  // A root that does not exist counts as nothing to remove.
  EXPECT_EQ(remove_stale_page_image_temps(outside / "missing", std::chrono::minutes(1)), 0u);
}

}  // namespace
}  // namespace app
