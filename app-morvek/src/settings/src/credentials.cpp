// The API key in the Secret Service through libsecret's asynchronous password calls, and the store in memory.
#include "app/settings/credentials.hpp"

#include <libsecret/secret.h>

#include <fmt/format.h>

namespace app {

// Keeps one API key either in the keyring through libsecret or in memory, and reports each outcome
// through a callback. For libsecret, a request allocates a Call that passes through the C library
// as user data; the finish callback takes it back, turns a GError into a CredentialError, runs
// `done` and frees it. The cancel function given to the caller shares only the cancellable with
// that Call, so it may outlive it. The store in memory answers at once, or keeps requests in a
// list until they are released or cancelled.
std::string CredentialError::text() const {
  switch (kind) {
    case Kind::Unreachable: return "no Secret Service is reachable: " + message;
    case Kind::TimedOut: return fmt::format("the Secret Service did not answer within {} s", message);
    case Kind::Cancelled: return "the keyring prompt was cancelled";
    case Kind::Failed: break;
  }
  return "the Secret Service failed: " + message;
}

namespace {

const SecretSchema* schema() {
  // Static because the pointer goes to calls that finish after the caller has returned. The entry
  // with the null name ends the attribute list.
  static const SecretSchema s = {
      "org.zelk.Morvek.ApiKey",
      SECRET_SCHEMA_NONE,
      {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// Transport errors (no bus, nobody owning the service's name, a refused activation) mean there is nothing to keep
// the key; a cancelled call is a dismissed prompt or our own cancel; the rest is the service's own answer.
CredentialError classify(GError* error) {
  // The text is copied first because this function takes ownership of `error` and frees it before
  // returning.
  CredentialError out{CredentialError::Kind::Failed, error->message ? error->message : "unknown error"};
  // I/O cancellation and I/O timeouts are tested before the check of the whole I/O domain below,
  // which would otherwise report them as Unreachable.
  if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
    out.kind = CredentialError::Kind::Cancelled;
  } else if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT) ||
             g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMED_OUT)) {
    // Stays Failed, not TimedOut: text() prints the message of TimedOut as a number of seconds,
    // and the bus gives words.
    out.kind = CredentialError::Kind::Failed;
    out.message = "no answer from the service: " + out.message;
  } else if (error->domain == G_IO_ERROR) {
    out.kind = CredentialError::Kind::Unreachable;
  } else if (error->domain == G_DBUS_ERROR) {
    switch (error->code) {
      case G_DBUS_ERROR_SERVICE_UNKNOWN:
      case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
      case G_DBUS_ERROR_NO_SERVER:
      case G_DBUS_ERROR_DISCONNECTED:
      case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
      case G_DBUS_ERROR_SPAWN_FORK_FAILED:
      case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
      case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
      case G_DBUS_ERROR_SPAWN_FAILED:
      case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
      case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
      case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
      case G_DBUS_ERROR_SPAWN_FILE_INVALID:
      case G_DBUS_ERROR_SPAWN_NO_MEMORY:
        out.kind = CredentialError::Kind::Unreachable;
        break;
      default: break;
    }
  }
  g_error_free(error);
  return out;
}

// One call in flight: its answer and its cancellable, freed when libsecret calls back.
template <class Result>
struct Call {
  std::function<void(Result)> done;
  GCancellable* cancel = g_cancellable_new();
  ~Call() { g_object_unref(cancel); }
};

// The returned function holds its own reference to the cancellable, so calling it after the
// callback has deleted the Call still reaches a live object. A std::function must be copyable,
// hence the shared_ptr: all copies share that one reference, and the last of them drops it.
template <class Result>
CancelCall cancel_of(Call<Result>* call) {
  GCancellable* c = G_CANCELLABLE(g_object_ref(call->cancel));
  auto holder = std::shared_ptr<GCancellable>(c, [](GCancellable* p) { g_object_unref(p); });
  return [holder] { g_cancellable_cancel(holder.get()); };
}

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::string_view account) : account_(account) {}

  CancelCall load_api_key(std::function<void(KeyLookup)> done) override {
    auto* call = new Call<KeyLookup>{std::move(done)};
    CancelCall cancel = cancel_of(call);
    secret_password_lookup(schema(), call->cancel, &looked_up, call, "account", account_.c_str(), nullptr);
    return cancel;
  }

  CancelCall store_api_key(std::string key, std::function<void(KeyStored)> done) override {
    auto* call = new Call<KeyStored>{std::move(done)};
    CancelCall cancel = cancel_of(call);
    if (key.empty()) {
      secret_password_clear(schema(), call->cancel, &cleared, call, "account", account_.c_str(), nullptr);
    } else {
      secret_password_store(schema(), SECRET_COLLECTION_DEFAULT, "ZELK Morvek language-model API key", key.c_str(),
                            call->cancel, &stored, call, "account", account_.c_str(), nullptr);
    }
    return cancel;
  }

 private:
  static void looked_up(GObject*, GAsyncResult* result, gpointer data) {
    // Takes the Call back from libsecret, so each return below frees it, after `done` has run.
    std::unique_ptr<Call<KeyLookup>> call(static_cast<Call<KeyLookup>*>(data));
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_finish(result, &error);
    if (error) return call->done(std::unexpected(classify(error)));
    // Null without an error means that no item matched, which is an answer and not a failure.
    if (!secret) return call->done(std::optional<std::string>());
    std::string key(secret);
    secret_password_free(secret);
    call->done(std::optional<std::string>(std::move(key)));
  }

  static void stored(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call<KeyStored>> call(static_cast<Call<KeyStored>*>(data));
    GError* error = nullptr;
    gboolean ok = secret_password_store_finish(result, &error);
    if (error) return call->done(std::unexpected(classify(error)));
    // A dismissed prompt (creating or unlocking the keyring) ends the call without storing and without an error.
    if (!ok) return call->done(std::unexpected(CredentialError{CredentialError::Kind::Cancelled, ""}));
    call->done({});
  }

  static void cleared(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Call<KeyStored>> call(static_cast<Call<KeyStored>*>(data));
    GError* error = nullptr;
    secret_password_clear_finish(result, &error);  // false without an error: nothing was stored
    if (error) return call->done(std::unexpected(classify(error)));
    call->done({});
  }

  std::string account_;
};

}  // namespace

