/*
 * Checks settings from the JSON text up to the credential store. Plain tests cover parsing and
 * writing on strings; the fixture's tests run load and write_file against a storage root in a
 * temporary folder. Much of it concerns one rule: values from the environment are used but not
 * saved, and keys reach the file or the store just where they belong. The tests at the end cover
 * the store's failures and their messages.
 */
#include "app/settings/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/settings/credentials.hpp"
#include "storage/log.hpp"
#include "testing/blocking_files.hpp"
#include "store_answer.hpp"
#include "testing/env.hpp"

namespace {

using testing_support::read_text;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_text;
namespace fs = std::filesystem;

// A storage root in a fresh folder and an environment without any of the variables settings read.
class SettingsTest : public ::testing::Test {
 protected:
  // Unsets the variables that load reads, so that the shell running the tests cannot change a
  // result. The root is named but not created; tests that need it create it themselves, and one
  // checks that load does not.
  SettingsTest()
      : env_{{"QUORBIT_STORAGE_DIR", (tmp_ / "root").string()},
             {"LLM_BASE_URL", std::nullopt},
             {"LLM_API_KEY", std::nullopt},
             {"LLM_MODEL", std::nullopt},
             {"QUORBIT_DATA_DIR", std::nullopt},
             {"QUORBIT_UPDATE_URL", std::nullopt}} {}

