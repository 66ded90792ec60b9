// The page-image scheme over a temporary storage root: which URL paths it serves from the page cache, and the
// URLs it gives for images.

#include "app/page_images/page_images.hpp"

#include <gtest/gtest.h>

#include "app/common/uuid.hpp"
#include "testing/blocking_files.hpp"
#include "testing/env.hpp"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_text;

const app::Uuid kBook = *app::Uuid::parse("0190a8a0-0000-7000-8000-0000000000b1");
const app::Uuid kOther = *app::Uuid::parse("0190a8a0-0000-7000-8000-0000000000b2");

// A complete JPEG framing (start and end markers) that the scheme serves as it is.
const std::string kTinyJpeg3("\xFF\xD8\x00\xFF\xD9", 5);

fs::path page_cache(const fs::path& root, const app::Uuid& book_id) {
  return root / "cache" / "pdf_thumbnails" / book_id.text() / "rev-1";
}

std::string page_url(const app::Uuid& book_id, std::uint32_t page) {
  return "zelkpage://localhost/" + book_id.text() + "/rev-1/page_" + std::to_string(page) + ".jpg";
}

TEST(PageImages, TheSchemeServesOnlyImagesOfThePageCache) {
  TempDir root;
  TempDir outside;
  ScopedEnv env{{"QUORBIT_STORAGE_DIR", root.path().string()}};
  const fs::path cache = page_cache(root.path(), kBook);
  write_text(cache / "page_1.jpg", kTinyJpeg3);
  write_text(outside / "secret.jpg", "secret");
  fs::create_symlink(outside / "secret.jpg", cache / "page_2.jpg");
  fs::create_directories(cache / "page_3.jpg");
  ASSERT_TRUE(testing_support::make_fifo(cache / "page_5.jpg"));
  fs::create_directories(root / "cache" / "pdf_thumbnails" / kOther.text());
  write_text(outside / "rev-1" / "page_1.jpg", "secret");
  fs::create_symlink(outside / "rev-1", root / "cache" / "pdf_thumbnails" / kOther.text() / "rev-1");
  write_text(root / "cache" / "pdf_thumbnails" / "page_1.jpg", "not of a book");

  const std::string book = "/" + kBook.text();
  struct Row {
    std::string path;
    bool served;
  };
  const Row rows[] = {
      {book + "/rev-1/page_1.jpg", true},
      {book + "/rev%2D1/page%5F1.jpg", true},  // escapes are decoded
      {"zelkpage://localhost" + book + "/rev-1/page_1.jpg", false},
      {book.substr(1) + "/rev-1/page_1.jpg", false},
      {book + "/page_1.jpg", false},
      {book + "/rev-1/x/page_1.jpg", false},
      {book + "/rev-1/page_1.jpg/", false},
      {book + "/../" + kBook.text() + "/rev-1/page_1.jpg", false},
      {book + "/rev-1/%2E%2E/page_1.jpg", false},
      {book + "/rev-1%2Fpage_1.jpg", false},
      {book + "/%2E%2E/page_1.jpg", false},
      {book + "/./page_1.jpg", false},
      {book + "/rev-1/page_1.jpg%00", false},
      {book + "/rev-1/page_1%2", false},
      {book + "/rev-1/page_1%G0.jpg", false},
      {book + "/rev-1/page_1.png", false},
      {book + "/rev-1/page_.jpg", false},
      {book + "/rev-1/page_-1.jpg", false},
      {book + "/rev-1/page_1.jpg.bak", false},
      {book + "/rev-1/page_2.jpg", false},  // a link to a file outside
      {book + "/rev-1/page_3.jpg", false},  // a folder
      {book + "/rev-1/page_4.jpg", false},  // not rendered
      {book + "/rev-1/page_5.jpg", false},  // a FIFO nobody writes to
      {"/" + kOther.text() + "/rev-1/page_1.jpg", false},  // a revision folder linked outside
      {"/not-a-book/rev-1/page_1.jpg", false},
      {"/0190A8A0-0000-7000-8000-0000000000B1/rev-1/page_1.jpg", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    std::optional<std::string> got;
    EXPECT_TRUE(testing_support::returns_within([&] { got = app::read_page_image(row.path); }, {cache / "page_5.jpg"}));
    EXPECT_EQ(got.has_value(), row.served);
    if (got) {
      EXPECT_EQ(*got, kTinyJpeg3);
    }
  }

  // A URL names its image with every part encoded, and is served back as that image.
  EXPECT_EQ(app::page_image_url(cache / "page_1.jpg"), page_url(kBook, 1));
  EXPECT_EQ(app::page_image_url(root / "x" / "a b%" / "page_1.jpg"), "zelkpage://localhost/x/a%20b%25/page_1.jpg");
}

}  // namespace
