#pragma once
// The generation daemon process: finding it, starting it with piped standard streams (GIO GSubprocess), the
// standard-error drain with its tail, the ready handshake, and the request and event lines on its pipes. All
// pipe work is asynchronous on the GLib default main context; the tasks resume on the UI loop.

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

// Where the daemon is looked for and how it is started. The defaults are the running program's own folder, the
// process's working folder and standard error; tests inject their own.
struct DaemonLaunch {
  std::optional<std::filesystem::path> program_dir;  // nullopt: the folder of /proc/self/exe
  std::optional<std::filesystem::path> working_dir;  // nullopt: the process's working folder
  ConsoleSink console = write_to_stderr;             // receives the "[daemon stderr] " copies
};

inline constexpr std::string_view kDaemonProgram = "pipeline-daemon";
inline constexpr std::size_t kStderrTailLines = 30;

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

// The running daemon as the supervisor keeps it. Move-only. Destroying it closes the child's standard input and
// output, so a daemon that reads its input to the end exits; GLib reaps the child when it does, so no zombie is
// left. The process is never killed.
class DaemonHandle {
 public:
  DaemonHandle() = default;
  DaemonHandle(GSubprocess* process, GOutputStream* in, GDataInputStream* out);  // takes the references
  DaemonHandle(DaemonHandle&& o) noexcept;
  DaemonHandle& operator=(DaemonHandle&& o) noexcept;
  ~DaemonHandle();

  explicit operator bool() const { return process_ != nullptr; }
  // The child's process id as text ("" when it has none).
  std::string pid() const;

  // Writes `bytes` whole, then flushes. Gives the I/O error's text on failure (part may have been written).
  ui::Task<std::expected<void, std::string>> write(std::string bytes);

  // The next line of standard output without its "\n" (and a "\r" before it), nothing at the end of output, or the
  // read error's text (a line that is not UTF-8 is one).
  ui::Task<std::expected<std::optional<std::string>, std::string>> read_line();

 private:
  void close();
  GSubprocess* process_ = nullptr;
  GOutputStream* in_ = nullptr;
  GDataInputStream* out_ = nullptr;
};

// Starts the daemon: the program find_daemon_executable gives, with no arguments and the inherited environment;
// else `interpreter_path` with "-m pipeline.daemon", PYTHONIOENCODING=utf-8, PYTHONUTF8=1 and, when the folder
// "python/pipeline" exists under the working folder, that folder first in PYTHONPATH. Starts the stderr drain,
// then reads standard output until the ready line and agrees the version. The error is the text the supervisor
// shows after "Failed to start daemon: ".
ui::Task<std::expected<DaemonHandle, std::string>> spawn_daemon(std::string interpreter_path, DaemonLaunch launch);

// Copies every line of `stream` to `console` as "[daemon stderr] {line}" and into `tail` (the last 30 lines),
// until end of stream or a read error. Bytes that are not UTF-8 are replaced, never a reason to stop, so the
// child never blocks on a full pipe. Runs by itself on the GLib loop; takes a reference to `stream`.
void start_stderr_drain(GDataInputStream* stream, std::shared_ptr<StderrTail> tail, ConsoleSink console);

// Writes the request's line (request_line) to the daemon's standard input and flushes.
ui::Task<std::expected<void, std::string>> send_daemon_request(DaemonHandle& daemon, const DaemonRequest& request);

}  // namespace app
