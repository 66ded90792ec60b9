#pragma once
// The generation daemon process: finding it, starting it with piped standard streams (GIO GSubprocess), the
// standard-error drain with its tail, the ready handshake, and the request and event lines on its pipes. All
// pipe work is asynchronous on the GLib default main context; the tasks resume on the UI loop.

#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app/ipc/protocol.hpp"
#include "ui/task.hpp"

typedef struct _GSubprocess GSubprocess;
typedef struct _GOutputStream GOutputStream;
typedef struct _GDataInputStream GDataInputStream;

namespace app {

// One diagnostic line (without its line break), written to standard error unless a test captures it.
using ConsoleSink = std::function<void(std::string_view line)>;
// Writes the line and a line break to standard error.
void write_to_stderr(std::string_view line);

// How a dropped daemon is stopped: its input is closed at once; a daemon still running after `grace` gets SIGTERM,
// and one still running `kill_grace` after that gets SIGKILL. Each signal goes to the daemon's process group, which
// the daemon leads, so the workers it started end with it. The waits run on the GLib loop; nothing blocks.
struct DaemonStopTimes {
  std::chrono::milliseconds grace = std::chrono::seconds(2);
  std::chrono::milliseconds kill_grace = std::chrono::seconds(2);
};

// Ends, before it returns, every dropped daemon that is still on its way out: for the program's exit, once the
// loop that would run their stop timers has returned. Each (its input already closed) gets SIGTERM at once, and
// SIGKILL when it is still running `grace` later; each is reaped before this returns, also when the loop never
// runs again. Call it on the UI thread after the last handle is gone.
void finish_daemon_stops(std::chrono::milliseconds grace = std::chrono::seconds(1));

// How long the exit waits for a daemon to be reaped after SIGKILL.
inline constexpr std::chrono::milliseconds kKilledExitWait = std::chrono::seconds(5);

// The longest line (without its "\n") read from the daemon's standard output: a lesson with all its steps fits
// many times over; a longer line is a read error, so that a line without an end cannot take all memory.
inline constexpr std::size_t kDaemonLineBytes = std::size_t{64} << 20;

// Where the daemon is looked for and how it is started. The defaults are the running program's own folder, the
// process's working folder and standard error; tests inject their own.
struct DaemonLaunch {
  std::optional<std::filesystem::path> program_dir;  // nullopt: the folder of /proc/self/exe
  std::optional<std::filesystem::path> working_dir;  // nullopt: the process's working folder
  ConsoleSink console = write_to_stderr;             // receives the "[daemon stderr] " copies
  std::chrono::milliseconds ready_timeout = std::chrono::minutes(1);  // from the start to the ready line
  DaemonStopTimes stop{};
  std::size_t max_line_bytes = kDaemonLineBytes;
};

// A duration as the time-limit messages show it: "10 min", "60 s" or "300 ms".
std::string duration_text(std::chrono::milliseconds d);
// A size as the line-limit messages show it: "64 MiB", "16 KiB" or "100 bytes".
std::string byte_size_text(std::size_t bytes);

inline constexpr std::string_view kDaemonProgram = "pipeline-daemon";
inline constexpr std::size_t kStderrTailLines = 30;
// A standard-error line longer than this is cut there and ends in "…"; the rest of it up to its "\n" is dropped.
inline constexpr std::size_t kStderrLineBytes = 8 * 1024;

// "pipeline-daemon" in the program folder, else in its "pipeline-daemon" subfolder; the first that is a regular
// file (links followed). Nothing when neither is, or when the folder cannot be had.
std::optional<std::filesystem::path> find_daemon_executable(const DaemonLaunch& launch = {});

// The last lines of the daemon's standard error, shared by the drain (which appends) and the handshake (which
// reads it when the daemon ends before it is ready).
struct StderrTail {
  std::mutex mutex;
  std::deque<std::string> lines;

