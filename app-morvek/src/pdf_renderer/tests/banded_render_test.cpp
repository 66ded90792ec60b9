// A page rendered in bands while it is being encoded in strips gives exactly the pixels of a page rendered and
// encoded whole.
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <unistd.h>

#include <fstream>
#include <vector>

#include "../src/render_bands.hpp"
#include "pdf_fixture.hpp"
#include "app/pdf_renderer/pdfium.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

struct Decoded {
  int width = 0, height = 0;
  bool ok = false;
  std::vector<unsigned char> pixels;
  bool operator==(const Decoded&) const = default;
};

// Decodes a JPEG file; ok only when libjpeg reported no warning (a broken restart sequence is one).
Decoded decode(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), {});
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  Decoded out{static_cast<int>(cinfo.output_width), static_cast<int>(cinfo.output_height), false, {}};
  const std::size_t row_bytes = static_cast<std::size_t>(out.width) * cinfo.output_components;
  out.pixels.resize(row_bytes * out.height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.pixels.data() + cinfo.output_scanline * row_bytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  out.ok = err.num_warnings == 0;
  jpeg_destroy_decompress(&cinfo);
  return out;
}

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
    Decoded whole;
    for (int bands : {1, 8, 5, 64}) {
      SCOPED_TRACE(bands);
      detail::set_solo_render_bands(bands);
      const fs::path cache = root / ("bands" + std::to_string(bands));
      auto image = render_pdf_page(root, cache, pdf, page);
      ASSERT_TRUE(image) << image.error().text();
      const Decoded decoded = decode(*image);
      EXPECT_TRUE(decoded.ok) << "the decoder reported a damaged image";
      if (bands == 1) whole = decoded;
      else EXPECT_TRUE(decoded == whole) << "the banded image differs from the whole one";
    }
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace app
