/*
 * Checks how the Appwrite configuration is read from environment variables and how its endpoint is
 * brought into one form. Endpoint, project id and key are required; the database and the
 * collections have defaults. Most tests are tables: EnvGuard sets a row's variables,
 * load_remote_config reads them, and the result is compared with an error text or a whole
 * configuration.
 */
#include "app/appwrite/config.hpp"

#include <gtest/gtest.h>

#include "env_guard.hpp"

namespace app::appwrite {
namespace {

using testing::EnvGuard;
using Vars = std::map<std::string, std::string>;

// The smallest set that loads. Rows start from it and change one thing, so a failure points to
// that change.
const Vars kRequired = {
    {"APPWRITE_ENDPOINT", "https://db.example.org/v1"},
    {"APPWRITE_PROJECT_ID", "proj"},
    {"APPWRITE_API_KEY", "key"},
};

// Returns base with the entries of extra added or replacing those of the same name. Since base is
// a copy, kRequired itself stays unchanged for the next row.
Vars with(Vars base, const Vars& extra) {
  for (const auto& [k, v] : extra) base[k] = v;
  return base;
}

TEST(NormalizeEndpoint, Table) {
  struct Row {
    const char* name;
    std::string input;
    std::string expected;  // empty: EmptyEndpoint
  };
  const Row rows[] = {
      {"ends in /v1", "https://h/v1", "https://h/v1"},
      {"trailing slashes after /v1", "https://h/v1///", "https://h/v1"},
      {"no path", "https://h", "https://h/v1"},
      {"host and port only, trailing slash", "http://127.0.0.1:8080/", "http://127.0.0.1:8080/v1"},
      {"upper-case V1 is another segment", "https://h/V1", "https://h/V1/v1"},
      {"v2", "https://h/v2", "https://h/v2/v1"},
      {"/v1 inside the path", "https://h/v1/x", "https://h/v1/x/v1"},
      {"white space around", " \t https://h/api/ \n", "https://h/api/v1"},
      {"only slashes", "///", ""},
      {"slashes inside white space", "  //  ", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = normalize_endpoint(row.input);
    if (row.expected.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().text(), "APPWRITE_ENDPOINT trống");
    } else {
      ASSERT_TRUE(got) << got.error().text();
      EXPECT_EQ(*got, row.expected);
    }
  }
}

TEST(LoadRemoteConfig, ErrorTable) {
  struct Row {
    const char* name;
    Vars vars;
    std::string expected;
  };
  // The first problem is the one reported, in the order endpoint, project, key. A blank endpoint
  // counts as missing, whereas "///" is present but has nothing left after normalising, hence the
  // different text. Blank includes Unicode spaces such as U+3000 and U+00A0, and a value with the
  // byte 0xFF, which cannot occur in UTF-8, counts as absent.
  const Row rows[] = {
      {"nothing set reports the endpoint only", {}, "thiếu biến môi trường APPWRITE_ENDPOINT"},
      {"blank endpoint is missing", with(kRequired, {{"APPWRITE_ENDPOINT", "   "}}),
       "thiếu biến môi trường APPWRITE_ENDPOINT"},
      {"endpoint of slashes is empty", with(kRequired, {{"APPWRITE_ENDPOINT", "///"}}), "APPWRITE_ENDPOINT trống"},
      {"endpoint present, project and key missing", {{"APPWRITE_ENDPOINT", "https://h"}},
       "thiếu biến môi trường APPWRITE_PROJECT_ID"},
      {"key missing", {{"APPWRITE_ENDPOINT", "https://h"}, {"APPWRITE_PROJECT_ID", "p"}},
       "thiếu biến môi trường APPWRITE_API_KEY"},
      {"key blank with Unicode space", with(kRequired, {{"APPWRITE_API_KEY", "\u3000\u00a0"}}),
       "thiếu biến môi trường APPWRITE_API_KEY"},
      {"project not UTF-8 counts as absent", with(kRequired, {{"APPWRITE_PROJECT_ID", "p\xff"}}),
       "thiếu biến môi trường APPWRITE_PROJECT_ID"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EnvGuard env(row.vars);
    auto got = load_remote_config();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text(), row.expected);
  }
}

TEST(LoadRemoteConfig, ValueTable) {
  struct Row {
    const char* name;
    Vars vars;
    AppwriteConfig expected;
  };
  const AppwriteConfig defaults{"https://db.example.org/v1", "proj", "key", "quorbit_db", "Lessons",
                                "CurriculumGraphs", "CurriculumNodes", "CurriculumEdges"};
  // Copies the defaults and applies one edit, so a row names just the fields that differ.
  auto changed = [&](auto edit) {
    AppwriteConfig c = defaults;
    edit(c);
    return c;
  };
  // Endpoint, project and key are trimmed, but database and collection ids keep their spaces: " L
  // " stays " L ". A blank id gives the default. QUORBIT_DATABASE_ID is read when
  // APPWRITE_DATABASE_ID is absent; one that is set but blank goes straight to the default and the
  // older name is ignored.
  const Row rows[] = {
      {"defaults", kRequired, defaults},
      {"required values are trimmed",
       with(kRequired, {{"APPWRITE_ENDPOINT", " https://db.example.org/ "},
                        {"APPWRITE_PROJECT_ID", " proj "},
                        {"APPWRITE_API_KEY", "\tkey\n"}}),
       defaults},
      {"collections are kept as read",
       with(kRequired, {{"APPWRITE_LESSONS_COLLECTION_ID", " L "},
                        {"APPWRITE_GRAPHS_COLLECTION_ID", "G"},
                        {"APPWRITE_NODES_COLLECTION_ID", "N"},
                        {"APPWRITE_EDGES_COLLECTION_ID", "E"}}),
       changed([](AppwriteConfig& c) {
         c.lessons_collection = " L ";
         c.graphs_collection = "G";
         c.nodes_collection = "N";
         c.edges_collection = "E";
       })},
      {"blank collection gives the default", with(kRequired, {{"APPWRITE_NODES_COLLECTION_ID", "  "}}), defaults},
      {"database id as read", with(kRequired, {{"APPWRITE_DATABASE_ID", " db1 "}}),
       changed([](AppwriteConfig& c) { c.database_id = " db1 "; })},
      {"blank database id does not fall back to the older name",
       with(kRequired, {{"APPWRITE_DATABASE_ID", " "}, {"QUORBIT_DATABASE_ID", "old"}}), defaults},
      {"older name untrimmed when the new one is absent", with(kRequired, {{"QUORBIT_DATABASE_ID", " old "}}),
       changed([](AppwriteConfig& c) { c.database_id = " old "; })},
      {"blank older name gives the default", with(kRequired, {{"QUORBIT_DATABASE_ID", ""}}), defaults},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EnvGuard env(row.vars);
    auto got = load_remote_config();
    ASSERT_TRUE(got) << got.error().text();
    // Compares the whole configuration, while the message shows three fields. A mismatch in
    // another field fails without being visible there.
    EXPECT_TRUE(*got == row.expected) << got->endpoint << " | " << got->database_id << " | " << got->lessons_collection;
  }
}

// Changes a variable between calls and expects the next call to notice. Keeping the first result
// would make the second call succeed with the old project id.
TEST(LoadRemoteConfig, ReadsTheEnvironmentAnewEachCall) {
  EnvGuard env(kRequired);
  ASSERT_TRUE(load_remote_config());
  unsetenv("APPWRITE_PROJECT_ID");
  auto got = load_remote_config();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().text(), "thiếu biến môi trường APPWRITE_PROJECT_ID");
  setenv("APPWRITE_PROJECT_ID", "p2", 1);
  ASSERT_TRUE(load_remote_config());
  EXPECT_EQ(load_remote_config()->project_id, "p2");
}

}  // namespace
}  // namespace app::appwrite
