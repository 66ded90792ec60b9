// A page rendered in bands while it is being encoded in strips gives exactly the pixels of a page rendered and
// encoded whole.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "../src/render_bands.hpp"
#include "jpeg_decode.hpp"
#include "pdf_fixture.hpp"
#include "app/pdf_renderer/pdfium.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

using testing::decode_jpeg;
using testing::DecodedJpeg;

TEST(BandedRender, SameImageAsAWholeRender) {
  const fs::path root = fs::temp_directory_path() / ("banded-render-test-" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root);
  ::setenv("ZELK_PDFIUM_LIBRARY", ZELK_TEST_PDFIUM, 1);
  std::string lines;
  for (int i = 0; i < 60; ++i) lines += "Line " + std::to_string(i) + " crosses the bands of the page WWWW\n";
  const fs::path pdf = root / "book.pdf";
  // A4 splits into strips of whole 16-row units and a shorter last one; the short page is too small to split.
  std::ofstream(pdf, std::ios::binary) << testing::make_pdf(
      {{595.2756, 841.8898, lines}, {300, 100, "Short"}, {1000, 1000, lines}});

  for (std::uint32_t page : {1u, 2u, 3u}) {
    SCOPED_TRACE(page);
    DecodedJpeg whole;
    for (int bands : {1, 8, 5, 64}) {
      SCOPED_TRACE(bands);
      detail::set_solo_render_bands(bands);
      const fs::path cache = root / ("bands" + std::to_string(bands));
      auto image = render_pdf_page(root, cache, pdf, page);
      ASSERT_TRUE(image) << image.error().text();
      const DecodedJpeg decoded = decode_jpeg(*image);
      EXPECT_EQ(decoded.warnings, 0) << "the decoder reported a damaged image";
      if (bands == 1) whole = decoded;
      else EXPECT_TRUE(decoded == whole) << "the banded image differs from the whole one";
    }
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace app
