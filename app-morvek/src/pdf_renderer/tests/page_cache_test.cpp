#include "app/pdf_renderer/page_cache.hpp"

#include <gtest/gtest.h>

namespace app {
namespace {

TEST(PageCacheDir, RevisionIsPartOfThePath) {
  auto dir = page_cache_dir("/data", "0190f6d2-1c2a-7b3e-9d4f-5a6b7c8d9e0f", "rev-2");
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, std::filesystem::path("/data/cache/pdf_thumbnails/0190f6d2-1c2a-7b3e-9d4f-5a6b7c8d9e0f/rev-2"));
}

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

}  // namespace
}  // namespace app
