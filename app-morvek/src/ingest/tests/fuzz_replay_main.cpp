// Runs the fuzz entry point without libFuzzer: over every file named on the command line (or in the folders
// named), then over a fixed number of deterministic mutations of built-in seeds, so the normal build exercises
// the same code paths under ctest.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "docx_fixture.hpp"
#include "docx_xml.hpp"

// C linkage keeps the symbol name that libFuzzer calls, so the same entry point links with this
// main or with libFuzzer's own.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The entry point gets a view of the string's buffer, valid only during the call. Its result is
// ignored, so a failure shows only by ending the process.
void run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::string to_string(const std::vector<std::byte>& bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  using namespace app::testing;
  std::size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    std::vector<fs::path> files;
    if (fs::is_directory(argv[i])) {
      // Lists one level only; subfolders are not descended into.
      for (const auto& e : fs::directory_iterator(argv[i])) files.push_back(e.path());
    } else {
      files.emplace_back(argv[i]);
    }
    for (const fs::path& f : files) {
      std::ifstream in(f, std::ios::binary);
      run(std::string((std::istreambuf_iterator<char>(in)), {}));
      ++replayed;
    }
  }

  const std::string body = styled("Heading1", {r("T")}) + p({rb("b"), ri("i &amp; &#x41;")}) +
                           item({r("li")}) + tbl({tr({tc({p("a"), p("b")}), tc("c")})}) +
                           "<!-- c --><![CDATA[x]]><w:p><w:r><w:t>x</w:t></w:r></w:p>";
  // Three seeds are bare XML and the fourth is a whole package, so mutations hit both the markup
  // and the container around it.
  const std::vector<std::string> seeds = {
      document_xml(body),
      part_xml("w:footnotes", "<w:footnote w:id=\"1\">" + p("n") + "</w:footnote>"),
      "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"b\">]><a b='c' d=\"e>\"><b/></a>",
      to_string(docx_package(body, {{"word/numbering.xml", kNumbering},
                                    {"word/header1.xml", part_xml("w:hdr", p("h"))}})),
  };
  // The fixed seed makes a failing run repeatable. Adding or reordering a draw changes every input
  // after it.
  std::mt19937 rng(20261221);
  // The array ends in a null character, which the draw below leaves out by subtracting 1 from
  // sizeof.
  const char specials[] = "<>/&;#x\"'=![]-?";
  std::size_t mutations = 0;
  for (int round = 0; round < 3000; ++round) {
    for (const std::string& seed : seeds) {
      std::string s = seed;
      const int edits = 1 + static_cast<int>(rng() % 8);
      // Edits build on each other, 1 to 8 per input. The empty check must come before the next
      // draw, since a remainder by size 0 is undefined.
      for (int e = 0; e < edits && !s.empty(); ++e) {
        const std::size_t at = rng() % s.size();
        switch (rng() % 5) {
          case 0: s[at] = static_cast<char>(rng()); break;
          case 1: s[at] = specials[rng() % (sizeof specials - 1)]; break;
          // A count that reaches past the end is clamped, here and in the substr below, so only
          // the start position must be in range.
          case 2: s.erase(at, 1 + rng() % 16); break;
          // Repeats 1 to 32 bytes of the string itself, which can duplicate tags or nest them.
          case 3: s.insert(at, s.substr(rng() % s.size(), 1 + rng() % 32)); break;
          case 4: s.resize(at); break;
        }
      }
      run(s);
      ++mutations;
    }
  }
  std::printf("replayed %zu inputs and %zu mutations\n", replayed, mutations);
  return 0;
}
