// Whole-file I/O through POSIX calls, so that every step can be flushed and every error keeps its errno.
#include "app/common/io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <vector>

#include <fmt/format.h>

#include "storage/log.hpp"

namespace app {

namespace {

// Closes a descriptor on every path out of a function.
struct Fd {
  int fd = -1;
  explicit Fd(int f) : fd(f) {}
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

constexpr std::string_view kTempPrefix = ".tmp";
constexpr std::size_t kTempRandomChars = 6;
constexpr std::string_view kLogTarget = "app_morvek::common::io";

std::string temp_name() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char raw[kTempRandomChars];
  random_bytes(raw, sizeof raw);
  std::string name(kTempPrefix);
  // 62 letters and digits; the slight bias of the modulo does not matter for a collision-avoiding name.
  for (unsigned char b : raw) name += kAlphabet[b % 62];
  return name;
}

// The folders whose flush a FolderFlushBatch of this thread has taken over.
struct PendingFlushes {
  bool active = false;
  std::vector<std::string> folders;
};
thread_local PendingFlushes g_pending;

std::expected<void, IoError> flush_folder(const std::filesystem::path& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.fd < 0 || ::fsync(dir.fd) != 0)
    return std::unexpected(io_error(errno, fmt::format("cannot flush folder {}", folder.string())));
  return {};
}

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

IoError io_error(int err, std::string_view what) {
  return IoError{std::error_code(err, std::generic_category()), fmt::format("{}: {}", what, std::strerror(err))};
}

namespace {

// Reads `fd` to its end, or to one byte past `limit`: a longer content fails with EFBIG. The string is sized for
// the whole file at the start (a file that grows meanwhile is read to its end all the same), so that a large
// record is neither copied twice nor moved as the string grows.
std::expected<std::string, IoError> read_to_end(int fd, const std::filesystem::path& path,
                                                std::optional<std::size_t> limit) {
  struct stat st {};
  std::size_t chunk = 65536;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
    chunk = std::max(chunk, static_cast<std::size_t>(st.st_size) + 1);
  if (limit) chunk = std::min(chunk, *limit + 1);
  std::string out;
  int failure = 0;
  bool at_end = false;
  while (!at_end && !failure) {
    const std::size_t have = out.size();
    const std::size_t room = limit ? std::min(chunk, *limit + 1 - have) : chunk;
    out.resize_and_overwrite(have + room, [&](char* buf, std::size_t size) {
      std::size_t got = have;
      while (got < size) {
        const ssize_t n = ::read(fd, buf + got, size - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failure = errno;
        if (n <= 0) {
          at_end = true;
          break;
        }
        got += static_cast<std::size_t>(n);
      }
      return got;
    });
    if (limit && out.size() > *limit) failure = EFBIG;
  }
  if (failure) return std::unexpected(io_error(failure, fmt::format("cannot read {}", path.string())));
  return out;
}

}  // namespace

std::expected<std::string, IoError> read_file(const std::filesystem::path& path) {
  // Opened without blocking: a FIFO in a record's place would otherwise hold the open until some writer came,
  // and a device would be read for ever. Only a regular file (a link is followed to one) is read; on it the flag
  // changes nothing.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.fd < 0) return std::unexpected(io_error(errno, fmt::format("cannot open {}", path.string())));
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) return std::unexpected(io_error(errno, fmt::format("cannot open {}", path.string())));
  if (!S_ISREG(st.st_mode)) {
    return std::unexpected(IoError{std::make_error_code(std::errc::invalid_argument),
                                   fmt::format("cannot open {}: not a regular file", path.string())});
  }
  return read_to_end(fd.fd, path, std::nullopt);
}

std::expected<std::string, IoError> read_regular_file(const std::filesystem::path& path, std::size_t max_bytes) {
  // Opening without blocking: a FIFO with no writer would otherwise hold the thread here for good.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.fd < 0) return std::unexpected(io_error(errno, fmt::format("cannot open {}", path.string())));
  struct stat st {};
  if (::fstat(fd.fd, &st) != 0) return std::unexpected(io_error(errno, fmt::format("cannot read {}", path.string())));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(IoError{std::make_error_code(std::errc::invalid_argument),
                                   fmt::format("cannot read {}: not a regular file", path.string())});
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > max_bytes)
    return std::unexpected(io_error(EFBIG, fmt::format("cannot read {}", path.string())));
  return read_to_end(fd.fd, path, max_bytes);
}

