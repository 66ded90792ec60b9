#include "learn/launch.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>

extern char** environ;

namespace learn {

#ifndef LEARN_GENERATOR_PROJECT_DIR
#error "LEARN_GENERATOR_PROJECT_DIR must name the generator's project folder"
#endif

std::string generator_project_dir() { return LEARN_GENERATOR_PROJECT_DIR; }

std::vector<std::string> generator_argv(const std::string& module, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"run", "--project", generator_project_dir(), "python", "-m", module};
  argv.insert(argv.end(), args.begin(), args.end());
  return argv;
}

namespace {

// While the child owns the terminal, a Ctrl-C or Ctrl-\ is the child's to handle: this process ignores them
// (as system() does) so that it stays to report how the child ended. The child gets back the actions this
// process had on entry: a signal that was already ignored (as under nohup or in a background job) stays ignored.
// SIGCHLD is the exception: a program that ignores it passes that on to what it starts, and with it ignored an
// ended child is reaped unseen, so waitpid fails and the child's exit code is lost. It takes its default action
// here while the child runs, and in the child, which has children of its own to wait for.
class SignalsWhileChildRuns {
 public:
  SignalsWhileChildRuns() {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &old_int_);
    sigaction(SIGQUIT, &ignore, &old_quit_);
    struct sigaction fallback{};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(SIGCHLD, &fallback, &old_chld_);
  }
  ~SignalsWhileChildRuns() {
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGQUIT, &old_quit_, nullptr);
    sigaction(SIGCHLD, &old_chld_, nullptr);
  }
  SignalsWhileChildRuns(const SignalsWhileChildRuns&) = delete;
  SignalsWhileChildRuns& operator=(const SignalsWhileChildRuns&) = delete;

  // The signals a child must reset to their default action: those this object changed from a handled or default
  // action to ignored, and SIGCHLD.
  sigset_t changed() const {
    sigset_t set;
    sigemptyset(&set);
    if (old_int_.sa_handler != SIG_IGN) sigaddset(&set, SIGINT);
    if (old_quit_.sa_handler != SIG_IGN) sigaddset(&set, SIGQUIT);
    sigaddset(&set, SIGCHLD);
    return set;
  }

 private:
  struct sigaction old_int_{};
  struct sigaction old_quit_{};
  struct sigaction old_chld_{};
};

}  // namespace

std::expected<int, int> run_uv(const std::vector<std::string>& argv) {
  std::vector<char*> cargv;
  cargv.reserve(argv.size() + 2);
  cargv.push_back(const_cast<char*>("uv"));
  for (const std::string& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
  cargv.push_back(nullptr);

  SignalsWhileChildRuns ignore;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  const sigset_t defaults = ignore.changed();
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  int err = posix_spawnp(&pid, "uv", nullptr, &attr, cargv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (err != 0) return std::unexpected(err);

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(errno);
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WEXITSTATUS(status);
}

}  // namespace learn
