// Runs only inside with_keyring.sh: a private session bus with a real gnome-keyring as its Secret Service.
#include <gtest/gtest.h>

#include "app/settings/credentials.hpp"
#include "app/settings/settings.hpp"
#include "testing/env.hpp"

namespace {

using testing_support::read_text;
using testing_support::ScopedEnv;
using testing_support::TempDir;

TEST(SecretService, StoresReadsAndRemovesTheKey) {
  auto store = app::secret_service_store("zelk-test-account");
  auto none = store->load_api_key();
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none);
  ASSERT_TRUE(store->store_api_key("sk-real-keyring"));
  auto other = app::secret_service_store("zelk-other-account")->load_api_key();
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other) << "items of other accounts do not match";
  auto back = store->load_api_key();
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, "sk-real-keyring");
  ASSERT_TRUE(store->store_api_key(""));
  EXPECT_FALSE(*store->load_api_key());
}

TEST(SecretService, SettingsRoundTripKeepsTheKeyOutOfTheFile) {
  TempDir tmp;
  ScopedEnv env{{"QUORBIT_STORAGE_DIR", tmp.path().string()}, {"LLM_API_KEY", std::nullopt}};
  auto store = app::secret_service_store("zelk-test-settings");
  app::Settings s = app::Settings::defaults();
  s.api_key = "sk-through-settings";
  ASSERT_TRUE(s.save(*store));
  EXPECT_EQ(read_text(tmp / "settings.json").find("sk-through-settings"), std::string::npos);
  EXPECT_EQ(app::Settings::load(*store, app::SearchDirs{}).api_key, "sk-through-settings");
}

}  // namespace
