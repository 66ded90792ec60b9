#pragma once
// Golden files: a test's output compared with a file checked in beside the test. Run the test with
// ZELK_UPDATE_GOLDEN=1 to write the file anew from what the code gives now (then read the diff before committing).
//
//   EXPECT_GOLDEN(dom.html(), ZELK_GOLDEN_DIR "/library_browser.html");
//
// Markup is kept with a line break after each element's closing '>' so that a change reads as a short diff.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace testing_support {

// `markup` with a line break after every '>' that closes a tag, and none elsewhere added.
inline std::string golden_lines(std::string_view markup) {
  std::string out;
  out.reserve(markup.size() + markup.size() / 16);
  for (char c : markup) {
    out += c;
    if (c == '>') out += '\n';
  }
  return out;
}

inline ::testing::AssertionResult matches_golden(const std::string& actual, const std::string& path) {
  const std::string got = golden_lines(actual);
  const char* update = std::getenv("ZELK_UPDATE_GOLDEN");
  if (update != nullptr && std::string_view(update) == "1") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << got;
    return ::testing::AssertionSuccess() << "wrote " << path;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return ::testing::AssertionFailure() << "no golden file " << path << " (run with ZELK_UPDATE_GOLDEN=1)";
  std::stringstream want;
  want << in.rdbuf();
  if (want.str() == got) return ::testing::AssertionSuccess();
  // The first line that differs, with its number, is what a reader needs to find the change.
  std::istringstream a(want.str()), b(got);
  std::string la, lb;
  for (int line = 1;; ++line) {
    const bool more_a = static_cast<bool>(std::getline(a, la));
    const bool more_b = static_cast<bool>(std::getline(b, lb));
    if (!more_a && !more_b) break;
    if (la != lb || more_a != more_b)
      return ::testing::AssertionFailure() << path << ":" << line << " differs\n  golden: " << (more_a ? la : "<end>")
                                           << "\n  now:    " << (more_b ? lb : "<end>");
  }
  return ::testing::AssertionFailure() << path << " differs";
}

}  // namespace testing_support

#define EXPECT_GOLDEN(actual, path) EXPECT_TRUE(::testing_support::matches_golden((actual), (path)))
