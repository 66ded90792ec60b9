#pragma once
// Where the language-model API key is kept: the desktop's Secret Service. Every call is asynchronous: the store
// may be missing, slow to start, never answer, or show the keyring's password prompt, and the window must not wait.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace app {

// Why the credential store gave no answer.
struct CredentialError {
  enum class Kind : std::uint8_t {
    Unreachable,  // no session bus, no Secret Service on it, or its activation was refused
    TimedOut,     // no answer within the time limit
    Cancelled,    // the keyring's prompt was cancelled
    Failed,       // the service answered with an error
  };
  Kind kind = Kind::Failed;
  std::string message;  // the service's or the bus's own words; the limit in seconds for TimedOut

  // One line for the settings form, e.g. "no Secret Service is reachable: The name … was not provided".
  std::string text() const;
  bool operator==(const CredentialError&) const = default;
};

using KeyLookup = std::expected<std::optional<std::string>, CredentialError>;
using KeyStored = std::expected<void, CredentialError>;

// Cancels a call that has not answered; its answer, if one still comes, is a Cancelled error. Safe to call late.
using CancelCall = std::function<void()>;

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // Asks for the stored key (nullopt when none is stored). `done` runs once, on the UI thread.
  virtual CancelCall load_api_key(std::function<void(KeyLookup)> done) = 0;
  // Stores `key`, or removes the stored key when `key` is empty. `done` runs once, on the UI thread.
  virtual CancelCall store_api_key(std::string key, std::function<void(KeyStored)> done) = 0;
};

// The Secret Service (libsecret's asynchronous calls on the UI thread's main context); the key is an item of the
// schema "org.zelk.Morvek.ApiKey" with the attribute "account" set to `account`.
std::shared_ptr<CredentialStore> secret_service_store(std::string_view account = "llm-api-key");

// A store in memory, scriptable by tests. `failure`, when set, is the answer of every call. With `hold` set, calls
// wait in `held` until `answer_held()`; a cancelled call that waits answers Cancelled at once.
class MemoryCredentialStore final : public CredentialStore {
 public:
  std::optional<std::string> key;
  std::optional<CredentialError> failure;
  bool hold = false;
  int load_calls = 0;
  int store_calls = 0;
  int cancels = 0;

  CancelCall load_api_key(std::function<void(KeyLookup)> done) override;
  CancelCall store_api_key(std::string key, std::function<void(KeyStored)> done) override;
  // Answers every held call as the store stands now, in the order they came.
  void answer_held();
  std::size_t held() const { return held_.size(); }

 private:
  struct Call {
    std::function<void()> answer;     // answers as the store stands when it runs
    std::function<void()> cancelled;  // answers Cancelled
  };
  CancelCall queue(Call call);
  std::vector<std::shared_ptr<Call>> held_;
};

}  // namespace app
