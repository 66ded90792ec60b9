#pragma once
// A JPEG file decoded whole with libjpeg, for the tests that look at a rendered page.

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace app::testing {

struct DecodedJpeg {
  int width = 0, height = 0, components = 0;
  bool progressive = false;
  long warnings = 0;                  // what libjpeg complained of; a broken restart sequence is one
  std::vector<unsigned char> pixels;  // rows of width * components bytes, top first
  bool operator==(const DecodedJpeg&) const = default;
};

inline DecodedJpeg decode_jpeg(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string data((std::istreambuf_iterator<char>(in)), {});
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  DecodedJpeg out;
  out.width = static_cast<int>(cinfo.output_width);
  out.height = static_cast<int>(cinfo.output_height);
  out.components = cinfo.output_components;
  out.progressive = cinfo.progressive_mode != 0;
  const std::size_t row_bytes = static_cast<std::size_t>(out.width) * out.components;
  out.pixels.resize(row_bytes * out.height);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.pixels.data() + cinfo.output_scanline * row_bytes;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  out.warnings = err.num_warnings;
  jpeg_destroy_decompress(&cinfo);
  return out;
}

}  // namespace app::testing
