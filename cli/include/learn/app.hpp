#pragma once
// The `learn` program: command dispatch, the commands' output and their exit codes.

#include <string>
#include <vector>

namespace learn {

// Runs one invocation. `args` holds the program's name first, then its arguments. Normal results go to
// standard output, usage texts and failures to standard error, one line each; returns the exit code (0 on
// success, 1 on any failure, the child's code for `generate` and `cascade`).
int run(const std::vector<std::string>& args);

}  // namespace learn
