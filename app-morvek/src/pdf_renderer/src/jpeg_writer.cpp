#include "jpeg_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>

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
bool encode(const unsigned char* bgrx, int width, int height, int stride, int quality, const RowGate* gate,
            unsigned char** out, unsigned long* out_size) {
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
  int ready = gate != nullptr ? 0 : height;
  while (cinfo.next_scanline < cinfo.image_height) {
    if (static_cast<int>(cinfo.next_scanline) >= ready) {
      ready = gate->wait_beyond(static_cast<int>(cinfo.next_scanline));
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
                     int quality, const RowGate* gate) {
  unsigned char* jpeg = nullptr;
  unsigned long jpeg_size = 0;
  const bool encoded = encode(bgrx, width, height, stride, quality, gate, &jpeg, &jpeg_size);
  if (!encoded) {
    std::free(jpeg);
    return false;
  }

  // A name of its own per writer, so two renders of one page never write the same temporary file.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temp = path;
  temp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool ok = fd >= 0 && write_all(fd, jpeg, jpeg_size);
  if (fd >= 0) ok = (::close(fd) == 0) && ok;
  std::free(jpeg);
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(temp, path, ec);
    ok = !ec;
  }
  if (!ok) std::filesystem::remove(temp, ec);
  return ok;
}

}  // namespace app::detail
