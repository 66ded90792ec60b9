/*
 * Runs the folder resolution against prepared environments and reads its warnings through a log
 * capture. A table covers which variable wins and which overrides are refused; two further tests
 * fix how often a refusal is reported and that the threshold can silence it.
 */
#include "storage/path.hpp"

#include <gtest/gtest.h>

#include "storage/log.hpp"
#include "testing/env.hpp"

namespace {

using testing_support::ScopedEnv;
constexpr storage::StorageLocation kLocation{"QUORBIT_STORAGE_DIR", ".quorbit"};

TEST(StorageDir, OverrideHomeAndFallbackCases) {
  const std::string relative = "— a relative path can resolve against an arbitrary working directory";
  const std::string parent = "— `..` is not allowed";
  struct Row {
    const char* name;
    std::optional<std::string> override_dir;
    std::optional<std::string> home;
    std::optional<std::string> userprofile;
    std::optional<std::string> expected;
    std::string warning;  // the tail of the one expected warning, or empty
  };
  // A refused override does not stop the resolution: "store" logs the relative-path warning and
  // the result is still "/home/u/.quorbit". An empty HOME yields no folder even though USERPROFILE
  // is set, while an invalid one moves on to it. The invalid UTF-8 override expects no warning,
  // because it is dropped before the path checks that log.
  const Row rows[] = {
      {"absolute missing folder kept", "/d/store", "/home/u", {}, "/d/store", ""},
      {"bare name refused", "store", "/home/u", {}, "/home/u/.quorbit", relative},
      {"empty value refused", "", "/home/u", {}, "/home/u/.quorbit", relative},
      {"dot-relative refused", "./store", "/home/u", {}, "/home/u/.quorbit", relative},
      {"parent part refused", "/a/../b", "/home/u", {}, "/home/u/.quorbit", parent},
      {"trailing parent refused", "/a/..", "/home/u", {}, "/home/u/.quorbit", parent},
      {"single dot part accepted", "/a/./b", "/home/u", {}, "/a/./b", ""},
      {"three dots are a name", "/a/.../b", "/home/u", {}, "/a/.../b", ""},
      {"unset override uses home", {}, "/home/u", {}, "/home/u/.quorbit", ""},
      {"userprofile when home unset", {}, {}, "/users/learner", "/users/learner/.quorbit", ""},
      {"empty home wins over userprofile", {}, "", "/users/learner", {}, ""},
      {"nothing set", {}, {}, {}, {}, ""},
      {"invalid utf-8 override is silently unset", "/a/\xff", "/home/u", {}, "/home/u/.quorbit", ""},
      {"invalid utf-8 home falls to userprofile", {}, "/h\xc3", "/p", "/p/.quorbit", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // All three variables are given in each row, so the result does not hang on the environment
    // the tests are started in.
    ScopedEnv env{{"QUORBIT_STORAGE_DIR", row.override_dir}, {"HOME", row.home}, {"USERPROFILE", row.userprofile}};
    // One capture per row, so the line count below starts from zero.
    storage::log::Capture capture;
    auto dir = storage::resolve_storage_dir(kLocation);
    if (row.expected) {
      // An assertion that stops the test, because the next line dereferences the result.
      ASSERT_TRUE(dir.has_value());
      EXPECT_EQ(dir->string(), *row.expected);
    } else {
      EXPECT_FALSE(dir.has_value());
    }
    auto lines = capture.lines();
    if (row.warning.empty()) {
      EXPECT_TRUE(lines.empty());
    } else {
      // Stops here on a wrong count, so that lines[0] is not read from an empty list.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].level, storage::log::Level::Warn);
      EXPECT_EQ(lines[0].target, "app_storage::path");
      // Dereferencing the override is fine here: the rows that expect a warning all set one. For
      // "store" the text begins "storage: ignoring QUORBIT_STORAGE_DIR=store" and ends with the
      // row's tail.
      EXPECT_EQ(lines[0].message, "storage: ignoring QUORBIT_STORAGE_DIR=" + *row.override_dir + " " + row.warning);
    }
  }
}

// Two calls give two warnings, so neither the result nor the fact of having warned may be cached.
TEST(StorageDir, RefusedOverrideIsReportedAtEveryResolution) {
  ScopedEnv env{{"QUORBIT_STORAGE_DIR", "rel"}, {"HOME", "/h"}};
  storage::log::Capture capture;
  (void)storage::resolve_storage_dir(kLocation);
  (void)storage::resolve_storage_dir(kLocation);
  EXPECT_EQ(capture.lines().size(), 2u);
}

TEST(StorageDir, WarningIsSkippedWhenTheLevelIsOff) {
  ScopedEnv env{{"QUORBIT_STORAGE_DIR", "rel"}, {"HOME", "/h"}};
  storage::log::Capture capture;
  // Must come after the capture is created, since that sets the threshold to Trace. The end of the
  // capture puts the earlier level back for later tests.
  storage::log::set_level(storage::log::Level::Error);
  (void)storage::resolve_storage_dir(kLocation);
  EXPECT_TRUE(capture.lines().empty());
}

}  // namespace
