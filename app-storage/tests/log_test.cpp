/*
 * Checks the logging facade through its two outlets, the in-memory capture and the real standard
 * error. The threshold is shared by the whole process, so a test that depends on it sets it first.
 */
#include "storage/log.hpp"

#include <gtest/gtest.h>

namespace {

namespace log = storage::log;

TEST(Log, CaptureKeepsTargetLevelAndOneLinePerCall) {
  log::Capture capture;
  log::warn("app_morvek::settings", "moved {} aside", "settings.json");
  log::error("app_storage::path", "two\nlines");
  log::info("x", "info {}", 1);
  std::vector<log::Line> expected = {
      {log::Level::Warn, "app_morvek::settings", "moved settings.json aside"},
      {log::Level::Error, "app_storage::path", "two lines"},
      {log::Level::Info, "x", "info 1"},
  };
  EXPECT_EQ(capture.lines(), expected);
}

TEST(Log, ThresholdDropsLowerLevelsAndIsRestoredAfterCapture) {
  log::set_level(log::Level::Warn);
  EXPECT_FALSE(log::enabled("t", log::Level::Info));
  {
    log::Capture capture;
    EXPECT_TRUE(log::enabled("t", log::Level::Debug));
    // Replaces the Trace threshold of the capture, so the warning is dropped and only the error
    // arrives.
    log::set_level(log::Level::Error);
    log::warn("t", "dropped");
    log::error("t", "kept");
    EXPECT_EQ(capture.messages(), std::vector<std::string>{"kept"});
  }
  // Back to the Warn set before the capture, not the Error set inside it.
  EXPECT_TRUE(log::enabled("t", log::Level::Warn));
  EXPECT_FALSE(log::enabled("t", log::Level::Info));
}

}  // namespace

namespace {

TEST(Log, LinesGoToStandardErrorWithLevelAndTarget) {
  // Set explicitly, because the threshold test above leaves Warn behind and the info line would be
  // dropped.
  storage::log::set_level(storage::log::Level::Info);
  testing::internal::CaptureStderr();
  storage::log::warn("app_storage::path", "storage: ignoring X=y");
  storage::log::info("app_storage::path", "hidden\nnewline");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[warning app_storage::path] storage: ignoring X=y\n[info app_storage::path] hidden newline\n");
}

}  // namespace