  fs::path root() const { return tmp_ / "root"; }
  fs::path file() const { return root() / "settings.json"; }
  // Sorted, because a directory iterator gives its entries in no fixed order. The root must exist,
  // or the iterator throws.
  std::vector<std::string> root_names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(root())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Declared before env_, whose initializer uses it: members are built in order of declaration.
  TempDir tmp_;
  ScopedEnv env_;
  // With neither folder set, load finds no .env, and a file near the build folder cannot leak into
  // a test.
  app::SearchDirs no_dotenv_{};
};

// Runs parse_settings alone, without disk or environment. Rows that succeed leave out data_dir, so
// the default handed in must come back; rows that fail must give the exact message.
TEST(SettingsFile, ReadingRules) {
  const fs::path lessons = "/root/lessons";
  // The smallest valid content, without braces, so that rows can add keys after it.
  const std::string three = R"("base_url": "https://x/v1", "api_key": "", "model": "m")";
  struct Row {
    const char* name;
    std::string text;
    std::string error;  // the reader's message, or empty when the read succeeds
  };
  // Null separates the two kinds of key that may be left out: python_path takes it as unset, while
  // data_dir and update_feed_url refuse it.
  const Row rows[] = {
      {"three required keys", "{" + three + "}", ""},
      {"unknown key skipped", "{" + three + R"(, "theme": {"dark": true}})", ""},
      {"optional texts accept null", "{" + three + R"(, "python_path": null, "skipped_update_version": null})", ""},
      {"missing model", R"({"base_url": "https://x/v1", "api_key": ""})", "missing field `model`"},
      {"first missing key in declaration order", R"({"model": "m"})", "missing field `base_url`"},
      {"repeated key", "{" + three + R"(, "model": "n"})", "duplicate field `model`"},
      {"null data_dir", "{" + three + R"(, "data_dir": null})", "invalid type: null, expected a string"},
      {"null update_feed_url", "{" + three + R"(, "update_feed_url": null})", "invalid type: null, expected a string"},
      {"null required key", R"({"base_url": null, "api_key": "", "model": "m"})",
       "invalid type: null, expected a string"},
      {"not an object", "7", "invalid type: integer `7`, expected struct Settings"},
      {"trailing characters", "{" + three + "} x", "trailing characters"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto s = app::parse_settings(row.text, lessons);
    if (row.error.empty()) {
      // ASSERT, since the lines below look into the value, which a failed parse does not have.
      ASSERT_TRUE(s) << s.error().text();
      EXPECT_EQ(s->base_url, "https://x/v1");
      EXPECT_EQ(s->model, "m");
      EXPECT_EQ(s->data_dir, lessons);
      EXPECT_EQ(s->update_feed_url, "");
      EXPECT_FALSE(s->python_path);
      EXPECT_FALSE(s->skipped_update_version);
    } else {
      ASSERT_FALSE(s);
      // Compares the bare message; text() would add the line and column.
      EXPECT_EQ(s.error().message, row.error);
    }
  }
}

// The whole text is compared, so key order, indentation and the nulls for unset optionals are all
// fixed. The second half fills the optional fields and reads the text back.
TEST(SettingsFile, WritesAllSevenKeysInOrderWithNulls) {
  app::Settings s;
  s.base_url = "https://llm.example/v1";
  s.api_key = "";
  s.model = "small";
  s.data_dir = "/data/lessons";
  EXPECT_EQ(app::settings_to_json(s), R"({
  "base_url": "https://llm.example/v1",
  "api_key": "",
  "model": "small",
  "python_path": null,
  "data_dir": "/data/lessons",
  "update_feed_url": "",
  "skipped_update_version": null
})");
  s.python_path = "/usr/bin/python3";
  s.skipped_update_version = "1.4.0";
  s.update_feed_url = "https://feed.example/latest.json";
  // A default folder other than the real one shows that data_dir came from the text.
  auto back = app::parse_settings(app::settings_to_json(s), "/elsewhere");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
}

// No file is the state of a first start: defaults, no log line, no message for the form.
TEST_F(SettingsTest, MissingFileGivesTheDefaultsSilently) {
  storage::log::Capture capture;
  app::Settings s = app::Settings::load(no_dotenv_);
  EXPECT_EQ(s.base_url, app::kDefaultBaseUrl);
  EXPECT_EQ(s.model, app::kDefaultModel);
  EXPECT_EQ(s.data_dir, root() / "lessons");
  EXPECT_TRUE(capture.lines().empty());
  // Loading must not create the storage root; the folder is made by write_file.
  EXPECT_FALSE(fs::exists(root()));
  EXPECT_EQ(s.file_problem, std::nullopt) << "a missing file is no problem to tell";
}

// Covers the three ways content can be unusable: a missing key, bytes that are not UTF-8, and an
// empty file. In each case the original must survive under another name, so that the save which
// follows cannot overwrite it.
TEST_F(SettingsTest, UnusableFileIsMovedAsideBeforeTheDefaultsApply) {
  struct Row {
    const char* name;
    std::string content;
    std::string reason;
  };
  // The reason includes the position. In the first row the closing brace is character 46, and that
  // is where the reader knows that no model will follow.
  const Row rows[] = {
      {"no model", R"({"base_url": "https://mine/v1", "api_key": ""})", "missing field `model` at line 1 column 46"},
      {"not utf-8", "{\"base_url\": \"\xff\"}", "not valid UTF-8"},
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Empties the root, so that the one name found later is this row's file and not one kept from
    // an earlier row.
    fs::remove_all(root());
    write_text(file(), row.content);
    storage::log::Capture capture;
    app::Settings s = app::Settings::load(no_dotenv_);
    EXPECT_EQ(s.base_url, app::kDefaultBaseUrl);
    auto names = root_names();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_TRUE(names[0].starts_with("settings.json.unreadable-")) << names[0];
    // The kept file must have the same bytes, bad ones included, or the user could not repair it.
    EXPECT_EQ(read_text(root() / names[0]), row.content);
    // One line for the whole event: the reason and the new place are told together.
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_EQ(capture.lines()[0].level, storage::log::Level::Error);
    EXPECT_EQ(capture.lines()[0].message, "settings: " + file().string() + " cannot be used (" + row.reason +
                                              "); moved it to " + (root() / names[0]).string() +
                                              " and using the defaults");
    // The form is told why it shows the defaults and where the author's file is kept.
    EXPECT_EQ(s.file_problem, "⚠️ Không đọc được tệp cài đặt (settings.json): " + row.reason +
                                  " — tệp được giữ lại ở " + (root() / names[0]).string() + ".");
    // The next save writes a new file beside the kept one.
    ASSERT_TRUE(s.write_file(""));
    // The new settings.json and the kept file.
    EXPECT_EQ(root_names().size(), 2u);
  }
}

// A pipe opened for reading blocks until a writer appears, so a plain open would hang the start of
// the program. The reader must refuse it, after which it is moved aside like a bad file.
TEST_F(SettingsTest, AFileThatIsNoRegularFileIsNotWaitedOnAndIsMovedAside) {
  fs::create_directories(root());
  ASSERT_TRUE(testing_support::make_fifo(file()));
  storage::log::Capture capture;
  // Declared outside the lambda, because the checks below need the loaded settings.
  app::Settings s;
  // Without the time limit a blocking open would hang the test run instead of failing this test.
  EXPECT_TRUE(testing_support::returns_within([&] { s = app::Settings::load(no_dotenv_); }, {file()}));
  EXPECT_EQ(s.base_url, app::kDefaultBaseUrl);
  auto names = root_names();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with("settings.json.unreadable-")) << names[0];
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].message, "settings: " + file().string() + " cannot be used (cannot open " +
                                            file().string() + ": not a regular file); moved it to " +
                                            (root() / names[0]).string() + " and using the defaults");
  EXPECT_EQ(s.file_problem, "⚠️ Không đọc được tệp cài đặt (settings.json): cannot open " + file().string() +
                                ": not a regular file — tệp được giữ lại ở " + (root() / names[0]).string() + ".");
}

