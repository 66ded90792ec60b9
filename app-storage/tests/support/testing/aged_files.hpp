#pragma once
// Test helpers for the sweeps of stale temporary files: files planted old or fresh in a folder, and the check of
// which of them a sweep removed.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <span>
#include <string>

#include "testing/env.hpp"

namespace testing_support {

// One planted file: `file` (relative to the folder) written `old` or just now; `removed` is what the sweep must
// do with it, `name` what a failure names.
struct AgedFile {
  const char* name;
  std::string file;
  bool old;
  bool removed;
};

// The time of an old file: ten minutes back, well past the limit the tests sweep with.
inline std::filesystem::file_time_type old_file_time() {
  return std::filesystem::file_time_type::clock::now() - std::chrono::minutes(10);
}

inline void plant_aged_files(const std::filesystem::path& dir, std::span<const AgedFile> files) {
  const auto old = old_file_time();
  for (const AgedFile& f : files) {
    write_text(dir / f.file, "x");
    if (f.old) std::filesystem::last_write_time(dir / f.file, old);
  }
}

inline void expect_swept(const std::filesystem::path& dir, std::span<const AgedFile> files) {
  for (const AgedFile& f : files) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(std::filesystem::exists(dir / f.file), !f.removed);
  }
}

}  // namespace testing_support