std::expected<void, IoError> write_file_atomic(const std::filesystem::path& target, std::string_view bytes,
                                               const AtomicWriteOptions& options) {
  return write_file_atomic(
      target,
      [&](const ByteSink& write) -> std::expected<void, IoError> {
        write(bytes);
        return {};
      },
      options);
}

std::expected<void, IoError> write_file_atomic(
    const std::filesystem::path& target, const std::function<std::expected<void, IoError>(const ByteSink&)>& produce,
    const AtomicWriteOptions& options) {
  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  if (options.create_parents) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return std::unexpected(io_error(ec.value(), fmt::format("cannot create folder {}", folder.string())));
  }

  std::filesystem::path temp;
  int raw_fd = -1;
  for (int tries = 0; tries < 16 && raw_fd < 0; ++tries) {
    temp = folder / temp_name();
    raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode);
    if (raw_fd < 0 && errno != EEXIST) break;
  }
  if (raw_fd < 0)
    return std::unexpected(
        io_error(errno, fmt::format("cannot create a temporary file in {}", folder.string())));
  Fd fd(raw_fd);

  auto fail = [&](std::string_view step) {
    IoError e = io_error(errno, fmt::format("{} {}", step, target.string()));
    ::unlink(temp.c_str());
    return std::unexpected(std::move(e));
  };
  int write_failure = 0;
  auto produced = produce([&](std::string_view piece) {
    if (write_failure == 0 && !write_all(fd.fd, piece)) write_failure = errno;
  });
  if (!produced) {
    ::unlink(temp.c_str());
    return std::unexpected(std::move(produced.error()));
  }
  if (write_failure != 0) {
    errno = write_failure;
    return fail("cannot write");
  }
  // The data must be on disk before the rename makes it visible under the final name.
  if (::fsync(fd.fd) != 0) return fail("cannot flush");
  if (::close(fd.release()) != 0) return fail("cannot close");
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail("cannot replace");

  // Flushing the folder makes the rename itself survive a crash.
  if (g_pending.active) {
    auto& folders = g_pending.folders;
    if (std::find(folders.begin(), folders.end(), folder.native()) == folders.end()) folders.push_back(folder.native());
    return {};
  }
  return flush_folder(folder);
}

FolderFlushBatch::FolderFlushBatch() : outer_(!g_pending.active) { g_pending.active = true; }

FolderFlushBatch::~FolderFlushBatch() {
  if (!outer_) return;
  g_pending.active = false;
  for (const std::string& folder : g_pending.folders) {
    if (auto flushed = flush_folder(folder); !flushed) storage::log::error(kLogTarget, "{}", flushed.error().text());
  }
  g_pending.folders.clear();
}

bool is_atomic_temp_name(std::string_view name) {
  if (name.size() != kTempPrefix.size() + kTempRandomChars || !name.starts_with(kTempPrefix)) return false;
  for (char c : name.substr(kTempPrefix.size()))
    if (!is_ascii_alnum(c)) return false;
  return true;
}

std::size_t remove_stale_files(const std::filesystem::path& folder,
                               const std::function<bool(std::string_view)>& is_temp, std::chrono::seconds min_age,
                               std::string_view left_by) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return 0;
  const auto now = std::chrono::system_clock::now();
  std::size_t removed = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (!is_temp(name)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    const auto changed = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
    if (now - changed <= min_age) continue;
    if (::unlinkat(::dirfd(dir), entry->d_name, 0) != 0) continue;
    ++removed;
    storage::log::warn(kLogTarget, "removed {}, left behind by {}", (folder / std::string(name)).string(), left_by);
  }
  ::closedir(dir);
  return removed;
}

std::size_t remove_stale_temp_files(const std::filesystem::path& folder, std::chrono::seconds min_age) {
  return remove_stale_files(folder, is_atomic_temp_name, min_age, "an interrupted save");
}

void remove_stale_temp_files_once(const std::filesystem::path& folder) {
  static std::mutex mutex;
  static std::set<std::string> swept;
  {
    std::lock_guard lock(mutex);
    if (!swept.insert(folder.lexically_normal().string()).second) return;
  }
  remove_stale_temp_files(folder);
}

std::optional<std::filesystem::path> program_dir() {
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

void random_bytes(void* out, std::size_t size) {
  if (RAND_bytes(static_cast<unsigned char*>(out), static_cast<int>(size)) != 1)
    throw std::runtime_error("the random source failed");
}

}  // namespace app
