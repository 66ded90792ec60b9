/*
 * Translates between image files of the page cache and URLs of the page-image scheme. Writing a
 * URL takes the last three parts of the file path and encodes each. Reading splits the URL path at
 * its slashes first and decodes each part afterwards, then checks the book id and image name, asks
 * page_cache_dir for the folder and reads the file through one descriptor. A failed check ends the
 * request with nothing.
 */
#include "app/page_images/page_images.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "app/book/library/store.hpp"
#include "app/common/paths.hpp"
#include "app/common/percent_encoding.hpp"

namespace app {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One decoded path part; nothing when an escape is malformed or the part would name more than one file.
std::optional<std::string> decoded_part(std::string_view part) {
  std::string out;
  for (std::size_t i = 0; i < part.size(); ++i) {
    char c = part[i];
    if (c == '%') {
      // Both digits must lie inside the part: in "page_1%2" the sign is at index 6 of 8, and 6 + 2
      // reaches the end, so the escape is cut short.
      if (i + 2 >= part.size()) return std::nullopt;
      const int hi = hex_digit(part[i + 1]), lo = hex_digit(part[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Tested after decoding, so "%2F" and "%00" are refused just like the raw characters. A zero
    // byte would otherwise cut the name short at open.
    if (c == '/' || c == '\0') return std::nullopt;
    out += c;
  }
  return out;
}

// "page_<n>.jpg" with a decimal page number.
bool is_page_image_name(std::string_view name) {
  if (!name.starts_with("page_") || !name.ends_with(".jpg")) return false;
  // "page_" and ".jpg" take 5 + 4 = 9 characters and cannot overlap, so the length never goes
  // below zero; "page_1.jpg" has 10 and leaves one digit.
  const std::string_view digits = name.substr(5, name.size() - 9);
  return !digits.empty() && digits.size() <= 10 &&
         digits.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string page_image_url(const std::filesystem::path& image) {
  const std::filesystem::path revision = image.parent_path();
  return std::string(kPageImageScheme) + "://localhost/" + percent_encoded(revision.parent_path().filename().native()) +
         "/" + percent_encoded(revision.filename().native()) + "/" + percent_encoded(image.filename().native());
}

std::optional<std::string> read_page_image(std::string_view url_path) {
  std::vector<std::string> parts;
  if (!url_path.starts_with('/')) return std::nullopt;
  for (std::size_t start = 1;;) {
    const std::size_t end = url_path.find('/', start);
    auto part = decoded_part(url_path.substr(start, end == std::string_view::npos ? end : end - start));
    if (!part) return std::nullopt;
    parts.push_back(std::move(*part));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  if (parts.size() != 3 || !is_page_image_name(parts[2])) return std::nullopt;
  const std::optional<Uuid> book = Uuid::parse(parts[0]);
  // Parsing may accept other spellings of an id, such as capitals. Comparing with the canonical
  // text leaves one URL per book.
  if (!book || book->text() != parts[0]) return std::nullopt;
  PreviewArtifact preview;
  preview.preview_revision = parts[1];
  const auto folder = page_cache_dir(storage_root(), *book, preview);
  if (!folder) return std::nullopt;

  // Not blocking: a FIFO under an image's name would hold this worker, and the page's request, for good.
  const int fd = ::open((*folder / parts[2]).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::string> out;
  // Asked of the open descriptor, not the path, so the file checked is the very one read.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    // A file that shrank after fstat ends the loop early; this drops the unread zero bytes.
    bytes.resize(done);
    out = std::move(bytes);
  }
  ::close(fd);
  return out;
}

}  // namespace app
