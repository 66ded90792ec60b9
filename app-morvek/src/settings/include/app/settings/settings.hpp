#pragma once
// The user's settings: settings.json under the storage root, the .env file, the environment overrides, and the
// choice of the Python interpreter for the generation daemon.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/json.hpp"

namespace app {

// The folders searched upward for ".env" and ".venv": the working folder, then the program's folder.
struct SearchDirs {
  std::optional<std::filesystem::path> current_dir;
  std::optional<std::filesystem::path> program_dir;

  // The working folder (when it can be read) and the folder of /proc/self/exe.
  static SearchDirs of_process();
};

inline constexpr std::string_view kDefaultBaseUrl = "https://api.openai.com/v1";
inline constexpr std::string_view kDefaultModel = "gpt-4o-mini";

enum class SettingsSaveStep : std::uint8_t { CreateFolder, DataDir, Write };

// Why writing settings.json failed; `text()` is shown by the settings form.
struct SettingsSaveError {
  SettingsSaveStep step = SettingsSaveStep::Write;
  std::string message;
  const std::string& text() const { return message; }
};

// A setting that the environment replaced at load: the environment's value, and what the field held before it
// (from settings.json, the defaults or the credential store).
struct EnvOverride {
  std::string value;
  std::string replaced;
  bool operator==(const EnvOverride&) const = default;
};

// The fields the environment replaced at load. Such a value is used and shown, but it is the environment's: a
// save writes back what it replaced for every field that still holds it.
struct EnvOverrides {
  std::optional<EnvOverride> base_url;
  std::optional<EnvOverride> api_key;
  std::optional<EnvOverride> model;
  std::optional<EnvOverride> data_dir;
  std::optional<EnvOverride> update_feed_url;
  bool operator==(const EnvOverrides&) const = default;
};

struct Settings {
  std::string base_url{kDefaultBaseUrl};
  std::string api_key;  // a secret: never logged, never written to settings.json
  std::string model{kDefaultModel};
  std::optional<std::string> python_path;
  std::filesystem::path data_dir;
  std::string update_feed_url;
  std::optional<std::string> skipped_update_version;
  EnvOverrides from_env;  // set by load()
  // The key's bookkeeping (secrets too, never logged): whether the author typed in the key field since the last
  // save, and the key that settings.json holds now (an older file's, or one the credential store could not take).
  bool api_key_edited = false;
  std::string api_key_in_file;
  // Set by load() when settings.json exists but could not be used: the line that tells the author why, and where
  // the file is kept. The values above are then the defaults, not the author's.
  std::optional<std::string> file_problem;

  // The defaults, with data_dir = lessons_dir() now.
  static Settings defaults();

  // Loads the settings once at start-up: the .env pairs into the environment (unset variables only), then
  // settings.json (the defaults when it is missing; a file that exists but cannot be read or parsed is first
  // renamed to "settings.json.unreadable-<UTC time>" with an error line and `file_problem`, so that no save
  // destroys it), then LLM_BASE_URL, LLM_API_KEY, LLM_MODEL, QUORBIT_DATA_DIR and QUORBIT_UPDATE_URL. Never
  // fails, never waits on the credential store: when the file gives no key, `wants_stored_key()` is true and the
  // caller asks the store and hands its answer to `take_stored_key`.
  static Settings load();
  static Settings load(const SearchDirs& dirs);

  bool wants_stored_key() const { return api_key_in_file.empty(); }
  // The credential store's key, read after load: it fills the key field unless the author typed there meanwhile
  // or the environment's key is in force (then it is what that key replaced).
  void take_stored_key(std::string key);

  // What a save hands the credential store: the key to store (empty: remove the stored one), or nothing when the
  // store is to be left alone. Only an edit of the key field changes the store; a key that settings.json holds is
  // moved into it; a key the environment gave stays out of it.
  std::optional<std::string> key_for_store() const;

  // Writes settings.json (creating its folder) atomically, mode 0600, with "api_key" set to `file_key`; when
  // settings.json is a link, the file it leads to is replaced and the link stays. A field that still holds the
  // environment's value is written as what that value replaced.
  [[nodiscard]] std::expected<void, SettingsSaveError> write_file(std::string_view file_key) const;

  bool operator==(const Settings&) const = default;
};

// Reads settings.json text: unknown keys skipped, repeated and missing required keys refused, "python_path" and
// "skipped_update_version" may be null, "data_dir" (default `default_data_dir`) and "update_feed_url" must be
// texts when present. Errors name "struct Settings".
[[nodiscard]] std::expected<Settings, engine::json::Error> parse_settings(std::string_view text,
                                                                        const std::filesystem::path& default_data_dir);

// The file form: all seven keys in order, absent optionals as null, two-space indentation, "api_key" as given.
std::string settings_to_json(const Settings& settings);

// ---------------------------------------------------------------------------------------------------------------
// .env

// The key and value pairs of a .env text in file order (lines "KEY=value", optional "export ", "#" comments,
// quoted values without escapes); a byte order mark in front of the text is skipped.
std::vector<std::pair<std::string, std::string>> parse_dotenv(std::string_view text);

// The first regular file ".env" in the working folder or up to seven of its ancestors, else in the program's
// folder or up to seven of its ancestors.
std::optional<std::filesystem::path> find_dotenv(const SearchDirs& dirs);

// Finds and reads the .env file and sets each of its variables that the environment lacks (the first occurrence
// of a key wins). Silent: an unreadable file, or one that is not UTF-8, is skipped.
void load_dotenv(const SearchDirs& dirs);

// ---------------------------------------------------------------------------------------------------------------
// Python

// The interpreter for the daemon: python_path when not empty; ".venv/bin/python" in the working folder or up to
// seven ancestors, then from the program's folder; the PYTHON variable when set (even empty); "python", then
// "python3", found on PATH (as a full path); else "python3". Never fails.
std::string resolve_python(const Settings& settings);
std::string resolve_python(const Settings& settings, const SearchDirs& dirs);

}  // namespace app
