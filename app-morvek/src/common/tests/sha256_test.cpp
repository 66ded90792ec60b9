/*
 * Checks SHA-256 digests of strings and of files; the file form puts "sha256:" before the digest
 * and reports a missing file as an error.
 */
#include "app/common/sha256.hpp"

#include <gtest/gtest.h>

#include "testing/env.hpp"

namespace {

TEST(Sha256, KnownDigestsAndFileForm) {
  EXPECT_EQ(app::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(app::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  testing_support::TempDir dir;
  // The same bytes as the string above, so both digests must agree.
  testing_support::write_text(dir / "book.txt", "abc");
  auto file = app::file_sha256_hex(dir / "book.txt");
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 7 characters of prefix and 64 hex digits.
  EXPECT_EQ(file->size(), 71u);
  auto missing = app::file_sha256_hex(dir / "none.pdf");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
}

}  // namespace
