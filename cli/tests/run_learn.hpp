#pragma once
// Runs the built `learn` program as a child process and captures what it did.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace learn::testing {

struct Outcome {
  int code = -1;  // exit code, or 128 + signal
  std::string out;
  std::string err;
};

struct RunOptions {
  std::filesystem::path cwd;                              // empty: the test's own working folder
  std::map<std::string, std::optional<std::string>> env;  // set (value) or removed (nullopt) on top of ours
  std::string input;                                      // written to the child's standard input
  std::filesystem::path output;                           // non-empty: standard output goes to this file
  std::vector<int> ignored_signals;                       // ignored in `learn` from its start (as under nohup)
  bool merge_streams = false;                             // standard error goes where standard output goes
                                                          // (as under 2>&1); `out` then holds both
};

// Runs `learn` with `args` (the program name is added in front).
Outcome run_learn(const std::vector<std::string>& args, const RunOptions& options = {});

// A fresh folder under the system's temporary folder, removed with everything in it at the end of its scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Writes `content` into `name` inside the folder and returns its full path.
  std::filesystem::path write(const std::string& name, const std::string& content, bool executable = false) const;
  // Names of everything in the folder, recursively, sorted; for checks that nothing was written.
  std::vector<std::string> listing() const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

// One run of `learn` in the test's own working folder and everything it must give back.
struct RunCase {
  std::string name;
  std::vector<std::string> args;
  int code;
  std::string out;
  std::string err;
};

// Runs each case and checks its exit code and both streams exactly, under SCOPED_TRACE of its name.
void expect_runs(const std::vector<RunCase>& cases);

// Runs `learn` in a fresh folder that holds only `name` with `content`, so messages name the file as typed.
Outcome run_on_file(const std::string& name, const std::string& content, const std::vector<std::string>& args);

}  // namespace learn::testing
