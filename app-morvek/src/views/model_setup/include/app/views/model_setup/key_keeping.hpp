#pragma once
// The API key between the settings and the credential store. The root makes one `KeyKeeping` and provides it by
// context: the start-up read of the stored key and every save run as the root's tasks, so they finish whatever
// view is shown, and the settings form shows what they are waiting for. Every store call has a time limit.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/settings/credentials.hpp"
#include "app/settings/settings.hpp"
#include "ui/component.hpp"
#include "ui/platform.hpp"

namespace app {

inline constexpr std::chrono::seconds kKeyLookupLimit{10};
// Long enough for the keyring's password prompt to be answered; the window works meanwhile.
inline constexpr std::chrono::seconds kKeyStoreLimit{60};

// The start-up read of the stored key.
struct KeyLookupState {
  enum class Phase : std::uint8_t { Idle, Pending, Done, Failed };
  Phase phase = Phase::Idle;
  std::string error;  // the store's line, when Failed
  bool operator==(const KeyLookupState&) const = default;
};

enum class SavePhase : std::uint8_t { Idle, Writing, StoringKey };

struct KeyKeeping {
  std::shared_ptr<CredentialStore> store;
  ui::Spawner spawner;  // the root's
  ui::Platform platform;
  ui::Signal<KeyLookupState> lookup;
  ui::Signal<SavePhase> saving;
};

// On the root's first render: the signals, the store from `make_store`, the context, and (after that render) the
// read of the stored key when settings.json gave none.
const KeyKeeping& use_key_keeping(ui::Scope& scope, const std::function<std::shared_ptr<CredentialStore>()>& make_store,
                                  ui::Signal<Settings> settings);

// Asks the store for the key and hands it to the settings, unless a save reached the store first.
ui::Task<void> read_stored_key(KeyKeeping keys, ui::Signal<Settings> settings);

// Saves the settings as they are held: settings.json first (with the key it already holds, so that nothing is lost
// whatever the store answers), then the key into the store when it changed or still lies in the file, then
// settings.json again without the key, or with it when the store could not take it. Sets the notice to
// "✅ Đã lưu cài đặt thành công.", a "⚠️" line naming where the key stayed, or "❌ " with the write's error.
ui::Task<void> save_model_settings(KeyKeeping keys, ui::Signal<Settings> settings,
                                   ui::Signal<std::string> settings_notice);

}  // namespace app
