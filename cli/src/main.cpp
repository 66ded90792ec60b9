#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "learn/app.hpp"

int main(int argc, char** argv) {
  int code = 1;
  try {
    std::vector<std::string> args(argv, argv + argc);
    code = learn::run(args);
  } catch (const std::bad_alloc&) {
    std::fputs("learn: out of memory\n", stderr);
    return 1;
  }
  // Output that never arrived (a full disk behind a redirection) must not pass for success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "learn: cannot write to standard output: %s\n", std::strerror(errno));
    return 1;
  }
  return code;
}
