/*
 * Checks how the storage folder is chosen from the environment: QUORBIT_STORAGE_DIR first, then
 * ".quorbit" under HOME, then a folder under TMPDIR named after the process id. The fallback tests
 * plant something in that last place beforehand, or nothing, and check that the folder used is
 * private and belongs to this user.
 */
#include "app/common/paths.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "storage/log.hpp"
#include "testing/env.hpp"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;
namespace fs = std::filesystem;

TEST(Paths, FixedPathsFollowTheOverrideBetweenCalls) {
  ScopedEnv env{{"QUORBIT_STORAGE_DIR", "/srv/one"}};
  EXPECT_EQ(app::lessons_dir(), fs::path("/srv/one/lessons"));
  // Changing the variable between calls shows that the paths are worked out anew and not kept from
  // the first call.
  env.set("QUORBIT_STORAGE_DIR", "/srv/two");
  EXPECT_EQ(app::settings_path(), fs::path("/srv/two/settings.json"));
  env.set("QUORBIT_STORAGE_DIR", std::nullopt);
  env.set("HOME", "/home/learner");
  EXPECT_EQ(app::storage_root(), fs::path("/home/learner/.quorbit"));
}

TEST(Paths, FallbackIsAPrivateFolderNamedAfterTheProcess) {
  TempDir tmp;
  ScopedEnv env{{"QUORBIT_STORAGE_DIR", std::nullopt}, {"HOME", std::nullopt}, {"USERPROFILE", std::nullopt},
                {"TMPDIR", tmp.path().string()}};
  fs::path root = app::storage_root();
  EXPECT_EQ(root, tmp / ("quorbit-app-morvek-" + std::to_string(::getpid())));
  struct stat st {};
  // lstat does not follow links, so a link to a folder would fail the S_ISDIR check below.
  ASSERT_EQ(::lstat(root.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The folder exists by now, and finding its own folder again must not count as a refusal.
  EXPECT_EQ(app::storage_root(), root);
}

// Each case runs in its own process under ctest, so the replacement folder chosen here is not shared.
TEST(Paths, FallbackThatIsALinkIsRefused) {
  TempDir tmp;
  // An empty HOME is passed over just like an unset one.
  ScopedEnv env{{"QUORBIT_STORAGE_DIR", std::nullopt}, {"HOME", ""}, {"TMPDIR", tmp.path().string()}};
  fs::path planted = tmp / ("quorbit-app-morvek-" + std::to_string(::getpid()));
  fs::create_directory(tmp / "elsewhere");
  fs::create_directory_symlink(tmp / "elsewhere", planted);
  storage::log::Capture capture;
  fs::path root = app::storage_root();
  EXPECT_NE(root, planted);
  EXPECT_EQ(root.parent_path(), tmp.path());
  // rfind with start position 0 can match only at the beginning, so a result of 0 means that the
  // name starts with the refused name and a hyphen.
  EXPECT_EQ(root.filename().string().rfind(planted.filename().string() + "-", 0), 0u);
  struct stat st {};
  ASSERT_EQ(::lstat(root.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].message, "storage: refusing " + planted.string() +
                                            " (it is not a folder of this user); using " + root.string());
  // A later call must settle on the same replacement, or files would be spread over several
  // folders.
  EXPECT_EQ(app::settings_path(), root / "settings.json");
}

TEST(Paths, FallbackOfAnotherUserIsRefused) {
  // Only root may give a folder away with chown, so other users skip the test.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user";
  TempDir tmp;
  ScopedEnv env{{"QUORBIT_STORAGE_DIR", std::nullopt}, {"HOME", ""}, {"TMPDIR", tmp.path().string()}};
  fs::path planted = tmp / ("quorbit-app-morvek-" + std::to_string(::getpid()));
  ASSERT_EQ(::mkdir(planted.c_str(), 0777), 0);
  ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  fs::path root = app::storage_root();
  EXPECT_NE(root, planted);
  struct stat st {};
  ASSERT_EQ(::lstat(root.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
}

}  // namespace