// The file gives a value of its own to the fields that are overridden, apart from api_key, so it
// shows which source won. An empty variable is an override too, while an unset one or one that is
// not UTF-8 leaves the file's value.
TEST_F(SettingsTest, OverridesApplyInOrderOverTheFile) {
  write_text(file(), R"({"base_url": "https://file/v1", "api_key": "", "model": "file-model",
                         "data_dir": "/file/lessons", "update_feed_url": "https://file/feed"})");
  struct Row {
    const char* name;
    const char* var;
    std::optional<std::string> value;
    // A pointer to member lets one loop check different fields.
    std::string app::Settings::*field;
    std::string expected;
  };
  const Row rows[] = {
      {"no override keeps the file", "LLM_MODEL", std::nullopt, &app::Settings::model, "file-model"},
      {"empty LLM_MODEL empties model", "LLM_MODEL", "", &app::Settings::model, ""},
      {"LLM_BASE_URL", "LLM_BASE_URL", "https://env/v1", &app::Settings::base_url, "https://env/v1"},
      {"LLM_API_KEY", "LLM_API_KEY", "sk-env", &app::Settings::api_key, "sk-env"},
      {"QUORBIT_UPDATE_URL", "QUORBIT_UPDATE_URL", "", &app::Settings::update_feed_url, ""},
      {"override that is not utf-8 is ignored", "LLM_MODEL", "\xff", &app::Settings::model, "file-model"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Set inside the loop, so that one row's variable is gone before the next row loads.
    ScopedEnv env{{row.var, row.value}};
    app::Settings s = app::Settings::load(no_dotenv_);
    EXPECT_EQ(s.*row.field, row.expected);
  }
  // data_dir is a path, not a string, so it does not fit the table's member pointer.
  ScopedEnv data{{"QUORBIT_DATA_DIR", "/env/lessons"}};
  EXPECT_EQ(app::Settings::load(no_dotenv_).data_dir, fs::path("/env/lessons"));
}

// Follows each variable through load, save and reload. With LLM_MODEL=from-env the field shows
// from-env, yet the file keeps file-model, because write_file finds the field equal to the
// recorded override and saves the replaced text.
TEST_F(SettingsTest, EnvironmentValuesAreUsedButNotSavedOverTheFile) {
  const std::string file_text = R"({"base_url": "https://file/v1", "api_key": "", "model": "file-model",
                                   "data_dir": "/file/lessons", "update_feed_url": "https://file/feed"})";
  struct Row {
    const char* name;
    const char* var;
    std::string app::Settings::*field;  // nullptr: data_dir
    const char* file_key;
    std::string file_value;
  };
  const Row rows[] = {
      {"LLM_BASE_URL", "LLM_BASE_URL", &app::Settings::base_url, "base_url", "https://file/v1"},
      {"LLM_MODEL", "LLM_MODEL", &app::Settings::model, "model", "file-model"},
      {"QUORBIT_UPDATE_URL", "QUORBIT_UPDATE_URL", &app::Settings::update_feed_url, "update_feed_url",
       "https://file/feed"},
      {"QUORBIT_DATA_DIR", "QUORBIT_DATA_DIR", nullptr, "data_dir", "/file/lessons"},
  };
  // These two helpers hide that data_dir is a path while the other fields are strings.
  auto field = [](const app::Settings& s, const Row& row) -> std::string {
    return row.field ? s.*row.field : s.data_dir.string();
  };
  auto set_field = [](app::Settings& s, const Row& row, std::string v) {
    if (row.field) s.*row.field = std::move(v);
    else s.data_dir = std::move(v);
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Written again for each row, since the previous one saved "typed" into it.
    write_text(file(), file_text);
    ScopedEnv env{{row.var, "from-env"}};
    app::Settings s = app::Settings::load(no_dotenv_);
    EXPECT_EQ(field(s, row), "from-env");
    s.python_path = "/usr/bin/python3";  // another change is saved as usual
    ASSERT_TRUE(s.write_file(""));
    // The default "/default" differs from the file's folder, so a data_dir lost in the save would
    // be noticed.
    auto saved = app::parse_settings(read_text(file()), "/default");
    ASSERT_TRUE(saved);
    EXPECT_EQ(field(*saved, row), row.file_value) << row.file_key;
    EXPECT_EQ(saved->python_path, "/usr/bin/python3");
    // A value typed over the environment's is the user's own and is saved.
    set_field(s, row, "typed");
    ASSERT_TRUE(s.write_file(""));
    EXPECT_EQ(field(*app::parse_settings(read_text(file()), "/default"), row), "typed");
  }
}

