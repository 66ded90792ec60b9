/*
 * Reads the API key from the credential store at start and moves it there on a save.
 * `use_key_keeping` builds the shared `KeyKeeping` and, after the render, spawns the read if the
 * settings want a stored key. The two tasks meet in `lookup`: a save whose key the store took sets
 * it to Done, and a read that comes back to find it no longer Pending drops its answer. `saving`
 * goes from Idle to Writing, then to StoringKey when there is a key to send, and returns to Idle
 * at the end of the save, failed or not.
 */
#include "app/views/model_setup/key_keeping.hpp"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "storage/log.hpp"

namespace app {

namespace {

constexpr std::string_view kTarget = "app_morvek::settings";

// Runs one store call, answering TimedOut (and cancelling the call, which dismisses a prompt) when `limit` passes
// first.
template <class R, class Call>
ui::Task<R> within_limit(ui::Scheduler* scheduler, std::chrono::seconds limit, Call call) {
  // Shared with the start callback, which fills in the timer's id; the code after the wait needs
  // that id to cancel it.
  auto timer = std::make_shared<std::uint64_t>(0);
  auto op = ui::wait_for<R>([&call, scheduler, limit, timer](ui::Resolver<R> answer) {
    CancelCall cancel = call([answer](R r) { answer(std::move(r)); });
    *timer = scheduler->start_timer(limit, [answer, cancel, limit] {
      // Answers before cancelling, so the waiting task gets TimedOut first, whatever the cancelled
      // call may still report. The text is the bare number of seconds, "10" for the lookup.
      answer(std::unexpected(CredentialError{CredentialError::Kind::TimedOut, std::to_string(limit.count())}));
      cancel();
    });
  });
  R result = co_await op;
  // Needed when the store answered first, even at once: the timer is started after the call in
  // either case and would otherwise stay pending until the limit.
  scheduler->cancel_timer(*timer);
  co_return result;
}

std::string stored_in_file(const CredentialError& why) {
  return fmt::format("⚠️ Đã lưu cài đặt. Khóa API được lưu trong tệp settings.json vì chưa lưu được vào kho khóa "
                     "({}); lần lưu sau, khi kho khóa trả lời, khóa sẽ được chuyển vào đó.",
                     why.text());
}

std::string not_removed(const CredentialError& why) {
  return fmt::format("⚠️ Đã lưu cài đặt, nhưng chưa xóa được khóa API khỏi kho khóa ({}); lần lưu sau sẽ thử lại.",
                     why.text());
}

}  // namespace

const KeyKeeping& use_key_keeping(ui::Scope& s, const std::function<std::shared_ptr<CredentialStore>()>& make_store,
                                  ui::Signal<Settings> settings) {
  auto store = s.use_signal([&] { return make_store(); });
  auto lookup = s.use_signal(KeyLookupState{});
  auto saving = s.use_signal(SavePhase::Idle);
  const KeyKeeping& keys = s.provide_context(KeyKeeping{.store = store.peek(),
                                                        .spawner = s.spawner(),
                                                        .platform = s.use_platform(),
                                                        .lookup = lookup,
                                                        .saving = saving});
  // The effect takes a copy of `keys`, as do the tasks, so none of them depends on a reference
  // from this render.
  s.use_effect(0, [keys, settings] {
    if (settings.peek().wants_stored_key() && keys.lookup.peek().phase == KeyLookupState::Phase::Idle)
      keys.spawner.spawn(read_stored_key(keys, settings));
  });
  return keys;
}

ui::Task<void> read_stored_key(KeyKeeping keys, ui::Signal<Settings> settings) {
  keys.lookup.set({KeyLookupState::Phase::Pending, {}});
  std::shared_ptr<CredentialStore> store = keys.store;
  auto reading = within_limit<KeyLookup>(&keys.platform.scheduler(), kKeyLookupLimit,
                                         [store](std::function<void(KeyLookup)> done) {
                                           return store->load_api_key(std::move(done));
                                         });
  KeyLookup found = co_await reading;
  // A save that reached the store meanwhile knows better than this answer.
  if (keys.lookup.peek().phase != KeyLookupState::Phase::Pending) co_return;
  if (!found) {
    storage::log::warn(kTarget, "settings: the stored API key was not read: {}", found.error().text());
    keys.lookup.set({KeyLookupState::Phase::Failed, found.error().text()});
    co_return;
  }
  // A store that answers without a key also ends as Done, with the settings left as they are.
  // `api_key_edited` is not looked at here: keeping a key typed meanwhile is left to
  // `take_stored_key`.
  keys.lookup.set({KeyLookupState::Phase::Done, {}});
  if (*found) settings.with_mut([&](Settings& s) { s.take_stored_key(std::move(**found)); });
}

ui::Task<void> save_model_settings(KeyKeeping keys, ui::Signal<Settings> settings,
                                   ui::Signal<std::string> settings_notice) {
  // A copy, because typing goes on during the waits below: both writes and the store call must see
  // the same record.
  const Settings current = settings.peek();
  // Absent means the store is not asked at all; present but empty means the stored key is to be
  // removed.
  const std::optional<std::string> for_store = current.key_for_store();
  keys.saving.set(SavePhase::Writing);
  auto first = ui::run_blocking([current] { return current.write_file(current.api_key_in_file); });
  auto written = co_await first;
  if (!written) {
    keys.saving.set(SavePhase::Idle);
    settings_notice.set("❌ " + written.error().text());
    co_return;
  }
  // What the file should hold in the end; it starts as what the first write has just put there.
  std::string file_key = current.api_key_in_file;
  std::optional<CredentialError> store_error;
  if (for_store) {
    keys.saving.set(SavePhase::StoringKey);
    std::shared_ptr<CredentialStore> store = keys.store;
    auto storing = within_limit<KeyStored>(&keys.platform.scheduler(), kKeyStoreLimit,
                                           [store, key = *for_store](std::function<void(KeyStored)> done) {
                                             return store->store_api_key(key, std::move(done));
                                           });
    KeyStored stored = co_await storing;
    if (stored) {
      file_key.clear();
      // The store now holds what this save gave it (or nothing): a read still under way, or one that failed,
      // has nothing left to tell.
      if (keys.lookup.peek().phase != KeyLookupState::Phase::Done) keys.lookup.set({KeyLookupState::Phase::Done, {}});
    } else {
      store_error = stored.error();
      storage::log::warn(kTarget, "settings: the API key was not stored: {}", store_error->text());
      file_key = *for_store;  // the key stays in the file; a removal that failed leaves none there
    }
    // Skips a write that would change nothing. A new key taken by the store with none in the file
    // compares "" with "" and is done; a file that held "sk-a" is rewritten without it.
    if (file_key != current.api_key_in_file) {
      keys.saving.set(SavePhase::Writing);
      auto second = ui::run_blocking([current, file_key] { return current.write_file(file_key); });
      auto rewritten = co_await second;
      if (!rewritten) {
        keys.saving.set(SavePhase::Idle);
        // Returns before the settings are touched, so `api_key_in_file` and the edited flag still
        // describe the state before this save and the next one starts from there.
        settings_notice.set("❌ " + rewritten.error().text());
        co_return;
      }
    }
  }
  settings.with_mut([&](Settings& s) {
    s.api_key_in_file = file_key;
    // Typed again meanwhile, or a store that still has to follow the edit: the next save tries again.
    if (s.api_key == current.api_key && !store_error) s.api_key_edited = false;
  });
  keys.saving.set(SavePhase::Idle);
  // `store_error` is set only where `for_store` has a value, so the dereference below is covered.
  if (!store_error) settings_notice.set("✅ Đã lưu cài đặt thành công.");
  else settings_notice.set(for_store->empty() ? not_removed(*store_error) : stored_in_file(*store_error));
}

}  // namespace app
