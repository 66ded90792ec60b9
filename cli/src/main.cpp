#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "learn/app.hpp"

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv, argv + argc);
    return learn::run(args);
  } catch (const std::bad_alloc&) {
    std::fputs("learn: out of memory\n", stderr);
    return 1;
  }
}