// Only an edit of the key field changes the store; a key that settings.json holds moves into it; a key that the
// environment gives stays out of it; a key the store could not be asked for is left alone.
TEST_F(SettingsTest, WhatASaveHandsTheCredentialStore) {
  // One save seen from the store's side: where keys came from, what was typed, and what
  // key_for_store hands over. An unset `expected` means that the store is left alone; an empty one
  // means that its key is removed.
  struct Row {
    const char* name;
    const char* file_key;
    std::optional<std::string> env_key;
    std::optional<std::string> stored;  // the store's answer after load, if it came
    std::optional<std::string> typed;   // typed into the key field
    std::optional<std::string> expected;
  };
  // Two rows differ just in `typed`: unset leaves "sk-stored" in the store, "" removes it. Had
  // both given an empty answer, a save made before the store had replied could delete the user's
  // key.
  const Row rows[] = {
      {"nothing typed, the store not read (yet)", "", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"nothing typed, the stored key shown", "", std::nullopt, "sk-stored", std::nullopt, std::nullopt},
      {"a typed key is stored", "", std::nullopt, "sk-stored", "sk-typed", "sk-typed"},
      {"a field emptied by the author removes the stored key", "", std::nullopt, "sk-stored", "", ""},
      {"the file's key moves into the store", "sk-file", std::nullopt, std::nullopt, std::nullopt, "sk-file"},
      {"the file's key typed over", "sk-file", std::nullopt, std::nullopt, "sk-new", "sk-new"},
      {"the environment's key stays out", "", "sk-env", "sk-stored", std::nullopt, std::nullopt},
      {"the file's key under the environment's still moves", "sk-file", "sk-env", std::nullopt, std::nullopt,
       "sk-file"},
      {"a key typed over the environment's is stored", "", "sk-env", std::nullopt, "sk-typed", "sk-typed"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_text(file(), std::string(R"({"base_url": "https://x/v1", "api_key": ")") + row.file_key +
                           R"(", "model": "m"})");
    ScopedEnv env{{"LLM_API_KEY", row.env_key}};
    app::Settings s = app::Settings::load(no_dotenv_);
    // Depends on the file's key and not on the environment's: with LLM_API_KEY set and an empty
    // key in the file, the stored key is still wanted.
    EXPECT_EQ(s.wants_stored_key(), std::string(row.file_key).empty());
    if (row.stored) s.take_stored_key(*row.stored);
    if (row.typed) {
      s.api_key = *row.typed;
      // The text alone cannot show an edit, as a field emptied by hand looks like one that was
      // never filled.
      s.api_key_edited = true;
    }
    // For "the environment's key stays out", take_stored_key notes "sk-stored" as the replaced
    // key. The file's key is "", so the two differ and nothing is handed over. With "sk-file" in
    // the file they match, and that key moves.
    EXPECT_EQ(s.key_for_store(), row.expected);
    if (row.env_key && !row.typed) {
      // Whatever the store or the file holds, the key in use is still the environment's.
      EXPECT_EQ(s.api_key, *row.env_key);
    }
  }
}

// Three loads of one file, with the store's answer arriving in different states: field untouched,
// typed into, and typed into then emptied. The answer may fill the first alone.
TEST_F(SettingsTest, TheStoredKeyFillsOnlyAnUntouchedEmptyField) {
  write_text(file(), R"({"base_url": "https://x/v1", "api_key": "", "model": "m"})");
  app::Settings s = app::Settings::load(no_dotenv_);
  s.take_stored_key("sk-stored");
  EXPECT_EQ(s.api_key, "sk-stored");
  app::Settings typed = app::Settings::load(no_dotenv_);
  typed.api_key = "sk-typed-first";
  typed.api_key_edited = true;
  typed.take_stored_key("sk-stored");
  EXPECT_EQ(typed.api_key, "sk-typed-first");
  app::Settings cleared = app::Settings::load(no_dotenv_);
  // api_key is "" as in the untouched case, so the flag is what keeps the stored key from coming
  // back.
  cleared.api_key_edited = true;  // typed, then emptied again
  cleared.take_stored_key("sk-stored");
  EXPECT_EQ(cleared.api_key, "");
}

// The .env names the storage root, so it has to be read before settings_path() and lessons_dir()
// are asked. In the wrong order the settings in other-root would not be found.
TEST_F(SettingsTest, DotenvFillsTheEnvironmentBeforeTheStorageRootIsResolved) {
  fs::path other = tmp_ / "other-root";
  write_text(other / "settings.json", R"({"base_url": "https://other/v1", "api_key": "", "model": "m"})");
  write_text(tmp_ / "work" / ".env", "QUORBIT_STORAGE_DIR=" + other.string() + "\nLLM_MODEL=from-dotenv\n");
  fs::create_directories(tmp_ / "work");
  // The fixture has set QUORBIT_STORAGE_DIR, and a set variable wins over .env, so it is unset
  // here. HOME leads nowhere, to keep the real home folder out of the test.
  ScopedEnv env{{"QUORBIT_STORAGE_DIR", std::nullopt}, {"HOME", "/nonexistent"}};
  app::Settings s = app::Settings::load(app::SearchDirs{tmp_ / "work", std::nullopt});
  EXPECT_EQ(s.base_url, "https://other/v1");
  EXPECT_EQ(s.model, "from-dotenv");
  // The file has no data_dir, so this is the default, and it must follow the root that .env named.
  EXPECT_EQ(s.data_dir, other / "lessons");
}

// write_file saves the key passed to it and not the one in api_key. A caller can thus keep the
// file's key until the store has taken it, then pass "" to clear it.
TEST_F(SettingsTest, TheFileCarriesTheKeyItIsGiven) {
  write_text(file(), R"({"base_url": "https://x/v1", "api_key": "sk-old", "model": "m"})");
  app::Settings s = app::Settings::load(no_dotenv_);
  EXPECT_EQ(s.api_key, "sk-old");
  EXPECT_EQ(s.api_key_in_file, "sk-old");
  EXPECT_FALSE(s.wants_stored_key());
  s.model = "chosen";
  ASSERT_TRUE(s.write_file(s.api_key_in_file));
  EXPECT_EQ(app::Settings::load(no_dotenv_).api_key, "sk-old") << "a save that keeps the file's key loses nothing";
  // `s` still holds "sk-old" in api_key, yet the file must end up with an empty key.
  ASSERT_TRUE(s.write_file(""));
  std::string text = read_text(file());
  EXPECT_NE(text.find(R"("api_key": "")"), std::string::npos);
  EXPECT_NE(text.find(R"("model": "chosen")"), std::string::npos);
  // No temporary file of the atomic write may stay behind.
  EXPECT_EQ(root_names(), std::vector<std::string>{"settings.json"});
  struct stat st {};
  ASSERT_EQ(::stat(file().c_str(), &st), 0);
  // Masked to the permission bits, as st_mode also holds the file type. Group and others get no
  // access, since the file can hold a key.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// An atomic write renames a new file over its target. Aimed at the link, it would replace the link
// with a plain file and leave the linked one stale, so the save has to resolve the link first.
TEST_F(SettingsTest, ASaveWritesThroughALinkedFile) {
  // settings.json kept with the user's other dotfiles and linked into the storage root, by an absolute or a
  // relative link: a save changes the linked file and the link stays.
  for (const bool relative : {false, true}) {
    SCOPED_TRACE(relative ? "relative link" : "absolute link");
    const fs::path dotfiles = tmp_ / (relative ? "dotfiles-rel" : "dotfiles-abs");
    const fs::path linked = dotfiles / "morvek-settings.json";
    write_text(linked, R"({"base_url": "https://x/v1", "api_key": "", "model": "m"})");
    fs::create_directories(root());
    // Removes the link of the first round, without touching the file it led to; create_symlink
    // fails on an existing name.
    fs::remove(file());
    // A relative link counts from the folder that holds it: "../dotfiles-rel/morvek-settings.json"
    // goes up from the root to the temporary folder.
    const fs::path link_text = relative ? fs::path("..") / dotfiles.filename() / linked.filename() : linked;
    fs::create_symlink(link_text, file());
    app::Settings s = app::Settings::load(no_dotenv_);
    ASSERT_EQ(s.base_url, "https://x/v1");
    s.model = "chosen";
    ASSERT_TRUE(s.write_file(""));
    ASSERT_TRUE(fs::is_symlink(file()));
    // The link's own text is compared, so turning a relative link into an absolute one would fail
    // here.
    EXPECT_EQ(fs::read_symlink(file()), link_text);
    EXPECT_NE(read_text(linked).find(R"("model": "chosen")"), std::string::npos);
    // Loading through the link again shows that it still leads to the new content.
    EXPECT_EQ(app::Settings::load(no_dotenv_).model, "chosen");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dotfiles)) names.push_back(e.path().filename().string());
    // The temporary file is made and renamed away on the target's side, so that folder must be
    // left tidy too.
    EXPECT_EQ(names, std::vector<std::string>{"morvek-settings.json"});
    EXPECT_EQ(root_names(), std::vector<std::string>{"settings.json"});
  }
}

// The step tells the caller what went wrong without parsing the text. Both cases fail before
// settings.json is written.
TEST_F(SettingsTest, SaveFailuresNameTheirStep) {
  {
    SCOPED_TRACE("folder cannot be created");
    // A plain file where a parent folder is needed makes the creation fail whatever rights the
    // test runs with.
    write_text(tmp_ / "plain-file", "");
    ScopedEnv env{{"QUORBIT_STORAGE_DIR", (tmp_ / "plain-file" / "root").string()}};
    auto r = app::Settings::defaults().write_file("");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().step, app::SettingsSaveStep::CreateFolder);
    EXPECT_TRUE(r.error().text().starts_with("cannot create folder " + (tmp_ / "plain-file" / "root").string()));
  }
  {
    SCOPED_TRACE("data_dir that is not utf-8");
    app::Settings s = app::Settings::defaults();
    // Allowed in a POSIX path, but JSON text has to be UTF-8, so this folder cannot be saved.
    s.data_dir = "/data/\xff";
    auto r = s.write_file("");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().step, app::SettingsSaveStep::DataDir);
    // The root exists by now, since the folder is created before data_dir is checked; the file
    // must not.
    EXPECT_FALSE(fs::exists(file()));
  }
}

}  // namespace

namespace {

using testing_support::answer_of;

// Uses the real store with a bus address whose socket does not exist. Storing and reading must
// both come back with Unreachable instead of waiting for an answer.
TEST_F(SettingsTest, RealStoreWithoutAnyBusSaysSo) {
  ScopedEnv bus{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (tmp_ / "no-bus").string()}, {"DISPLAY", std::nullopt}};
  auto secrets = app::secret_service_store("zelk-test-account");
  auto stored = answer_of<app::KeyStored>([&](auto done) { return secrets->store_api_key("sk-x", done); });
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error().kind, app::CredentialError::Kind::Unreachable);
  // Just the start is compared, as the rest is the detail of the failed connection.
  EXPECT_TRUE(stored.error().text().starts_with("no Secret Service is reachable: ")) << stored.error().text();
  auto read = answer_of<app::KeyLookup>([&](auto done) { return secrets->load_api_key(done); });
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind, app::CredentialError::Kind::Unreachable);
}

// The detail is used differently by kind: appended after a colon for Unreachable and Failed, put
// in as the number of seconds for TimedOut, and absent from the line for Cancelled.
TEST(CredentialError, EachKindHasItsLine) {
  using K = app::CredentialError::Kind;
  EXPECT_EQ((app::CredentialError{K::Unreachable, "no bus"}.text()), "no Secret Service is reachable: no bus");
  EXPECT_EQ((app::CredentialError{K::TimedOut, "10"}.text()), "the Secret Service did not answer within 10 s");
  EXPECT_EQ((app::CredentialError{K::Cancelled, ""}.text()), "the keyring prompt was cancelled");
  EXPECT_EQ((app::CredentialError{K::Failed, "locked"}.text()), "the Secret Service failed: locked");
}

}  // namespace
