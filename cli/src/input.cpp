#include "learn/input.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/utf8.hpp"

namespace learn {

namespace {

// Closes the descriptor on every way out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::string system_error(int err) { return std::strerror(err); }

}  // namespace

std::expected<std::string, std::string> read_input_file(const std::string& path) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
  if (file.fd < 0) return std::unexpected(system_error(errno));

  std::string text;
  struct stat st{};
  if (::fstat(file.fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (static_cast<std::size_t>(st.st_size) > kMaxInputBytes)
      return std::unexpected("file is larger than " + std::to_string(kMaxInputBytes >> 20) + " MiB");
    text.reserve(static_cast<std::size_t>(st.st_size));
  }
  // Read until the end even for regular files (their size may change under us), and never past the limit, so
  // a pipe or a device without end cannot grow the text without bound.
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error(errno));
    }
    if (n == 0) break;
    if (text.size() + static_cast<std::size_t>(n) > kMaxInputBytes)
      return std::unexpected("file is larger than " + std::to_string(kMaxInputBytes >> 20) + " MiB");
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!engine::utf8::is_valid(text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return text;
}

}  // namespace learn
