/*
 * Checks .env handling in its three stages: splitting text into pairs, finding the file, and
 * putting its pairs into the process environment. The parser is tested on plain strings, the
 * search on a tree of temporary folders, and loading through getenv. Loading changes the
 * environment of the whole test process, so those tests name their variables in a ScopedEnv first.
 */
#include <gtest/gtest.h>

#include "app/settings/settings.hpp"
#include "testing/env.hpp"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_text;
namespace fs = std::filesystem;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Each row gives a text and the exact pairs, in order, that parse_dotenv must return. A line that
// yields no pair is skipped without an error, so the expected list is then empty.
TEST(Dotenv, LineRules) {
  struct Row {
    const char* name;
    std::string line;
    // Order and repeats count here: the parser returns a list, and choosing between repeated keys
    // is left to loading.
    Pairs expected;
  };
  const Row rows[] = {
      {"plain", "A=1", {{"A", "1"}}},
      {"trimmed around", "  A  =  1  ", {{"A", "1"}}},
      {"comment line", "  # A=1", {}},
      {"export prefix", "export A=1", {{"A", "1"}}},
      {"export with more spaces", "export    A = 1", {{"A", "1"}}},
      {"space hash starts a comment", "A=value # note", {{"A", "value"}}},
      {"hash without space stays", "A=val#ue", {{"A", "val#ue"}}},
      {"double quoted then comment", "A=\"a b # c\" # note", {{"A", "a b # c"}}},
      {"single quoted then comment", "A='x y' # note", {{"A", "x y"}}},
      {"unclosed quote kept", "A=\"abc", {{"A", "\"abc"}}},
      {"lone quote kept", "A='", {{"A", "'"}}},
      {"text after closing quote dropped", "A=\"q\"tail", {{"A", "q"}}},
      {"no escapes", R"(A="a\nb")", {{"A", R"(a\nb)"}}},
      {"empty value", "A=", {{"A", ""}}},
      {"value keeps later equals", "A=b=c", {{"A", "b=c"}}},
      {"no equals", "JUSTTEXT", {}},
      {"empty key", " = 1", {}},
      {"crlf lines", "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
      {"mixed quotes are not stripped", "A='x\"", {{"A", "'x\""}}},
      // A file saved by a Windows editor may begin with a byte order mark; it belongs to no key.
      {"byte order mark before the first key", "\xEF\xBB\xBF" "LLM_API_KEY=k\r\nB=2", {{"LLM_API_KEY", "k"}, {"B", "2"}}},
      {"byte order mark before a comment", "\xEF\xBB\xBF# A=1\nB=2", {{"B", "2"}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(app::parse_dotenv(row.line), row.expected);
  }
}

// The chain is nine folders deep, and the search starts in the deepest. Seven steps up from 9
// reach folder 2, the last one looked at; folder 1 is eight steps up, so the program folder's file
// is found instead.
TEST(Dotenv, FoundUpToSevenAncestorsThenBesideTheProgram) {
  TempDir tmp;
  fs::path deep = tmp / "1/2/3/4/5/6/7/8/9";
  fs::create_directories(deep);
  fs::create_directories(tmp / "bin");
  write_text(tmp / "bin" / ".env", "X=bin");
  struct Row {
    const char* name;
    fs::path env_at;  // where a .env is put in the deep chain (empty: none)
    std::optional<fs::path> expected;
  };
  const Row rows[] = {
      {"two folders up", tmp / "1/2/3/4/5/6/7", tmp / "1/2/3/4/5/6/7/.env"},
      {"seven folders up", tmp / "1/2", tmp / "1/2/.env"},
      {"eight folders up is too far: program folder", tmp / "1", tmp / "bin/.env"},
      {"none in the chain: program folder", "", tmp / "bin/.env"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears the .env of the previous row, which might otherwise be found first.
    for (fs::path p = deep; p != tmp.path(); p = p.parent_path()) fs::remove(p / ".env");
    if (!row.env_at.empty()) write_text(row.env_at / ".env", "X=1");
    EXPECT_EQ(app::find_dotenv(app::SearchDirs{deep, tmp / "bin"}), row.expected);
  }
  fs::remove(tmp / "bin" / ".env");
  // The name exists but is a folder, so finding the name alone must not be enough.
  fs::create_directory(tmp / "bin" / ".env");
  EXPECT_EQ(app::find_dotenv(app::SearchDirs{std::nullopt, tmp / "bin"}), std::nullopt) << "a folder is no .env";
}

// A variable that is already set is kept, and setting the first TWICE makes the second one come
// too late. The value with a NUL is left out, as an environment string ends at its first NUL.
TEST(Dotenv, EnvironmentWinsAndTheFirstOccurrenceWins) {
  using namespace std::string_literals;
  TempDir tmp;
  // The s suffix gives the literal its full length; as a plain C string it would end at the NUL,
  // and BAD would be missing.
  write_text(tmp / ".env", "PRESET=file\nTWICE=first\nTWICE=second\nFRESH=\"new value\"\nWITH_NUL=a\0b\nBAD=x\n"s);
  ScopedEnv env{{"PRESET", "before"}, {"TWICE", std::nullopt}, {"FRESH", std::nullopt}, {"WITH_NUL", std::nullopt},
                {"BAD", "\xff"}};
  app::load_dotenv(app::SearchDirs{tmp.path(), std::nullopt});
  EXPECT_STREQ(::getenv("PRESET"), "before");
  EXPECT_STREQ(::getenv("TWICE"), "first");
  EXPECT_STREQ(::getenv("FRESH"), "new value");
  EXPECT_EQ(::getenv("WITH_NUL"), nullptr);
  EXPECT_STREQ(::getenv("BAD"), "x") << "a value that is not UTF-8 counts as unset";
}

// GOOD is a valid line before the bad byte, yet stays unset: the file is judged as a whole, before
// pairs are applied.
TEST(Dotenv, FileThatIsNotUtf8IsSkippedWhole) {
  TempDir tmp;
  write_text(tmp / ".env", "GOOD=1\nODD=\xff\n");
  ScopedEnv env{{"GOOD", std::nullopt}, {"ODD", std::nullopt}};
  app::load_dotenv(app::SearchDirs{tmp.path(), std::nullopt});
  EXPECT_EQ(::getenv("GOOD"), nullptr);
}

}  // namespace
