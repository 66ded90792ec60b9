#pragma once
// Sets the remote database variables for one test and puts the environment back afterwards.

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace app::appwrite::testing {

inline const std::vector<std::string> kRemoteVariables = {
    "APPWRITE_ENDPOINT",           "APPWRITE_PROJECT_ID",           "APPWRITE_API_KEY",
    "APPWRITE_DATABASE_ID",        "QUORBIT_DATABASE_ID",           "APPWRITE_LESSONS_COLLECTION_ID",
    "APPWRITE_GRAPHS_COLLECTION_ID", "APPWRITE_NODES_COLLECTION_ID", "APPWRITE_EDGES_COLLECTION_ID",
};

class EnvGuard {
 public:
  // Clears every remote database variable, then sets the given ones.
  explicit EnvGuard(const std::map<std::string, std::string>& values = {}) {
    for (const auto& name : kRemoteVariables) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
      unsetenv(name.c_str());
    }
    for (const auto& [name, value] : values) setenv(name.c_str(), value.c_str(), 1);
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) setenv(name.c_str(), value->c_str(), 1);
      else unsetenv(name.c_str());
    }
  }
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace app::appwrite::testing