  void push(std::string line);
  // The lines joined with "\n".
  std::string joined();
};

// A failed read or write on a daemon pipe: the I/O error's text, or the time limit that passed first.
struct PipeError {
  std::string text;
  bool timed_out = false;
  bool operator==(const PipeError&) const = default;
};

// The running daemon as the supervisor keeps it. Move-only. Destroying it closes the child's standard input and
// output, so a daemon that reads its input to the end exits; one that is still running after the stop times gets
// SIGTERM, then SIGKILL, and is reaped, all without blocking the loop (the daemon may go on after its handle).
class DaemonHandle {
 public:
  DaemonHandle() = default;
  // Takes the references.
  DaemonHandle(GSubprocess* process, GOutputStream* in, GDataInputStream* out, DaemonStopTimes stop = {},
               std::size_t max_line_bytes = kDaemonLineBytes);
  DaemonHandle(DaemonHandle&& o) noexcept;
  DaemonHandle& operator=(DaemonHandle&& o) noexcept;
  ~DaemonHandle();

  explicit operator bool() const { return process_ != nullptr; }
  // The child's process id as text ("" when it has none).
  std::string pid() const;

  // Writes `bytes` whole, then flushes. Fails with the I/O error's text (part may have been written), or timed out
  // when `limit` passes first (the write is then cancelled).
  ui::Task<std::expected<void, PipeError>> write(std::string bytes,
                                                 std::optional<std::chrono::milliseconds> limit = std::nullopt);

  // The next line of standard output without its "\n" (and a "\r" before it), nothing at the end of output, or the
  // read error's text (a line that is not UTF-8 is one; so is one longer than the handle's line limit, "daemon sent
  // a line longer than {}", which is not read further); timed out when no line came within `limit`.
  ui::Task<std::expected<std::optional<std::string>, PipeError>> read_line(
      std::optional<std::chrono::milliseconds> limit = std::nullopt);

  // The line read_line would give next, looked at where it lies in the read buffer, when all of it is there
  // already; nothing when it is not (read_line then waits for it). A line that is not UTF-8 gives read_line's
  // error. The view stays valid until the next call on the handle; drop_peeked_line() consumes the line (also one
  // that is not UTF-8). A burst of lines is taken this way with no copy, allocation or task per line. The lines
  // dropped leave the stream when peek_line next gives nothing or read_line is called.
  std::optional<std::expected<std::string_view, PipeError>> peek_line();
  void drop_peeked_line();

 private:
  void close();
  void skip_dropped();
  GSubprocess* process_ = nullptr;
  GOutputStream* in_ = nullptr;
  GDataInputStream* out_ = nullptr;
  // The read buffer as peek_line found it, the bytes of the lines dropped from its start, and the bytes of the
  // line peek_line gave last, its "\n" included.
  const char* batch_ = nullptr;
  std::size_t batch_size_ = 0;
  std::size_t dropped_ = 0;
  std::size_t peeked_ = 0;
  DaemonStopTimes stop_;
  std::size_t max_line_ = 0;
};

// Starts the daemon: the program find_daemon_executable gives, with no arguments and the inherited environment;
// else `interpreter_path` with "-m pipeline.daemon", PYTHONIOENCODING=utf-8, PYTHONUTF8=1 and, when the folder
// "python/pipeline" exists under the working folder, that folder first in PYTHONPATH. Starts the stderr drain,
// then reads standard output until the ready line and agrees the version. The error is the text the supervisor
// shows after "Failed to start daemon: "; a daemon without a ready line within launch.ready_timeout fails with
// "daemon sent no ready line within {}" and is stopped.
ui::Task<std::expected<DaemonHandle, std::string>> spawn_daemon(std::string interpreter_path, DaemonLaunch launch);

// Copies every line of `stream` to `console` as "[daemon stderr] {line}" and into `tail` (the last 30 lines),
// until end of stream or a read error. Bytes that are not UTF-8 are replaced, never a reason to stop, so the
// child never blocks on a full pipe; a line longer than kStderrLineBytes is cut, so that one without an end takes
// no more memory than that. Runs by itself on the GLib loop; takes a reference to `stream`.
void start_stderr_drain(GDataInputStream* stream, std::shared_ptr<StderrTail> tail, ConsoleSink console);

// Writes the request's line (request_line) to the daemon's standard input and flushes. Fails with the I/O error's
// text, or with "daemon did not take the request within {}" when `limit` passes first.
ui::Task<std::expected<void, std::string>> send_daemon_request(
    DaemonHandle& daemon, const DaemonRequest& request, std::optional<std::chrono::milliseconds> limit = std::nullopt);

}  // namespace app
