// Where the window finds its web-process extension: the first folder that holds the module, the environment's
// choice first (and none when it is set empty), and the module the build made.

#include <gtest/gtest.h>

#include "testing/env.hpp"
#include "ui-webkit/host.hpp"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_text;

constexpr const char* kModule = "libzelk-web-extension.so";

TEST(WebExtension, TheFirstFolderHoldingTheModuleIsTaken) {
  TempDir tmp;
  write_text(tmp / "other" / "libsomething-else.so", "x");
  std::filesystem::create_directories(tmp / "dir-named-like-it" / kModule);  // a folder, not the module
  write_text(tmp / "second" / kModule, "x");
  write_text(tmp / "third" / kModule, "x");
  struct Row {
    const char* name;
    std::vector<std::filesystem::path> candidates;
    std::filesystem::path expected;
  };
  const Row rows[] = {
      {"none given", {}, {}},
      {"none holds it", {tmp / "missing", tmp / "other", tmp / "dir-named-like-it"}, {}},
      {"skips those without it", {tmp / "missing", tmp / "other", tmp / "second", tmp / "third"}, tmp / "second"},
      {"order decides", {tmp / "third", tmp / "second"}, tmp / "third"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ui::webkit::web_extension_directory(row.candidates), row.expected);
  }
}

TEST(WebExtension, TheEnvironmentComesFirstAndCanTurnItOff) {
  {
    ScopedEnv env{{"ZELK_WEB_EXTENSION_DIR", "/opt/zelk/ext"}};
    const auto c = ui::webkit::web_extension_candidates();
    ASSERT_FALSE(c.empty());
    EXPECT_EQ(c.front(), "/opt/zelk/ext");
  }
  {
    ScopedEnv env{{"ZELK_WEB_EXTENSION_DIR", ""}};
    EXPECT_TRUE(ui::webkit::web_extension_candidates().empty());
  }
  {
    // Unset: the build's own module is found (from the build tree, where the tests run).
    ScopedEnv env{{"ZELK_WEB_EXTENSION_DIR", std::nullopt}};
    const auto dir = ui::webkit::web_extension_directory(ui::webkit::web_extension_candidates());
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / kModule)) << dir;
  }
}

}  // namespace
