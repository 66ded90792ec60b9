#pragma once
// Starting the outside generator.

#include <expected>
#include <string>
#include <vector>

namespace learn {

// The folder of the generator's Python project, fixed when the program is built.
std::string generator_project_dir();

// The argument vector handed to `uv` for `module` ("pipeline.cli", "pipeline.cascade"): "run", "--project",
// the project folder, "python", "-m", the module, then `args` unchanged.
std::vector<std::string> generator_argv(const std::string& module, const std::vector<std::string>& args);

// Starts `uv` by name on the search path with `argv` (no shell), the streams and environment of this process,
// and waits for it. Returns its exit code, or 128 plus the signal number when a signal ended it; the error is
// the errno of a start that failed.
[[nodiscard]] std::expected<int, int> run_uv(const std::vector<std::string>& argv);

}  // namespace learn
