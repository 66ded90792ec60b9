// embed_lessons OUT FILE...: writes OUT, one C++ raw string literal per lesson file (in the order given), each
// followed by a comma, after checking that every file is a lesson that the lesson validator accepts. A file that
// is not fails the build with the file's name and the validator's message.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "engine/lesson.hpp"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: embed_lessons OUT FILE...\n");
    return 2;
  }
  constexpr std::string_view kClose = ")lesson\"";
  std::ostringstream out;
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "embed_lessons: cannot read %s\n", argv[i]);
      return 1;
    }
    if (auto ok = engine::validate_lesson(text); !ok) {
      std::fprintf(stderr, "embed_lessons: %s: bundled template should be valid JSON (checked at build time): %s\n",
                   argv[i], ok.error().c_str());
      return 1;
    }
    if (text.find(kClose) != std::string::npos) {
      std::fprintf(stderr, "embed_lessons: %s holds the literal's closing sequence\n", argv[i]);
      return 1;
    }
    out << "R\"lesson(" << text << ")lesson\",\n";
  }
  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << out.str();
  return file.good() ? 0 : 1;
}
