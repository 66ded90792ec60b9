// A page rendered in bands while it is being encoded gives exactly the image of a page rendered whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "../src/render_bands.hpp"
#include "pdf_fixture.hpp"
#include "pdf_renderer/pdfium.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST(BandedRender, SameImageAsAWholeRender) {
  const fs::path root = fs::temp_directory_path() / ("banded-render-test-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  ::setenv("ZELK_PDFIUM_LIBRARY", ZELK_TEST_PDFIUM, 1);
  std::string lines;
  for (int i = 0; i < 60; ++i) lines += "Line " + std::to_string(i) + " crosses the bands of the page WWWW\n";
  const fs::path pdf = root / "book.pdf";
  std::ofstream(pdf, std::ios::binary) << testing::make_pdf({{595.2756, 841.8898, lines}, {300, 100, "Short"}});

  for (std::uint32_t page : {1u, 2u}) {
    SCOPED_TRACE(page);
    std::string whole;
    for (int bands : {1, 8, 5, 64}) {
      SCOPED_TRACE(bands);
      detail::set_solo_render_bands(bands);
      const fs::path cache = root / ("bands" + std::to_string(bands));
      auto image = render_pdf_page(root, cache, pdf, page);
      ASSERT_TRUE(image) << image.error().text();
      const std::string bytes = read_all(*image);
      ASSERT_GT(bytes.size(), 1000u);
      if (bands == 1) whole = bytes;
      else EXPECT_TRUE(bytes == whole) << "the banded image differs from the whole one";
    }
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace app
