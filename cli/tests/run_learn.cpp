/*
 * Runs the learn binary as a real child process and hands back its exit code and both output
 * streams for comparison. Tables of cases go through expect_runs; run_on_file first places a file
 * in a TempDir and starts the child there. Trouble in the harness itself throws, while a wrong
 * result is recorded as a test failure. Signal actions are changed for the whole test process
 * during a start, so runs must not overlap in several threads.
 */
#include "run_learn.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace learn::testing {

namespace fs = std::filesystem;

namespace {

// Reads errno, so it must directly follow the failed call.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

Outcome run_learn(const std::vector<std::string>& args, const RunOptions& options) {
  std::vector<std::string> argv_text{LEARN_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  // These pointers refer into argv_text, which must not grow or change until the spawn; envp
  // depends on env_text likewise.
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [key, value] : options.env) {
    // A value, even an empty one, sets the variable; nullopt removes the inherited one.
    if (value) env[key] = *value;
    else env.erase(key);
  }
  std::vector<std::string> env_text;
  for (const auto& [key, value] : env) env_text.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in[2], out[2], err[2];
  // Close-on-exec leaves the child only the copies on 0, 1 and 2. If it inherited in[1], it would
  // never see its input end.
  check(pipe2(in, O_CLOEXEC) == 0 && pipe2(out, O_CLOEXEC) == 0 && pipe2(err, O_CLOEXEC) == 0, "pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  std::string output = options.output.string();
  if (output.empty()) posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  else posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Copies descriptor 1, so it must come after the action that sets it.
  if (options.merge_streams) posix_spawn_file_actions_adddup2(&actions, 1, 2);
  else posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::string cwd = options.cwd.string();
  // Actions run in order: a relative output path is resolved before this change of folder, a
  // relative program path after it.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // An ignored signal stays ignored across exec; the test's own actions come back right after the start.
  std::vector<struct sigaction> saved(options.ignored_signals.size());
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  for (std::size_t i = 0; i < saved.size(); ++i) sigaction(options.ignored_signals[i], &ignore, &saved[i]);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  // Restored before rc is examined, so a failed start does not leave the signals ignored.
  for (std::size_t i = 0; i < saved.size(); ++i) sigaction(options.ignored_signals[i], &saved[i], nullptr);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held out[1] or err[1], the reads below would never reach the end.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    // posix_spawn returns its error number instead of setting errno.
    errno = rc;
    check(false, "posix_spawn");
  }

  // The input is small; a child that does not read it gets EPIPE, which is ignored.
  if (!options.input.empty()) {
    signal(SIGPIPE, SIG_IGN);
    (void)!write(in[1], options.input.data(), options.input.size());
  }
  // Ends the child's input. Nothing has been read from the child yet, so the input must fit into
  // the pipe.
  close(in[1]);

  Outcome result;
  // Both pipes are watched together; draining one first could block a child that has filled the
  // other.
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      check(false, "poll");
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<std::size_t>(n));
      } else {
        close(fds[i].fd);
        // poll skips negative descriptors.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) check(errno == EINTR, "waitpid");
  // Follows the shell's convention: SIGTERM gives 128 + 15 = 143.
  result.code = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
  return result;
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "learn-test-XXXXXX").string();
  check(mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error code keeps a failed removal from throwing in the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

fs::path TempDir::write(const std::string& name, const std::string& content, bool executable) const {
  fs::path file = path_ / name;
  fs::create_directories(file.parent_path());
  // The temporary stream closes here, so the file is complete before anyone runs it.
  std::ofstream(file, std::ios::binary) << content;
  if (executable) fs::permissions(file, fs::perms::owner_all, fs::perm_options::add);
  return file;
}

std::vector<std::string> TempDir::listing() const {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(path_))
    names.push_back(fs::relative(entry.path(), path_).string());
  // Directory iteration has no fixed order.
  std::sort(names.begin(), names.end());
  return names;
}

// A file that cannot be opened yields an empty string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The folder is removed on return, after the child has ended.
Outcome run_on_file(const std::string& name, const std::string& content, const std::vector<std::string>& args) {
  TempDir dir;
  dir.write(name, content);
  return run_learn(args, {.cwd = dir.path(), .env = {}, .input = {}, .output = {}, .ignored_signals = {}});
}

void expect_runs(const std::vector<RunCase>& cases) {
  for (const RunCase& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = run_learn(c.args);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace learn::testing
