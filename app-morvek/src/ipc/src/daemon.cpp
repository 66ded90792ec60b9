#include "app/ipc/daemon.hpp"

#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixoutputstream.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "app/common/io.hpp"
#include "engine/json.hpp"
#include "engine/utf8.hpp"

namespace app {

namespace fs = std::filesystem;

void write_to_stderr(std::string_view line) {
  std::string out(line);
  out += '\n';
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

std::string byte_size_text(std::size_t bytes) {
  if (bytes > 0 && bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes > 0 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

std::string duration_text(std::chrono::milliseconds d) {
  const auto ms = d.count();
  if (ms > 0 && ms % 60'000 == 0) return std::to_string(ms / 60'000) + " min";
  if (ms > 0 && ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
  return std::to_string(ms) + " ms";
}

std::optional<fs::path> find_daemon_executable(const DaemonLaunch& launch) {
  std::optional<fs::path> dir = launch.program_dir ? launch.program_dir : program_dir();
  if (!dir || dir->empty()) return std::nullopt;
  for (const fs::path& candidate : {*dir / kDaemonProgram, *dir / kDaemonProgram / kDaemonProgram}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

// ---- Stderr tail and drain ---------------------------------------------------------------------------------------

void StderrTail::push(std::string line) {
  std::lock_guard lock(mutex);
  while (lines.size() >= kStderrTailLines) lines.pop_front();
  lines.push_back(std::move(line));
}

std::string StderrTail::joined() {
  std::lock_guard lock(mutex);
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

namespace {

// A line as read from a data stream: "\r" before the "\n" dropped.
std::string take_line(char* raw, gsize length) {
  std::string line(raw, length);
  g_free(raw);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

struct Drain {
  GDataInputStream* stream;
  std::shared_ptr<StderrTail> tail;
  ConsoleSink console;
  bool skipping = false;  // in the rest of a line that was cut
};

// One line of standard error to the console and the tail; a cut line loses a character split at the cut and ends
// in "…".
void drain_emit(Drain* d, std::string bytes, bool cut) {
  if (cut) {
    std::size_t end = bytes.size();
    std::size_t lead = end;
    while (lead > 0 && (static_cast<unsigned char>(bytes[lead - 1]) & 0xC0) == 0x80) --lead;
    if (lead > 0) {
      const auto b = static_cast<unsigned char>(bytes[lead - 1]);
      const std::size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      if (end - (lead - 1) < need) bytes.resize(lead - 1);
    }
  } else if (!bytes.empty() && bytes.back() == '\r') {
    bytes.pop_back();
  }
  char* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string line(valid);
  g_free(valid);
  if (cut) line += "…";
  try {
    d->console("[daemon stderr] " + line);
  } catch (...) {
    // A failing sink must not end the drain: the child would block on a full pipe.
  }
  d->tail->push(std::move(line));
}

void drain_next(Drain* d);

void drain_end(Drain* d) {
  g_object_unref(d->stream);
  delete d;
}

// Takes every line that lies whole in the buffer, and the first kStderrLineBytes of a line that fills it; the
// buffer holds one byte more, so that a line of just that length is not cut. At the end of the stream the bytes
// left are the last line.
void drain_fill_cb(GObject* source, GAsyncResult* result, gpointer data) {
  auto* d = static_cast<Drain*>(data);
  GError* error = nullptr;
  const gssize filled = g_buffered_input_stream_fill_finish(G_BUFFERED_INPUT_STREAM(source), result, &error);
  if (filled < 0) {
    g_error_free(error);
    return drain_end(d);
  }
  GInputStream* in = G_INPUT_STREAM(d->stream);
  for (;;) {
    gsize available = 0;
    const auto* buffer =
        static_cast<const char*>(g_buffered_input_stream_peek_buffer(G_BUFFERED_INPUT_STREAM(d->stream), &available));
    const auto* newline = available > 0 ? static_cast<const char*>(std::memchr(buffer, '\n', available)) : nullptr;
    if (newline) {
      const auto length = static_cast<std::size_t>(newline - buffer);
      std::string bytes = d->skipping ? std::string() : std::string(buffer, length);
      g_input_stream_skip(in, length + 1, nullptr, nullptr);
      if (!d->skipping) drain_emit(d, std::move(bytes), false);
      d->skipping = false;
      continue;
    }
    if (d->skipping) {
      g_input_stream_skip(in, available, nullptr, nullptr);
      if (filled == 0) return drain_end(d);
      break;
    }
    if (available > kStderrLineBytes) {
      std::string bytes(buffer, kStderrLineBytes);
      g_input_stream_skip(in, kStderrLineBytes, nullptr, nullptr);
      drain_emit(d, std::move(bytes), true);
      d->skipping = true;
      continue;
    }
    if (filled == 0) {
      if (available > 0) drain_emit(d, std::string(buffer, available), false);
      return drain_end(d);
    }
    break;
  }
  drain_next(d);
}

void drain_next(Drain* d) {
  g_buffered_input_stream_fill_async(G_BUFFERED_INPUT_STREAM(d->stream), -1, G_PRIORITY_DEFAULT, nullptr,
                                     drain_fill_cb, d);
}

std::string gerror_text(GError* error) {
  std::string text = error ? error->message : "unknown error";
  if (error) g_error_free(error);
  return text;
}

GDataInputStream* line_reader(GInputStream* pipe) {
  GDataInputStream* s = g_data_input_stream_new(pipe);
  g_buffered_input_stream_set_buffer_size(G_BUFFERED_INPUT_STREAM(s), 8 * 1024);
  g_data_input_stream_set_newline_type(s, G_DATA_STREAM_NEWLINE_TYPE_LF);
  return s;
}

}  // namespace

void start_stderr_drain(GDataInputStream* stream, std::shared_ptr<StderrTail> tail, ConsoleSink console) {
  g_object_ref(stream);
  g_buffered_input_stream_set_buffer_size(G_BUFFERED_INPUT_STREAM(stream), kStderrLineBytes + 1);
  drain_next(new Drain{stream, std::move(tail), std::move(console)});
}

// ---- Stopping a dropped daemon ---------------------------------------------------------------------------------

namespace {

// One dropped daemon on its way out: the wait for its exit, and the timer of the next step (SIGTERM, then
// SIGKILL). Deleted when the child has exited and been reaped; until then it is listed in live_reapers(), so
// that the program's exit can finish what the loop no longer will.
struct Reaper {
  GSubprocess* process;
  DaemonStopTimes stop;
  pid_t group = 0;  // the daemon's process group (its own pid), which its workers share
  GSource* timer = nullptr;
  bool terminated = false;
};

// Signals the daemon and every process it started: they share the process group the daemon leads (see
// spawn_daemon), so that a worker of the daemon does not go on without it. The group lives as long as the daemon
// or one of its workers does, and a reaper goes once its daemon has been reaped.
void signal_daemon(Reaper* r, int signal) {
  if (r->group > 0 && ::kill(-r->group, signal) == 0) return;
  // No such group (the daemon could not make its own): the daemon alone.
  if (signal == SIGKILL) g_subprocess_force_exit(r->process);
  else g_subprocess_send_signal(r->process, signal);
}

// The UI thread's reapers; only that thread drops handles.
std::set<Reaper*>& live_reapers() {
  static std::set<Reaper*> reapers;
  return reapers;
}

gboolean reaper_step_cb(gpointer data);

void reaper_arm(Reaper* r, std::chrono::milliseconds delay) {
  r->timer = g_timeout_source_new(static_cast<guint>(delay.count()));
  g_source_set_callback(r->timer, reaper_step_cb, r, nullptr);
  g_source_attach(r->timer, g_main_context_get_thread_default());
}

void reaper_disarm(Reaper* r) {
  if (!r->timer) return;
  g_source_destroy(r->timer);
  g_source_unref(r->timer);
  r->timer = nullptr;
}

void reaper_terminate(Reaper* r) {
  if (r->terminated) return;
  r->terminated = true;
  signal_daemon(r, SIGTERM);
}

gboolean reaper_step_cb(gpointer data) {
  auto* r = static_cast<Reaper*>(data);
  reaper_disarm(r);
  if (!r->terminated) {
    reaper_terminate(r);
    reaper_arm(r, r->stop.kill_grace);
  } else {
    signal_daemon(r, SIGKILL);
  }
  return G_SOURCE_REMOVE;
}

void reaper_exited_cb(GObject* source, GAsyncResult* result, gpointer data) {
  auto* r = static_cast<Reaper*>(data);
  g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
  reaper_disarm(r);
  live_reapers().erase(r);
  g_object_unref(r->process);
  delete r;
}

// Takes the reference to `process`. GLib's child watch reaps the child whenever it exits; the wait only learns
// of it, so that the timers stop.
void stop_daemon(GSubprocess* process, const DaemonStopTimes& stop) {
  const char* id = g_subprocess_get_identifier(process);
  if (!id) {  // exited and reaped already
    g_object_unref(process);
    return;
  }
  auto* r = new Reaper{process, stop, static_cast<pid_t>(std::atoi(id))};
  live_reapers().insert(r);
  g_subprocess_wait_async(process, nullptr, reaper_exited_cb, r);
  reaper_arm(r, stop.grace);
}

// Waits on a private main context, at most `limit`, until every process in `processes` has exited and been
// reaped; gives those still running. The child watch that reaps them runs on GLib's own worker thread, so this
// needs no other loop.
std::vector<GSubprocess*> wait_for_exits(const std::vector<GSubprocess*>& processes, std::chrono::milliseconds limit) {
  struct Wait {
    GSubprocess* process;
    bool finished = false;
    bool exited = false;
  };
  std::vector<Wait> waits;
  for (GSubprocess* p : processes) waits.push_back({p});
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  GCancellable* cancellable = g_cancellable_new();
  GSource* timer = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(limit.count(), 0)));
  g_source_set_callback(
      timer,
      [](gpointer c) {
        g_cancellable_cancel(static_cast<GCancellable*>(c));
        return G_SOURCE_REMOVE;
      },
      cancellable, nullptr);
  g_source_attach(timer, context);
  for (Wait& w : waits) {
    g_subprocess_wait_async(
        w.process, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
          auto* wait = static_cast<Wait*>(data);
          wait->exited = g_subprocess_wait_finish(G_SUBPROCESS(source), result, nullptr);
          wait->finished = true;
        },
        &w);
  }
  // A cancelled wait still calls back, so every Wait is finished with before it goes out of scope.
  auto all_finished = [&] { return std::all_of(waits.begin(), waits.end(), [](const Wait& w) { return w.finished; }); };
  while (!all_finished()) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  g_object_unref(cancellable);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  std::vector<GSubprocess*> running;
  for (const Wait& w : waits) {
    if (!w.exited) running.push_back(w.process);
  }
  return running;
}

// A time limit on one pipe operation: when it passes first, the operation is cancelled and reports timed out.
class OpLimit {
 public:
  explicit OpLimit(std::optional<std::chrono::milliseconds> limit) {
    if (!limit) return;
    cancellable_ = g_cancellable_new();
    timer_ = g_timeout_source_new(static_cast<guint>(std::max<std::int64_t>(limit->count(), 0)));
    g_source_set_callback(timer_, fire_cb, this, nullptr);
    g_source_attach(timer_, g_main_context_get_thread_default());
  }
  OpLimit(const OpLimit&) = delete;
  OpLimit& operator=(const OpLimit&) = delete;
  ~OpLimit() {
    if (timer_) {
      g_source_destroy(timer_);
      g_source_unref(timer_);
    }
    if (cancellable_) g_object_unref(cancellable_);
  }

  GCancellable* cancellable() const { return cancellable_; }
  // The error of a finished operation: timed out when the limit cancelled it.
  PipeError error(GError* error) const {
    const bool timed_out = fired_ && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return PipeError{std::move(text), timed_out};
  }

 private:
  static gboolean fire_cb(gpointer data) {
    auto* self = static_cast<OpLimit*>(data);
    self->fired_ = true;
    g_cancellable_cancel(self->cancellable_);
    return G_SOURCE_REMOVE;
  }
  GCancellable* cancellable_ = nullptr;
  GSource* timer_ = nullptr;
  bool fired_ = false;
};

}  // namespace

void finish_daemon_stops(std::chrono::milliseconds grace) {
  std::vector<GSubprocess*> stopping;
  std::vector<Reaper*> reapers(live_reapers().begin(), live_reapers().end());
  for (Reaper* r : reapers) {
    reaper_disarm(r);
    reaper_terminate(r);
    stopping.push_back(r->process);
  }
  if (stopping.empty()) return;
  std::vector<GSubprocess*> running = wait_for_exits(stopping, grace);
  if (running.empty()) return;
  // The reapers of these are still listed: nothing reaped them, and no loop ran their callbacks.
  for (Reaper* r : reapers) {
    if (std::find(running.begin(), running.end(), r->process) != running.end()) signal_daemon(r, SIGKILL);
  }
  // SIGKILL cannot be refused; the bound only keeps a child stuck in the kernel from holding the exit for good.
  wait_for_exits(running, kKilledExitWait);
}

// ---- Handle ------------------------------------------------------------------------------------------------------

DaemonHandle::DaemonHandle(GSubprocess* process, GOutputStream* in, GDataInputStream* out, DaemonStopTimes stop,
                           std::size_t max_line_bytes)
    : process_(process), in_(in), out_(out), stop_(stop), max_line_(max_line_bytes) {}

DaemonHandle::DaemonHandle(DaemonHandle&& o) noexcept
    : process_(std::exchange(o.process_, nullptr)),
      in_(std::exchange(o.in_, nullptr)),
      out_(std::exchange(o.out_, nullptr)),
      batch_(std::exchange(o.batch_, nullptr)),
      batch_size_(std::exchange(o.batch_size_, 0)),
      dropped_(std::exchange(o.dropped_, 0)),
      peeked_(std::exchange(o.peeked_, 0)),
      stop_(o.stop_),
      max_line_(o.max_line_) {}

DaemonHandle& DaemonHandle::operator=(DaemonHandle&& o) noexcept {
  if (this != &o) {
    close();
    process_ = std::exchange(o.process_, nullptr);
    in_ = std::exchange(o.in_, nullptr);
    out_ = std::exchange(o.out_, nullptr);
    batch_ = std::exchange(o.batch_, nullptr);
    batch_size_ = std::exchange(o.batch_size_, 0);
    dropped_ = std::exchange(o.dropped_, 0);
    peeked_ = std::exchange(o.peeked_, 0);
    stop_ = o.stop_;
    max_line_ = o.max_line_;
  }
  return *this;
}

DaemonHandle::~DaemonHandle() { close(); }

// GSubprocess keeps its own references to the pipes until the child has exited, so releasing ours would leave
// the child's standard input open; the streams are closed explicitly. Closing the input is the request to end;
// the stop timers take over from there.
void DaemonHandle::close() {
  if (in_) {
    g_output_stream_close(in_, nullptr, nullptr);
    g_object_unref(in_);
    in_ = nullptr;
  }
  if (out_) {
    g_input_stream_close(G_INPUT_STREAM(out_), nullptr, nullptr);
    g_object_unref(out_);
    out_ = nullptr;
    batch_ = nullptr;
    batch_size_ = dropped_ = peeked_ = 0;
  }
  if (process_) stop_daemon(std::exchange(process_, nullptr), stop_);
}

std::string DaemonHandle::pid() const {
  const char* id = process_ ? g_subprocess_get_identifier(process_) : nullptr;
  return id ? id : "";
}

namespace {

using WriteResult = std::expected<void, PipeError>;
using LineResult = std::expected<std::optional<std::string>, PipeError>;

struct WriteOp {
  std::string bytes;
  ui::Resolver<WriteResult> resolve;
  OpLimit limit;
};

void flush_cb(GObject* source, GAsyncResult* result, gpointer data) {
  auto* op = static_cast<WriteOp*>(data);
  GError* error = nullptr;
  if (g_output_stream_flush_finish(G_OUTPUT_STREAM(source), result, &error)) op->resolve(WriteResult{});
  else op->resolve(std::unexpected(op->limit.error(error)));
  delete op;
}

void write_cb(GObject* source, GAsyncResult* result, gpointer data) {
  auto* op = static_cast<WriteOp*>(data);
  GError* error = nullptr;
  if (!g_output_stream_write_all_finish(G_OUTPUT_STREAM(source), result, nullptr, &error)) {
    op->resolve(std::unexpected(op->limit.error(error)));
    delete op;
    return;
  }
  g_output_stream_flush_async(G_OUTPUT_STREAM(source), G_PRIORITY_DEFAULT, op->limit.cancellable(), flush_cb, op);
}

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

LineResult finish_line(char* raw, gsize length) {
  if (!raw) return LineResult{std::nullopt};
  std::string line = take_line(raw, length);
  if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr)) {
    return std::unexpected(PipeError{std::string(kNotUtf8)});
  }
  return LineResult{std::move(line)};
}

// g_utf8_validate's answer for `text`, for which a zero byte is no UTF-8: the shared check reads event lines (nearly
// all ASCII) many bytes at a time, where GLib looks at one byte at a time.
bool is_utf8(std::string_view text) {
  return std::memchr(text.data(), 0, text.size()) == nullptr && engine::utf8::is_valid(text);
}

constexpr std::size_t kReadBuffer = 8 * 1024;

// The next line when the read buffer holds all of it (or, at the end of output, what is left), read without
// waiting; nothing when more must be read first. A buffer that is full without a "\n" grows, up to one byte more
// than the longest line; a line that is longer is an error.
std::optional<LineResult> take_buffered_line(GDataInputStream* out, std::size_t max_line, bool at_end) {
  auto* buffered = G_BUFFERED_INPUT_STREAM(out);
  gsize available = 0;
  const void* bytes = g_buffered_input_stream_peek_buffer(buffered, &available);
  const bool whole = available > 0 && std::memchr(bytes, '\n', available);
  if (!whole && available > max_line) {
    return LineResult(std::unexpected(PipeError{"daemon sent a line longer than " + byte_size_text(max_line)}));
  }
  if (!whole && !at_end) {
    const gsize size = g_buffered_input_stream_get_buffer_size(buffered);
    if (available >= size) {
      g_buffered_input_stream_set_buffer_size(buffered, std::min<gsize>(size * 2, max_line + 1));
    }
    return std::nullopt;
  }
  gsize length = 0;
  GError* error = nullptr;
  char* raw = g_data_input_stream_read_line(out, &length, nullptr, &error);
  if (!raw && error) return LineResult(std::unexpected(PipeError{gerror_text(error)}));
  // A buffer grown for a long line goes back to its size once the lines after it fit.
  if (g_buffered_input_stream_get_buffer_size(buffered) > kReadBuffer &&
      g_buffered_input_stream_get_available(buffered) <= kReadBuffer) {
    g_buffered_input_stream_set_buffer_size(buffered, kReadBuffer);
  }
  return finish_line(raw, length);
}

struct ReadOp {
  GDataInputStream* out;
  std::size_t max_line;
  ui::Resolver<LineResult> resolve;
  OpLimit limit;
};

void read_fill(ReadOp* op);

void read_fill_cb(GObject* source, GAsyncResult* result, gpointer data) {
  auto* op = static_cast<ReadOp*>(data);
  GError* error = nullptr;
  const gssize filled = g_buffered_input_stream_fill_finish(G_BUFFERED_INPUT_STREAM(source), result, &error);
  std::optional<LineResult> line;
  if (filled < 0) line = LineResult(std::unexpected(op->limit.error(error)));
  else line = take_buffered_line(op->out, op->max_line, filled == 0);
  if (!line) return read_fill(op);
  op->resolve(std::move(*line));
  delete op;
}

void read_fill(ReadOp* op) {
  g_buffered_input_stream_fill_async(G_BUFFERED_INPUT_STREAM(op->out), -1, G_PRIORITY_DEFAULT,
                                     op->limit.cancellable(), read_fill_cb, op);
}

}  // namespace

ui::Task<std::expected<void, PipeError>> DaemonHandle::write(std::string bytes,
                                                            std::optional<std::chrono::milliseconds> limit) {
  if (!in_) co_return std::unexpected(PipeError{"daemon not running"});
  GOutputStream* in = G_OUTPUT_STREAM(g_object_ref(in_));
  auto op = ui::wait_for<WriteResult>([in, &bytes, limit](ui::Resolver<WriteResult> resolve) {
    auto* w = new WriteOp{std::move(bytes), resolve, OpLimit(limit)};
    g_output_stream_write_all_async(in, w->bytes.data(), w->bytes.size(), G_PRIORITY_DEFAULT, w->limit.cancellable(),
                                    write_cb, w);
  });
  auto result = co_await op;
  g_object_unref(in);
  co_return result;
}

ui::Task<std::expected<std::optional<std::string>, PipeError>> DaemonHandle::read_line(
    std::optional<std::chrono::milliseconds> limit) {
  if (!out_) co_return std::unexpected(PipeError{"daemon not running"});
  // Lines peek_line handed out and the caller dropped leave the stream first, so that none is read twice.
  skip_dropped();
  // A whole line already in the buffer is taken at once: a burst of events then costs no trip through the loop
  // per line, and the synchronous read cannot block.
  if (auto line = take_buffered_line(out_, max_line_, false)) co_return std::move(*line);
  GDataInputStream* out = G_DATA_INPUT_STREAM(g_object_ref(out_));
  auto op = ui::wait_for<LineResult>([out, limit, max_line = max_line_](ui::Resolver<LineResult> resolve) {
    read_fill(new ReadOp{out, max_line, resolve, OpLimit(limit)});
  });
  auto result = co_await op;
  g_object_unref(out);
  co_return result;
}

std::optional<std::expected<std::string_view, PipeError>> DaemonHandle::peek_line() {
  peeked_ = 0;
  if (!out_) return std::nullopt;
  // The lines of one buffer are taken one after another with the stream left as it is: nothing reads from it in
  // between, so the buffer stays where it was, and the lines dropped are skipped at once when it has no whole
  // line left. Asking GIO for the buffer and skipping each line through the stream would cost more than decoding
  // the line.
  if (dropped_ == 0) {
    gsize available = 0;
    batch_ = static_cast<const char*>(g_buffered_input_stream_peek_buffer(G_BUFFERED_INPUT_STREAM(out_), &available));
    batch_size_ = available;
  }
  const char* from = batch_ + dropped_;
  const std::size_t left = batch_size_ - dropped_;
  const auto* newline = left > 0 ? static_cast<const char*>(std::memchr(from, '\n', left)) : nullptr;
  if (!newline) {
    skip_dropped();
    return std::nullopt;
  }
  // As read_line takes it: up to the first "\n", and a "\r" before it dropped.
  peeked_ = static_cast<std::size_t>(newline - from) + 1;
  std::string_view line(from, peeked_ - 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!is_utf8(line)) return std::unexpected(PipeError{std::string(kNotUtf8)});
  return line;
}

void DaemonHandle::drop_peeked_line() {
  dropped_ += peeked_;
  peeked_ = 0;
}

void DaemonHandle::skip_dropped() {
  // The lines lie in the buffer, so skipping them only moves the buffer's read position.
  if (out_ && dropped_ > 0) g_input_stream_skip(G_INPUT_STREAM(out_), dropped_, nullptr, nullptr);
  dropped_ = 0;
  batch_ = nullptr;
  batch_size_ = 0;
}

// ---- Start and handshake -----------------------------------------------------------------------------------------

namespace {

// The launcher of the Python fallback: the three variables on top of the inherited environment.
void set_python_environment(GSubprocessLauncher* launcher, const fs::path& working_dir) {
  g_subprocess_launcher_setenv(launcher, "PYTHONIOENCODING", "utf-8", TRUE);
  g_subprocess_launcher_setenv(launcher, "PYTHONUTF8", "1", TRUE);
  std::error_code ec;
  const fs::path pipeline = working_dir / "python" / "pipeline";
  if (working_dir.empty() || !fs::is_directory(pipeline, ec)) return;
  std::string value = pipeline.string();
  const char* inherited = std::getenv("PYTHONPATH");
  if (inherited && *inherited && g_utf8_validate(inherited, -1, nullptr)) {
    value += G_SEARCHPATH_SEPARATOR_S;
    value += inherited;
  }
  g_subprocess_launcher_setenv(launcher, "PYTHONPATH", value.c_str(), TRUE);
}

// The versions a ready line offers: the texts of "schema_versions" when it is an array, else a text
// "schema_version", else none.
std::vector<std::string> offered_versions(const engine::json::Value& ready) {
  std::vector<std::string> offered;
  const engine::json::Value* list = ready.find("schema_versions");
  const engine::json::Value* single = ready.find("schema_version");
  if (list && list->is_array()) {
    for (const auto& v : *list->as_array()) {
      if (v.is_string()) offered.push_back(*v.as_string());
    }
  } else if (single && single->is_string()) {
    offered.push_back(*single->as_string());
  }
  return offered;
}

// In the daemon's process, before it runs: a process group of its own, so that stopping it reaches the workers it
// starts too. (A terminal's Ctrl+C then reaches this program alone; the daemon sees its input end.)
void daemon_child_setup(gpointer) { ::setpgid(0, 0); }

}  // namespace

ui::Task<std::expected<DaemonHandle, std::string>> spawn_daemon(std::string interpreter_path, DaemonLaunch launch) {
  // A write into the pipe of a daemon that has exited must come back as an error, not end this process.
  ::signal(SIGPIPE, SIG_IGN);

  std::optional<fs::path> working_dir = launch.working_dir;
  if (!working_dir) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (!ec) working_dir = cwd;
  }

  GSubprocessLauncher* launcher = g_subprocess_launcher_new(static_cast<GSubprocessFlags>(
      G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_PIPE));
  if (launch.working_dir) g_subprocess_launcher_set_cwd(launcher, launch.working_dir->c_str());
  g_subprocess_launcher_set_child_setup(launcher, daemon_child_setup, nullptr, nullptr);
  std::vector<std::string> argv;
  if (auto program = find_daemon_executable(launch)) {
    argv = {program->string()};
  } else {
    argv = {interpreter_path, "-m", "pipeline.daemon"};
    set_python_environment(launcher, working_dir.value_or(fs::path()));
  }
  std::vector<const char*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* process = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
  g_object_unref(launcher);
  if (!process) co_return std::unexpected(gerror_text(error));

  GOutputStream* in = g_subprocess_get_stdin_pipe(process);
  GInputStream* out = g_subprocess_get_stdout_pipe(process);
  GInputStream* err = g_subprocess_get_stderr_pipe(process);
  if (!in || !out || !err) {
    g_object_unref(process);
    co_return std::unexpected(std::string(!in ? "daemon: no stdin" : !out ? "daemon: no stdout" : "daemon: no stderr"));
  }
  // GIO's asynchronous writes on a pipe end in a plain write(2): on a blocking descriptor a request larger than
  // the pipe holds would block this thread until the daemon reads, and no time limit could cancel it.
  if (G_IS_UNIX_OUTPUT_STREAM(in)) {
    const int fd = g_unix_output_stream_get_fd(G_UNIX_OUTPUT_STREAM(in));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  DaemonHandle handle(process, G_OUTPUT_STREAM(g_object_ref(in)), line_reader(out), launch.stop,
                      launch.max_line_bytes);

  auto tail = std::make_shared<StderrTail>();
  GDataInputStream* err_lines = line_reader(err);
  start_stderr_drain(err_lines, tail, launch.console);
  g_object_unref(err_lines);

  // A daemon that never gets ready would hold the request, and every one queued behind it, for good.
  const auto deadline = std::chrono::steady_clock::now() + launch.ready_timeout;
  const std::string no_ready = "daemon sent no ready line within " + duration_text(launch.ready_timeout);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= std::chrono::milliseconds::zero()) co_return std::unexpected(no_ready);
    auto next = handle.read_line(left);
    auto line = co_await next;
    if (!line) co_return std::unexpected(line.error().timed_out ? no_ready : std::move(line.error().text));
    if (!*line) {
      auto wait = ui::sleep_for(std::chrono::milliseconds(50));
      co_await wait;
      std::string joined = tail->joined();
      std::string_view trimmed = joined;
      while (!trimmed.empty() && g_ascii_isspace(trimmed.front())) trimmed.remove_prefix(1);
      while (!trimmed.empty() && g_ascii_isspace(trimmed.back())) trimmed.remove_suffix(1);
      if (trimmed.empty()) co_return std::unexpected(std::string("daemon exited before sending ready"));
      co_return std::unexpected("daemon exited before sending ready:\n" + joined);
    }
    auto value = engine::json::parse(**line);
    if (!value) co_return std::unexpected(value.error().text());
    if (const engine::json::Value* type = value->find("type")) {
      if (!type->is_string() || *type->as_string() != "ready") continue;
      const auto offered = offered_versions(*value);
      if (!offered.empty()) {
        auto agreed = negotiate_schema_version(offered);
        if (!agreed) co_return std::unexpected(agreed.error().text());
      }
      co_return std::move(handle);
    }
    const engine::json::Value* legacy = value->find("schema_version");
    if (legacy && legacy->is_string()) {
      SchemaVersionMismatch mismatch{{*legacy->as_string() + "-legacy"},
                                     {std::string(kProtocolVersion)},
                                     std::string(kLegacyDaemonHint)};
      co_return std::unexpected(mismatch.text());
    }
  }
}

ui::Task<std::expected<void, std::string>> send_daemon_request(DaemonHandle& daemon, const DaemonRequest& request,
                                                               std::optional<std::chrono::milliseconds> limit) {
  std::string line = request_line(request);
  auto write = daemon.write(std::move(line), limit);
  auto written = co_await write;
  if (written) co_return std::expected<void, std::string>{};
  if (written.error().timed_out)
    co_return std::unexpected("daemon did not take the request within " + duration_text(*limit));
  co_return std::unexpected(std::move(written.error().text));
}

}  // namespace app
