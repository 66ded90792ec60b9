#pragma once
// Where the language-model API key is kept: the desktop's Secret Service, never a file.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace app {

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The stored key; nullopt when none is stored. The error text says why the store could not be asked.
  [[nodiscard]] virtual std::expected<std::optional<std::string>, std::string> load_api_key() = 0;
  // Stores `key`, or removes the stored key when `key` is empty. The error text says why that failed, e.g.
  // "no Secret Service is reachable: ...".
  [[nodiscard]] virtual std::expected<void, std::string> store_api_key(std::string_view key) = 0;
};

// The Secret Service (libsecret) of the session bus; the key is an item of the schema "org.zelk.Morvek.ApiKey"
// with the attribute "account" set to `account`. Every call talks to the service anew and blocks until it answers.
std::unique_ptr<CredentialStore> secret_service_store(std::string_view account = "llm-api-key");

// A store in memory, scriptable by tests: `failure`, when set, is the error text of every call.
class MemoryCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> key;
  std::optional<std::string> failure;
  int store_calls = 0;

  std::expected<std::optional<std::string>, std::string> load_api_key() override {
    if (failure) return std::unexpected(*failure);
    return key;
  }
  std::expected<void, std::string> store_api_key(std::string_view k) override {
    ++store_calls;
    if (failure) return std::unexpected(*failure);
    if (k.empty()) key.reset();
    else key = std::string(k);
    return {};
  }
};

}  // namespace app
