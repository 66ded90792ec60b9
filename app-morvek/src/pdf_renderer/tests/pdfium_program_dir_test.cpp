// Built into a folder of its own that holds a copy of libpdfium.so, so the program-folder candidate is real here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "pdf_fixture.hpp"
#include "app/pdf_renderer/pdfium.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

TEST(PdfiumProgramFolder, ComesBeforeTheStorageRoot) {
  const fs::path root = fs::temp_directory_path() / ("pdfium-progdir-test-" + std::to_string(::getpid()));
  fs::create_directories(root / "lib");
  // A storage-root library that would fail to load: reaching it would be an error.
  std::ofstream(root / "lib" / "libpdfium.so") << "not a library";
  ::setenv("ZELK_PDFIUM_LIBRARY", (root / "absent.so").c_str(), 1);
  const std::string pdf = testing::make_pdf({{}, {}});
  std::ofstream(root / "two.pdf", std::ios::binary) << pdf;

  auto count = pdf_page_count(root, root / "two.pdf");
  fs::remove_all(root);
  ASSERT_TRUE(count) << count.error().text();
  EXPECT_EQ(*count, 2u);
}

}  // namespace
}  // namespace app
