#include "jpeg_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <jpeglib.h>

namespace app::detail {

namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
};

[[noreturn]] void on_error(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}
void on_message(j_common_ptr) {}

// Encodes into a buffer that libjpeg allocates; the caller frees it. Only plain data lives in this frame, so the
// long jump out of libjpeg skips no destructor.
// `bgrx` is row `first_row` of the gate's bitmap.
bool encode(const unsigned char* bgrx, int width, int height, int stride, int quality, const RowGate* gate,
            int first_row, unsigned char** out, unsigned long* out_size) {
  jpeg_compress_struct cinfo;
  ErrorManager errors;
  cinfo.err = jpeg_std_error(&errors.base);
  errors.base.error_exit = on_error;
  errors.base.output_message = on_message;
  if (setjmp(errors.jump) != 0) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, out, out_size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.dct_method = JDCT_IFAST;
  jpeg_start_compress(&cinfo, TRUE);
  int ready = gate != nullptr ? first_row : first_row + height;
  while (cinfo.next_scanline < cinfo.image_height) {
    if (first_row + static_cast<int>(cinfo.next_scanline) >= ready) {
      ready = gate->wait_beyond(first_row + static_cast<int>(cinfo.next_scanline));
      if (ready < 0) {
        jpeg_destroy_compress(&cinfo);
        return false;
      }
    }
    JSAMPROW row = const_cast<JSAMPROW>(bgrx + static_cast<std::size_t>(cinfo.next_scanline) * stride);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

// One encoded JPEG in a buffer that libjpeg allocated.
struct Encoded {
  unsigned char* data = nullptr;
  unsigned long size = 0;
  bool ok = false;
  Encoded() = default;
  Encoded(const Encoded&) = delete;
  Encoded& operator=(const Encoded&) = delete;
  ~Encoded() { std::free(data); }
};

// Where the scan of a whole baseline JPEG written by libjpeg begins: the offsets of its SOS marker and of the
// entropy-coded data after the SOS segment, and of its SOF0 marker. False when the layout is not that.
bool find_scan(const unsigned char* d, std::size_t size, std::size_t& sof, std::size_t& sos, std::size_t& data) {
  if (size < 4 || d[0] != 0xFF || d[1] != 0xD8 || d[size - 2] != 0xFF || d[size - 1] != 0xD9) return false;
  sof = 0;
  for (std::size_t i = 2; i + 4 <= size;) {
    if (d[i] != 0xFF) return false;
    const unsigned char marker = d[i + 1];
    const std::size_t length = (static_cast<std::size_t>(d[i + 2]) << 8) | d[i + 3];
    if (marker == 0xC0) sof = i;
    if (marker == 0xDA) {
      sos = i;
      data = i + 2 + length;
      return sof != 0 && data <= size - 2;
    }
    i += 2 + length;
  }
  return false;
}

// Encodes the bitmap as strips of whole MCU rows on several threads at once and joins them into one baseline
// JPEG: the first strip's headers with the full height and a restart interval of one strip, then each strip's
// entropy-coded data, separated by restart markers. Each strip starts its DC predictions afresh, which is just
// what a decoder does after a restart marker, so the image decodes to the same pixels as one encoded whole.
// False when the image does not split (then the caller encodes it whole).
bool encode_in_strips(const unsigned char* bgrx, int width, int height, int stride, int quality,
                      const RowGate* gate, int strips, std::vector<unsigned char>& out) {
  constexpr int kMcu = 16;  // 2x2 chroma subsampling: an MCU covers 16x16 pixels
  const int mcu_rows = (height + kMcu - 1) / kMcu;
  const int mcus_per_row = (width + kMcu - 1) / kMcu;
  const int strip_mcu_rows = (mcu_rows + strips - 1) / strips;
  const long interval = static_cast<long>(strip_mcu_rows) * mcus_per_row;
  if (strips < 2 || mcu_rows < 2 || interval > 65535) return false;
  const int strip_rows = strip_mcu_rows * kMcu;
  const int count = (height + strip_rows - 1) / strip_rows;
  if (count < 2) return false;

  std::vector<Encoded> parts(static_cast<std::size_t>(count));
  auto run = [&](int k) {
    const int top = k * strip_rows;
    Encoded& part = parts[static_cast<std::size_t>(k)];
    part.ok = encode(bgrx + static_cast<std::size_t>(top) * stride, width, std::min(strip_rows, height - top),
                     stride, quality, gate, top, &part.data, &part.size);
  };
  std::vector<std::thread> threads;
  try {
    for (int k = 1; k < count; ++k) threads.emplace_back(run, k);
  } catch (const std::system_error&) {
    // Fewer threads than strips: this thread encodes the rest in order.
  }
  run(0);
  for (int k = static_cast<int>(threads.size()) + 1; k < count; ++k) run(k);
  for (std::thread& t : threads) t.join();

  std::size_t total = 6;
  for (const Encoded& part : parts) {
    if (!part.ok) return false;
    total += part.size + 2;
  }
  std::size_t sof = 0, sos = 0, data = 0;
  if (!find_scan(parts[0].data, parts[0].size, sof, sos, data)) return false;
  out.clear();
  out.reserve(total);
  out.insert(out.end(), parts[0].data, parts[0].data + sos);
  out[sof + 5] = static_cast<unsigned char>(height >> 8);
  out[sof + 6] = static_cast<unsigned char>(height & 0xFF);
  const unsigned char dri[] = {0xFF, 0xDD, 0x00, 0x04, static_cast<unsigned char>(interval >> 8),
                               static_cast<unsigned char>(interval & 0xFF)};
  out.insert(out.end(), dri, dri + sizeof dri);
  out.insert(out.end(), parts[0].data + sos, parts[0].data + data);
  for (int k = 0; k < count; ++k) {
    const Encoded& part = parts[static_cast<std::size_t>(k)];
    std::size_t part_sof = 0, part_sos = 0, part_data = 0;
    if (!find_scan(part.data, part.size, part_sof, part_sos, part_data)) return false;
    if (k > 0) {
      out.push_back(0xFF);
      out.push_back(static_cast<unsigned char>(0xD0 + (k - 1) % 8));
    }
    out.insert(out.end(), part.data + part_data, part.data + part.size - 2);
  }
  out.push_back(0xFF);
  out.push_back(0xD9);
  return true;
}

bool write_all(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

void RowGate::publish(int rows) {
  {
    std::lock_guard guard(lock_);
    rows_ = rows;
  }
  changed_.notify_all();
}

void RowGate::abandon() {
  {
    std::lock_guard guard(lock_);
    abandoned_ = true;
  }
  changed_.notify_all();
}

int RowGate::wait_beyond(int row) const {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] { return abandoned_ || rows_ > row; });
  return abandoned_ ? -1 : rows_;
}

bool write_jpeg_file(const std::filesystem::path& path, const unsigned char* bgrx, int width, int height, int stride,
                     int quality, const RowGate* gate, int strips) {
  std::vector<unsigned char> joined;
  Encoded whole;
  const unsigned char* jpeg = nullptr;
  std::size_t jpeg_size = 0;
  if (strips > 1 && encode_in_strips(bgrx, width, height, stride, quality, gate, strips, joined)) {
    jpeg = joined.data();
    jpeg_size = joined.size();
  } else {
    whole.ok = encode(bgrx, width, height, stride, quality, gate, 0, &whole.data, &whole.size);
    if (!whole.ok) return false;
    jpeg = whole.data;
    jpeg_size = whole.size;
  }

  // A name of its own per writer, so two renders of one page never write the same temporary file.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = path;
  temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && write_all(fd, jpeg, jpeg_size);
  if (fd >= 0) ok = (::close(fd) == 0) && ok;
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(temp, path, ec);
    ok = !ec;
  }
  if (!ok) std::filesystem::remove(temp, ec);
  return ok;
}

}  // namespace app::detail
