// json-check [--lesson|--value|--lesson-from-value] FILE
// Reads FILE and prints "OK", the compact form and the pretty form, one per line; or "ERR" and the error text.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>

#include "engine/lesson.hpp"

namespace {

// The return value becomes the process exit status: 0 for a result, 1 for a read error. Usage and
// file errors return 2 from main.
template <class T, class E>
int report(const std::expected<T, E>& r) {
  if (!r) {
    std::cout << "ERR\n" << r.error().text() << "\n";
    return 1;
  }
  // The untaken branch is not instantiated, so T needs only the calls its own branch makes.
  if constexpr (std::is_same_v<T, engine::json::Value>) {
    std::cout << "OK\n" << engine::json::write(*r) << "\n" << engine::json::write(*r, engine::json::Style::Pretty) << "\n";
  } else {
    std::cout << "OK\n" << r->serialize().value() << "\n" << r->serialize(engine::json::Style::Pretty).value() << "\n";
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string_view mode = "--lesson";
  int arg = 1;
  // With two arguments the first is the mode and arg moves on to 2; with one, arg stays 1 and the
  // mode stays --lesson. A bad mode is caught just below.
  if (argc == 3) mode = argv[arg++];
  if (argc < 2 || argc > 3 || (mode != "--lesson" && mode != "--value" && mode != "--lesson-from-value")) {
    std::cerr << "usage: json-check [--lesson|--value|--lesson-from-value] FILE\n";
    return 2;
  }
  std::ifstream in(argv[arg], std::ios::binary);
  if (!in) {
    std::cerr << "json-check: cannot read " << argv[arg] << "\n";
    return 2;
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  const std::string text = buf.str();
  if (mode == "--value") return report(engine::json::parse(text));
  if (mode == "--lesson") return report(engine::Lesson::deserialize(text));
  auto value = engine::json::parse(text);
  // Stop here on a syntax error, as the next line dereferences value.
  if (!value) return report(value);
  return report(engine::Lesson::from_value(*value));
}
