// Runs only inside with_keyring.sh: a private session bus with a real gnome-keyring as its Secret Service.
#include <gtest/gtest.h>

#include "app/settings/credentials.hpp"
#include "app/settings/settings.hpp"
#include "store_answer.hpp"
#include "testing/env.hpp"

namespace {

using testing_support::read_text;
using testing_support::ScopedEnv;
using testing_support::TempDir;

using testing_support::answer_of;

// The store answers through a callback; answer_of turns that into a return value, so the tests
// read in sequence.
app::KeyLookup lookup(app::CredentialStore& store) {
  return answer_of<app::KeyLookup>([&](auto done) { return store.load_api_key(done); });
}
app::KeyStored store_key(app::CredentialStore& store, std::string key) {
  return answer_of<app::KeyStored>([&](auto done) { return store.store_api_key(key, done); });
}

// The steps build on each other: the account must be empty at the start, then hold the key, then
// be empty again. Storing "" is how a key is removed. A failed lookup and a lookup that finds
// nothing are different answers, hence the check of the result before its content.
TEST(SecretService, StoresReadsAndRemovesTheKey) {
  auto store = app::secret_service_store("zelk-test-account");
  auto none = lookup(*store);
  ASSERT_TRUE(none) << none.error().text();
  EXPECT_FALSE(*none);
  auto stored = store_key(*store, "sk-real-keyring");
  ASSERT_TRUE(stored) << stored.error().text();
  auto other = lookup(*app::secret_service_store("zelk-other-account"));
  ASSERT_TRUE(other);
  EXPECT_FALSE(*other) << "items of other accounts do not match";
  auto back = lookup(*store);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, "sk-real-keyring");
  // Removal is confirmed by the lookup that follows, since success alone does not show that the
  // item is gone.
  ASSERT_TRUE(store_key(*store, ""));
  EXPECT_FALSE(*lookup(*store));
  ASSERT_TRUE(store_key(*store, "")) << "removing a key that is not there is no failure";
}

// The cancel comes straight after the request, but the answer arrives through the main loop, so
// the test turns the loop until the callback has run.
TEST(SecretService, ACancelledCallSaysSo) {
  auto store = app::secret_service_store("zelk-test-cancel");
  std::optional<app::KeyStored> out;
  app::CancelCall cancel = store->store_api_key("sk-never", [&out](app::KeyStored r) { out = std::move(r); });
  cancel();
  while (!out) g_main_context_iteration(nullptr, TRUE);
  // A store that finished before the cancel took hold may report success. If it fails, the reason
  // must be Cancelled.
  if (!*out) {
    EXPECT_EQ(out->error().kind, app::CredentialError::Kind::Cancelled) << out->error().text();
  }
  cancel();  // late: nothing happens
}

}  // namespace
