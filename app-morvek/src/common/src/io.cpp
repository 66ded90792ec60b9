// Whole-file I/O through POSIX calls, so that every step can be flushed and every error keeps its errno.
#include "app/common/io.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>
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

// Writes the pieces of a file's content in order. The first is written at once; from the second on, each is
// copied (or its string taken over) and written on a helper thread while the producer makes the next ones, and the
// disk is asked to start on it right away (sync_file_range), so that making the text, copying it into the page
// cache and putting it on disk overlap instead of following each other, and the flush before the rename waits only
// for the last pieces. A few pieces may wait for the helper, which evens out the pace of the two sides. A file of
// one piece is written as before, without a thread. After a failed write no more is written; `failure()` is that
// write's errno once `finish()` has returned.
class PieceWriter {
 public:
  explicit PieceWriter(int fd) : fd_(fd) {}
  ~PieceWriter() { finish(); }
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  // A copy of the piece goes to the helper.
  void put(std::string_view piece) {
    if (written_here(piece)) return;
    std::string buffer;
    if (!wait_for_room(buffer)) return;
    buffer.assign(piece);
    queue(std::move(buffer));
  }

  // The piece's string goes to the helper, and the string of a piece written (or an empty one) takes its place.
  void take(std::string& piece) {
    if (written_here(piece)) return;
    std::string spare;
    if (!wait_for_room(spare)) return;
    std::swap(piece, spare);
    queue(std::move(spare));
  }

  // Waits for every piece handed over to be written.
  void finish() {
    if (!helper_.joinable()) return;
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    helper_.join();
  }

  int failure() const { return failure_; }

 private:
  static constexpr std::size_t kQueued = 4;

  // Deals with the piece on this thread while no helper runs: the first piece is written here, as is every piece
  // when no thread could be started, and none after a failed write; from the second piece on, the helper is
  // started and false given, the piece being the helper's.
  bool written_here(std::string_view piece) {
    if (helper_.joinable()) return false;
    if (failure_ != 0) return true;
    if (written_ == 0 || alone_) {
      write_piece(piece, false);
      return true;
    }
    try {
      helper_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      alone_ = true;  // no thread to be had: this piece and the rest are written here, one after the other
      write_piece(piece, false);
      return true;
    }
    return false;
  }

  // Waits until the helper has room for a piece; false after a failed write. `spare` gets the string of a piece
  // written, when there is one.
  bool wait_for_room(std::string& spare) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < kQueued || failure_ != 0; });
    if (failure_ != 0) return false;
    if (!spare_.empty()) {
      spare = std::move(spare_.back());
      spare_.pop_back();
    }
    return true;
  }

  void queue(std::string piece) {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back(std::move(piece));
    }
    changed_.notify_all();
  }

  void run() {
    // Writeback of the first piece, written before the helper started.
    ::sync_file_range(fd_, 0, static_cast<off_t>(written_), SYNC_FILE_RANGE_WRITE);
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return !queue_.empty() || ending_; });
      if (queue_.empty()) return;
      // The piece stays at the front of the queue while it is written; the producer only adds at the back.
      std::string& piece = queue_.front();
      lock.unlock();
      write_piece(piece, true);
      lock.lock();
      spare_.push_back(std::move(piece));
      queue_.pop_front();
      changed_.notify_all();
    }
  }

  // On the calling thread before the helper starts, then only on the helper.
  void write_piece(std::string_view piece, bool start_writeback) {
    if (failure_ != 0) return;
    if (!write_all(fd_, piece)) {
      const int failure = errno;
      std::lock_guard lock(mutex_);  // the producer looks at it while it waits
      failure_ = failure;
      return;
    }
    // Only a hint: where the file system cannot start writeback this way, the flush before the rename does it all.
    if (start_writeback && !piece.empty())
      ::sync_file_range(fd_, static_cast<off_t>(written_), static_cast<off_t>(piece.size()), SYNC_FILE_RANGE_WRITE);
    written_ += piece.size();
  }

  int fd_;
  std::thread helper_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> queue_;    // pieces for the helper, the one being written first
  std::vector<std::string> spare_;   // buffers of pieces written, for the next ones
  bool ending_ = false;              // no more pieces come
  bool alone_ = false;               // the helper could not be started
  int failure_ = 0;
  std::size_t written_ = 0;
};

// Keeps the file a rename is about to replace from being freed inside the rename. When the rename drops its last
// link, the old file's cached pages and its blocks are released then and there, which for a file of megabytes
// takes milliseconds; held open, it is released when the descriptor closes, which a short-lived thread of its own
// then does. It is held until the folder has been flushed as well: freeing the blocks of a large file goes into
// the file system's journal, and a folder flush that meets it waits for it. Small files, and files with other
// links, are left to the rename.
class ReplacedFile {
 public:
  explicit ReplacedFile(const std::filesystem::path& target)
      : fd_(::open(target.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC)) {
    struct stat st {};
    if (fd_ >= 0 && (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size < kLarge)) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~ReplacedFile() {
    if (fd_ < 0) return;
    try {
      std::thread([fd = fd_] { ::close(fd); }).detach();
    } catch (const std::system_error&) {
      ::close(fd_);  // no thread to be had: released here, as the rename would have
    }
  }
  ReplacedFile(const ReplacedFile&) = delete;
  ReplacedFile& operator=(const ReplacedFile&) = delete;

 private:
  static constexpr off_t kLarge = off_t{1} << 20;
  int fd_;
};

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
  PieceWriter writer(fd.fd);
  auto produced = produce(ByteSink([&](std::string_view piece) { writer.put(piece); },
                                    [&](std::string& piece) { writer.take(piece); }));
  writer.finish();
  if (!produced) {
    ::unlink(temp.c_str());
    return std::unexpected(std::move(produced.error()));
  }
  if (writer.failure() != 0) {
    errno = writer.failure();
    return fail("cannot write");
  }
  // The data must be on disk before the rename makes it visible under the final name.
  if (::fsync(fd.fd) != 0) return fail("cannot flush");
  if (::close(fd.release()) != 0) return fail("cannot close");
  const ReplacedFile replaced(target);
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
