#pragma once
// Sets the remote database variables for one test and puts the environment back afterwards.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/env.hpp"

namespace app::appwrite::testing {

inline const std::vector<std::string> kRemoteVariables = {
    "APPWRITE_ENDPOINT",           "APPWRITE_PROJECT_ID",           "APPWRITE_API_KEY",
    "APPWRITE_DATABASE_ID",        "QUORBIT_DATABASE_ID",           "APPWRITE_LESSONS_COLLECTION_ID",
    "APPWRITE_GRAPHS_COLLECTION_ID", "APPWRITE_NODES_COLLECTION_ID", "APPWRITE_EDGES_COLLECTION_ID",
};

class EnvGuard : public testing_support::ScopedEnv {
 public:
  // Clears every remote database variable, then sets the given ones.
  explicit EnvGuard(const std::map<std::string, std::string>& values = {}) {
    for (const auto& name : kRemoteVariables) set(name, std::nullopt);
    for (const auto& [name, value] : values) set(name, value);
  }
};

}  // namespace app::appwrite::testing
