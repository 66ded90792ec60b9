#pragma once

#include <filesystem>

namespace app::detail {

// Encodes a BGRx bitmap (4 bytes a pixel, rows `stride` bytes apart) as a baseline 8-bit RGB JPEG and writes it
// to `path` through a temporary file in the same folder and a rename. False on any failure; no temporary file is
// left behind.
bool write_jpeg_file(const std::filesystem::path& path, const unsigned char* bgrx, int width, int height, int stride,
                     int quality);

}  // namespace app::detail
