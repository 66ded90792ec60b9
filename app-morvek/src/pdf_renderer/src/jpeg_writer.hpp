#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace app::detail {

// The rows of a bitmap that a renderer fills band by band while the encoder already reads the finished ones.
class RowGate {
 public:
  // Rows 0 to rows - 1 are final.
  void publish(int rows);
  // The render was given up; a waiting encoder stops.
  void abandon();
  // Blocks until more than `row` rows are final; the number of final rows, or -1 once abandoned.
  int wait_beyond(int row) const;

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  int rows_ = 0;
  bool abandoned_ = false;
};

// Encodes a BGRx bitmap (4 bytes a pixel, rows `stride` bytes apart) as a baseline 8-bit RGB JPEG and writes it
// to `path` through a temporary file in the same folder and a rename. False on any failure; no temporary file is
// left behind. With a gate, each row is read only once the gate has published it. With strips above 1 the
// image is encoded as that many strips on as many threads and joined with restart markers (same pixels).
bool write_jpeg_file(const std::filesystem::path& path, const unsigned char* bgrx, int width, int height, int stride,
                     int quality, const RowGate* gate = nullptr, int strips = 1);

}  // namespace app::detail