std::shared_ptr<CredentialStore> secret_service_store(std::string_view account) {
  return std::make_shared<SecretServiceStore>(account);
}

CancelCall MemoryCredentialStore::queue(Call call) {
  // Without `hold`, `done` runs before the caller has received its cancel function, which then
  // does nothing and is not counted in `cancels`.
  if (!hold) {
    call.answer();
    return [] {};
  }
  auto held = std::make_shared<Call>(std::move(call));
  held_.push_back(held);
  // Once the call has been answered and freed, or freed together with the store, lock() fails and
  // `this` is not touched.
  return [this, weak = std::weak_ptr<Call>(held)] {
    auto c = weak.lock();
    if (!c) return;
    ++cancels;
    // Removed before the callback runs, so held() no longer counts it there; `c` keeps the call
    // alive until the callback returns.
    std::erase(held_, c);
    c->cancelled();
  };
}

CancelCall MemoryCredentialStore::load_api_key(std::function<void(KeyLookup)> done) {
  ++load_calls;
  // `failure` and `key` are read when the answer runs, not when the call was made. With `hold`
  // set, storing "abc" and then loading makes answer_held() set the key first, so the load answers
  // "abc".
  return queue({.answer = [this, done] {
                  if (failure) return done(std::unexpected(*failure));
                  done(key);
                },
                .cancelled = [done] { done(std::unexpected(CredentialError{CredentialError::Kind::Cancelled, ""})); }});
}

CancelCall MemoryCredentialStore::store_api_key(std::string k, std::function<void(KeyStored)> done) {
  ++store_calls;
  return queue({.answer = [this, k = std::move(k), done] {
                  if (failure) return done(std::unexpected(*failure));
                  if (k.empty()) key.reset();
                  else key = k;
                  done({});
                },
                .cancelled = [done] { done(std::unexpected(CredentialError{CredentialError::Kind::Cancelled, ""})); }});
}

void MemoryCredentialStore::answer_held() {
  // The list is emptied before the first answer, so a callback that makes a new call adds to a
  // fresh list: the loop is not disturbed, and the new call waits for the next answer_held().
  auto calls = std::exchange(held_, {});
  for (auto& c : calls) c->answer();
}

}  // namespace app
