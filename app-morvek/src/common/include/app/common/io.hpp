#pragma once
// Whole-file reading and the atomic whole-file write that every record file goes through.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace app {

// A failed file-system step: the operating system's code and a one-line text naming the step and the path.
struct IoError {
  std::error_code code;
  std::string message;

  const std::string& text() const { return message; }
  bool operator==(const IoError&) const = default;
};

// An IoError from `errno`-style code `err`, with the text "{what}: {system message}".
IoError io_error(int err, std::string_view what);

// Reads a whole regular file (links followed). Anything else there, such as a FIFO, a device or a folder, is
// refused at once with "cannot open {path}: not a regular file" (errc::invalid_argument), never waited on.
[[nodiscard]] std::expected<std::string, IoError> read_file(const std::filesystem::path& path);

// Reads a whole file that is a regular file of at most `max_bytes` bytes, for files that come from outside: the
// open never blocks (a FIFO), a pipe, device or socket is refused ("not a regular file"), and a file larger than
// the cap, or one that grows past it while it is read, fails with EFBIG. Links are followed: callers that must not
// leave a folder check the target first.
[[nodiscard]] std::expected<std::string, IoError> read_regular_file(const std::filesystem::path& path,
                                                                    std::size_t max_bytes);

struct AtomicWriteOptions {
  bool create_parents = false;  // create the target folder and its missing parents first
  mode_t mode = 0644;           // permissions of a new file (the umask applies)
};

// Writes `bytes` as the whole new content of `target`: into a new file ".tmp" + six random letters and digits in
// the target folder (created exclusively), flushed to disk, then renamed over the target, after which the folder
// is flushed too. On failure the temporary file is removed and the target is left as it was; a reader sees either
// the old or the complete new file, also after a crash.
[[nodiscard]] std::expected<void, IoError> write_file_atomic(const std::filesystem::path& target,
                                                             std::string_view bytes,
                                                             const AtomicWriteOptions& options = {});

// Takes the pieces of a file's content, in order: `write(bytes)` copies them as needed, so they need only stay
// valid for the call; `write.take(piece)` takes the string itself and leaves another one in its place (of no
// particular content) for the caller to write the next piece into, so that nothing is copied.
class ByteSink {
 public:
  ByteSink(std::function<void(std::string_view)> put, std::function<void(std::string&)> take)
      : put_(std::move(put)), take_(std::move(take)) {}
  void operator()(std::string_view bytes) const { put_(bytes); }
  void take(std::string& piece) const { take_(piece); }

 private:
  std::function<void(std::string_view)> put_;
  std::function<void(std::string&)> take_;
};
// The same with the content handed over piece by piece: `produce` is called once, with the temporary file open,
// and gives every piece to the sink, so that a large file is written from a small buffer instead of one of its
// whole size. From the second piece on, a helper thread writes each piece while `produce` makes the next. After a
// failed write the sink takes no more; the error is that write's. When `produce` fails, its error is returned and
// the target is left as it was.
[[nodiscard]] std::expected<void, IoError> write_file_atomic(
    const std::filesystem::path& target, const std::function<std::expected<void, IoError>(const ByteSink&)>& produce,
    const AtomicWriteOptions& options = {});

// While alive, write_file_atomic on this thread leaves the flush of the target's folder (the step that makes the
// rename itself last through a crash) to the end of the batch, which flushes each such folder once. For one
// step that writes several record files into the same folders; what a reader sees is unchanged (old or new
// file, whole). Batches do not nest: an inner one defers to the outer one. A folder that cannot be flushed at
// the end is logged.
class FolderFlushBatch {
 public:
  FolderFlushBatch();
  ~FolderFlushBatch();
  FolderFlushBatch(const FolderFlushBatch&) = delete;
  FolderFlushBatch& operator=(const FolderFlushBatch&) = delete;

 private:
  bool outer_;
};

// Whether `name` is a temporary file name of write_file_atomic: ".tmp" and six ASCII letters or digits.
bool is_atomic_temp_name(std::string_view name);

// A temporary file that no write in progress can still own: older than this.
inline constexpr std::chrono::seconds kStaleTempAge{60};

// Removes, in `folder` only, the regular files of this user whose name is_atomic_temp_name and which were last
// changed more than `min_age` ago: what a write killed before its rename left behind. Links, folders and every
// other name are left alone; each removal is logged. Returns how many were removed.
std::size_t remove_stale_temp_files(const std::filesystem::path& folder, std::chrono::seconds min_age = kStaleTempAge);

// remove_stale_temp_files with another writer's rule for its temporary names: `is_temp` says which names are
// temporaries, and `left_by` ends the log line ("removed {path}, left behind by {left_by}").
std::size_t remove_stale_files(const std::filesystem::path& folder,
                               const std::function<bool(std::string_view)>& is_temp, std::chrono::seconds min_age,
                               std::string_view left_by);

// remove_stale_temp_files, the first time this process asks for `folder`; later calls for it do nothing. The
// record stores call it when they first write into (or list) a folder.
void remove_stale_temp_files_once(const std::filesystem::path& folder);

// The folder holding the running program (from /proc/self/exe), when it can be read.
std::optional<std::filesystem::path> program_dir();

// Fills `out` with cryptographically random bytes; throws only when the random source is broken.
void random_bytes(void* out, std::size_t size);

}  // namespace app
