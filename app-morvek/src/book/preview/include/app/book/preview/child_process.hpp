#pragma once
// Outside programs started with an argument vector (never through a shell), their standard output and standard
// error collected, and a time limit after which the program and everything it started are killed.

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ingest/ingest_error.hpp"

namespace app {

struct ChildOptions {
  // Variables set (or replaced) in the child's copy of this process's environment.
  std::vector<std::pair<std::string, std::string>> env;
  // When the program has not ended by then, its process group is killed and the run reports timed_out.
  std::optional<std::chrono::milliseconds> time_limit;
};

struct ChildResult {
  bool success = false;    // ended by itself with exit status 0
  bool timed_out = false;  // killed at the time limit
  int exit_code = -1;      // the exit status, or -1 when a signal ended it
  std::string out;
  std::string err;
};

// Runs `program` (looked up on PATH when it holds no slash) with `args`, standard input from /dev/null, in a
// process group of its own, and waits for it. The error is the start failure ("No such file or directory (os
// error 2)"); an unsuccessful or killed run is a result, not an error. Once the program has ended, anything it
// left running in its group is killed too.
[[nodiscard]] std::expected<ChildResult, IngestError> run_child(const std::string& program,
                                                                const std::vector<std::string>& args,
                                                                const ChildOptions& options = {});

// The text of an operating-system error code as the ingest errors show it: "{message} (os error {code})".
[[nodiscard]] std::string os_error_text(int code);

}  // namespace app
