// The API key in the Secret Service through libsecret's synchronous password calls.
#include "app/settings/credentials.hpp"

#include <libsecret/secret.h>

namespace app {

namespace {

const SecretSchema* schema() {
  static const SecretSchema s = {
      "org.zelk.Morvek.ApiKey",
      SECRET_SCHEMA_NONE,
      {{"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

// No bus, no service on the bus and a refused activation all mean the same to the user: nothing to keep the key.
std::string describe(GError* error) {
  std::string message = error->message ? error->message : "unknown error";
  bool unreachable = error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR;
  g_error_free(error);
  return (unreachable ? "no Secret Service is reachable: " : "the Secret Service failed: ") + message;
}

class SecretServiceStore final : public CredentialStore {
 public:
  explicit SecretServiceStore(std::string_view account) : account_(account) {}

  std::expected<std::optional<std::string>, std::string> load_api_key() override {
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(schema(), nullptr, &error, "account", account_.c_str(), nullptr);
    if (error) return std::unexpected(describe(error));
    if (!secret) return std::nullopt;
    std::string key(secret);
    secret_password_free(secret);
    return key;
  }

  std::expected<void, std::string> store_api_key(std::string_view key) override {
    GError* error = nullptr;
    if (key.empty()) {
      secret_password_clear_sync(schema(), nullptr, &error, "account", account_.c_str(), nullptr);
    } else {
      std::string text(key);
      secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, "ZELK Morvek language-model API key",
                                 text.c_str(), nullptr, &error, "account", account_.c_str(), nullptr);
    }
    if (error) return std::unexpected(describe(error));
    return {};
  }

 private:
  std::string account_;
};

}  // namespace

std::unique_ptr<CredentialStore> secret_service_store(std::string_view account) {
  return std::make_unique<SecretServiceStore>(account);
}

}  // namespace app
