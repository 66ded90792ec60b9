/*
 * Starts a program with posix_spawnp, reads its two output streams through non-blocking pipes and
 * waits for its end, all on the calling thread. A first loop polls the pipes and hands them to
 * drain; a second collects the exit status and enforces the time limit. Both streams are read in
 * one loop, because a child stuck on one full pipe would never finish while the parent waited on
 * the other. The child's process id is also its group id, which is how the closing kill reaches
 * helpers.
 */
#include "app/book/preview/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

extern char** environ;

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

// How often a run whose pipes are still open checks whether the program itself has ended: a program may leave
// a helper behind that holds them.
constexpr std::chrono::milliseconds kReapInterval{100};

// Owns one descriptor, with -1 for none, which run_child also reads as a stream that has ended. It
// must not be copied, since both copies would close the same number.
struct Fd {
  int fd = -1;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

std::vector<std::string> child_environment(const ChildOptions& options) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // With HOME overridden, an inherited HOME=/home/x is dropped here and the new entry appended
    // below, so a lookup in the child can't find the old value first.
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [key, value] : options.env) replaced = replaced || key == name;
    if (!replaced) env.emplace_back(entry);
  }
  for (const auto& [key, value] : options.env) env.push_back(key + "=" + value);
  return env;
}

// The result points into the given strings, so these must stay alive and unchanged until the spawn
// call returns. The closing null marks the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Reads what is available on `fd` into `out`; false once the other end is closed (or the read fails).
bool drain(int fd, std::string& out) {
  std::array<char, 16384> buffer;
  // Relies on O_NONBLOCK: the loop reads until the pipe is empty and read reports EAGAIN, where a
  // blocking descriptor would hold up the caller.
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      out.append(buffer.data(), static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
    return false;
  }
}

void record_status(int status, ChildResult& result) {
  if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
    result.success = result.exit_code == 0;
  }
}

}  // namespace

std::string os_error_text(int code) {
  return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")";
}

std::expected<ChildResult, IngestError> run_child(const std::string& program, const std::vector<std::string>& args,
                                                  const ChildOptions& options) {
  auto fail = [](int code) { return std::unexpected(IngestError{os_error_text(code), nullptr}); };

  std::array<Fd, 2> out_pipe, err_pipe;
  {
    int fds[2];
    // Close-on-exec keeps these descriptors out of programs that other threads start meanwhile; a
    // stray write end there would delay the end of file. The dup2 actions below give the child
    // copies as 1 and 2 without the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(errno);
    out_pipe[0].fd = fds[0];
    out_pipe[1].fd = fds[1];
    if (::pipe2(fds, O_CLOEXEC) != 0) return fail(errno);
    err_pipe[0].fd = fds[0];
    err_pipe[1].fd = fds[1];
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1].fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1].fd, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A group of its own, so that a time-out also reaches the processes the program starts.
  posix_spawnattr_setpgroup(&attr, 0);
  // Blocked signals and an ignored SIGPIPE would both survive exec, so the child gets an empty
  // mask and the default SIGPIPE action whatever the caller has set.
  sigset_t no_signals;
  sigemptyset(&no_signals);
  posix_spawnattr_setsigmask(&attr, &no_signals);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv_store;
  argv_store.reserve(args.size() + 1);
  argv_store.push_back(program);
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<std::string> env_store = child_environment(options);
  std::vector<char*> argv = pointers(argv_store);
  std::vector<char*> envp = pointers(env_store);

  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) return fail(spawned);
  // The parent's own write ends have to go, or the pipes would never report end of file.
  out_pipe[1].reset();
  err_pipe[1].reset();
  ::fcntl(out_pipe[0].fd, F_SETFL, O_NONBLOCK);
  ::fcntl(err_pipe[0].fd, F_SETFL, O_NONBLOCK);

  ChildResult result;
  const bool limited = options.time_limit.has_value();
  const Clock::time_point deadline = Clock::now() + options.time_limit.value_or(std::chrono::milliseconds(0));
  bool reaped = false;
  for (;;) {
    std::array<pollfd, 2> polled{};
    nfds_t count = 0;
    if (out_pipe[0].fd >= 0) polled[count++] = {out_pipe[0].fd, POLLIN, 0};
    if (err_pipe[0].fd >= 0) polled[count++] = {err_pipe[0].fd, POLLIN, 0};
    if (count == 0) break;
    auto wait = kReapInterval;
    if (limited) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      // The cast drops fractions, so one millisecond is added: with 40.7 ms left, poll waits 41
      // and doesn't wake just before the deadline.
      wait = std::min(wait, left + std::chrono::milliseconds(1));
    }
    const int ready = ::poll(polled.data(), count, static_cast<int>(wait.count()));
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      for (nfds_t i = 0; i < count; ++i) {
        if (polled[i].revents == 0) continue;
        // Matched by descriptor, not by slot: once standard output has closed, standard error
        // moves to slot 0.
        Fd& fd = polled[i].fd == out_pipe[0].fd ? out_pipe[0] : err_pipe[0];
        if (!drain(fd.fd, fd.fd == out_pipe[0].fd ? result.out : result.err)) fd.reset();
      }
      continue;
    }
    // Quiet pipes: the program may have ended while a helper of its keeps them open.
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      record_status(status, result);
      reaped = true;
      // Output written between the last poll and the exit is still in the pipes.
      if (out_pipe[0].fd >= 0) drain(out_pipe[0].fd, result.out);
      if (err_pipe[0].fd >= 0) drain(err_pipe[0].fd, result.err);
      break;
    }
  }

  // The pipes are closed (or the time is up); the program itself may still run.
  while (!reaped) {
    int status = 0;
    // Asked before the clock is, so a program that ended just as its time ran out keeps its own
    // status.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      record_status(status, result);
      reaped = true;
    } else if (done < 0 && errno != EINTR) {
      break;
    } else if (limited && Clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      // Collects the killed program so that it doesn't stay a zombie; its status is not recorded,
      // and exit_code remains -1.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      result.timed_out = true;
      reaped = true;
    } else {
      auto wait = std::chrono::milliseconds(10);
      if (limited) {
        wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()) +
                                  std::chrono::milliseconds(1));
      }
      ::poll(nullptr, 0, static_cast<int>(wait.count()));
    }
  }
  // Nothing of the run may outlive it (a conversion's helpers would keep using a profile about to be deleted).
  ::kill(-pid, SIGKILL);
  return result;
}

}  // namespace app
