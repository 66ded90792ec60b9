// settings.json: its field table, loading with the environment overrides, and saving.
#include "app/settings/settings.hpp"

#include <cerrno>
#include <system_error>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "app/common/io.hpp"
#include "app/common/paths.hpp"
#include "app/common/time.hpp"
#include "engine/json_codec.hpp"
#include "storage/log.hpp"
#include "engine/utf8.hpp"
#include "storage/path.hpp"

namespace app {

namespace {

// The log target handed to storage::log for the two error lines that move_aside writes.
constexpr std::string_view kTarget = "app_morvek::settings";

// "data_dir" must be a text when present, and its absence must be told apart from an empty text.
struct PresentText {
  // Stays unset when the file has no "data_dir" key, and parse_settings then takes the default
  // folder. An empty text in the file sets it to "", which is a value of its own.
  std::optional<std::string> text;
};

// The form settings.json has on disk. Settings carries more than this, such as from_env and
// file_problem, and those parts exist in memory alone. settings_to_json fills this struct by
// position, so a change in member order must be made there too.
struct SettingsFile {
  std::string base_url;
  std::string api_key;
  std::string model;
  std::optional<std::string> python_path;
  PresentText data_dir;
  std::string update_feed_url;
  std::optional<std::string> skipped_update_version;
};

}  // namespace
}  // namespace app

namespace engine::json {

// Read and write for the one field whose absence matters. The codec runs when the key is present,
// so an absent key leaves the text unset.
template <>
struct Codec<app::PresentText> {
  template <class S>
  static bool read(S& s, app::PresentText& out) {
    // emplace() sets the text before reading into it, so "" ends up present. A null is refused
    // here with "invalid type: null, expected a string", unlike the optional fields, which take
    // it.
    return s.read_string(out.text.emplace());
  }
  // An unset text would be written as "". settings_to_json sets the text in each case, so a save
  // writes the real folder.
  static void write(Writer& w, const app::PresentText& v) { w.string(v.text.value_or("")); }
};

// Ties the JSON keys to the struct members for reading and writing alike.
template <>
struct Record<app::SettingsFile> {
  using S = app::SettingsFile;
  // Appears in error messages, as in "expected struct Settings" when the file holds a plain
  // number.
  static constexpr std::string_view name = "Settings";
  // Unknown keys are skipped, not kept, so the next save drops them. Unset optionals are written
  // as null, which keeps the set of keys in the file the same from save to save.
  static constexpr RecordPolicy policy{UnknownKeys::Skip, AbsentOptional::WriteNull};
  // The order here is the order of the keys in the written file and the order in which missing
  // ones are reported: {"model": "m"} lacks two keys and the error names base_url. A defaulted key
  // may be absent but not null; an optional one may be either.
  static constexpr auto fields = std::tuple{required("base_url", &S::base_url),
                                            required("api_key", &S::api_key),
                                            required("model", &S::model),
                                            optional_field("python_path", &S::python_path),
                                            defaulted("data_dir", &S::data_dir),
                                            defaulted("update_feed_url", &S::update_feed_url),
                                            optional_field("skipped_update_version", &S::skipped_update_version)};
};

}  // namespace engine::json

namespace app {

namespace {

// Puts an environment value over a field and remembers both texts, so that saved_value can later
// undo it. A variable set to "" counts and empties the field; one that is unset or not UTF-8
// changes nothing.
void apply_override(const char* name, std::string& field, std::optional<EnvOverride>& record) {
  auto value = storage::env_text(name);
  if (!value) return;
  // The old text moves into the record before the next line overwrites the field; the other way
  // round it would be lost. With model "file-model" and LLM_MODEL=x, the record holds {x,
  // file-model} and the field x.
  record = EnvOverride{*value, std::move(field)};
  field = std::move(*value);
}

// The value to save for a field that the environment may have replaced.
std::string saved_value(const std::string& field, const std::optional<EnvOverride>& record) {
  // A field that still equals the environment's text counts as untouched, and the file's former
  // text is saved. After a different text has been typed, the field itself is saved.
  return record && field == record->value ? record->replaced : field;
}

// Keeps a file that could not be used out of the way of the next save; answers the line the settings form shows
// about it.
std::string move_aside(const std::filesystem::path& path, std::string_view reason) {
  // Cut to whole seconds, as %S would otherwise print a fraction into the file name.
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  std::string stamp = fmt::format("{:%Y%m%dT%H%M%SZ}", now);
  std::filesystem::path aside = path;
  aside += ".unreadable-" + stamp;
  // On POSIX a rename replaces an existing target, so a free name is sought first. A second bad
  // file within the same second gets the ending "-1", the next one "-2".
  for (int n = 1; std::filesystem::exists(aside); ++n) {
    aside = path;
    aside += fmt::format(".unreadable-{}-{}", stamp, n);
  }
  // With an error_code a failed rename is logged and shown rather than thrown, and loading goes on
  // with the defaults.
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  const std::string problem = fmt::format("⚠️ Không đọc được tệp cài đặt (settings.json): {}", reason);
  if (ec) {
    storage::log::error(kTarget, "settings: {} cannot be used ({}) and could not be moved aside ({}); using the defaults",
                        path.string(), reason, ec.message());
    return problem + ".";
  }
  storage::log::error(kTarget, "settings: {} cannot be used ({}); moved it to {} and using the defaults",
                      path.string(), reason, aside.string());
  return fmt::format("{} — tệp được giữ lại ở {}.", problem, aside.string());
}

// The settings in the file, or nothing with `problem` saying why when the file exists but cannot be used.
std::optional<Settings> read_settings_file(const std::filesystem::path& path,
                                           const std::filesystem::path& default_data_dir,
                                           std::optional<std::string>& problem) {
  auto bytes = read_file(path);
  if (!bytes) {
    // A missing file is the normal state before the first save: no message, no log line. Other
    // read errors, such as a pipe in the file's place, move it aside.
    if (bytes.error().code != std::errc::no_such_file_or_directory) problem = move_aside(path, bytes.error().text());
    return std::nullopt;
  }
  if (!engine::utf8::is_valid(*bytes)) {
    problem = move_aside(path, "not valid UTF-8");
    return std::nullopt;
  }
  auto parsed = parse_settings(*bytes, default_data_dir);
  if (!parsed) {
    problem = move_aside(path, parsed.error().text());
    return std::nullopt;
  }
  // The move turns the expected's value into the optional without copying the texts.
  return std::move(*parsed);
}

}  // namespace

// A working folder that cannot be read, for example because it was deleted, leaves current_dir
// unset instead of failing the start.
SearchDirs SearchDirs::of_process() {
  SearchDirs dirs;
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (!ec) dirs.current_dir = cwd;
  dirs.program_dir = app::program_dir();
  return dirs;
}

// The other fields keep their member initializers. lessons_dir() depends on the environment, so
// load calls this after the .env step.
Settings Settings::defaults() {
  Settings s;
  s.data_dir = lessons_dir();
  return s;
}

// Gives back complete settings or an error, never a part of the file. It touches neither disk nor
// environment, and fields such as from_env and api_key_in_file stay at their initial values.
std::expected<Settings, engine::json::Error> parse_settings(std::string_view text,
                                                          const std::filesystem::path& default_data_dir) {
  auto file = engine::json::from_text<SettingsFile>(text);
  if (!file) return std::unexpected(std::move(file.error()));
  Settings s;
  s.base_url = std::move(file->base_url);
  s.api_key = std::move(file->api_key);
  s.model = std::move(file->model);
  s.python_path = std::move(file->python_path);
  // Absent gives the default folder; a present "" gives an empty path.
  s.data_dir = file->data_dir.text ? std::filesystem::path(*file->data_dir.text) : default_data_dir;
  s.update_feed_url = std::move(file->update_feed_url);
  s.skipped_update_version = std::move(file->skipped_update_version);
  return s;
}

// Writes the fields as they stand, environment values included. write_file therefore puts the
// file's own values back into a copy before calling this.
std::string settings_to_json(const Settings& s) {
  SettingsFile file{s.base_url, s.api_key, s.model, s.python_path, PresentText{s.data_dir.string()},
                    s.update_feed_url, s.skipped_update_version};
  return engine::json::to_text(file, engine::json::Style::Pretty);
}

Settings Settings::load() { return load(SearchDirs::of_process()); }

// The steps depend on their order: .env first, since it may move the storage root, then the file,
// then the environment over it.
Settings Settings::load(const SearchDirs& dirs) {
  load_dotenv(dirs);
  // Resolved after the .env step, which may name QUORBIT_STORAGE_DIR.
  std::filesystem::path default_data_dir = lessons_dir();
  std::optional<std::string> problem;
  // The file counts as a whole or not at all: one bad key gives the defaults for each field. The
  // call fills `problem`, so it must be finished before the next line moves that text out.
  Settings s = read_settings_file(settings_path(), default_data_dir, problem).value_or(Settings::defaults());
  s.file_problem = std::move(problem);
  // Taken before LLM_API_KEY is applied. key_for_store compares against it to tell a key from the
  // file from one that the environment or the store supplied.
  s.api_key_in_file = s.api_key;
  apply_override("LLM_BASE_URL", s.base_url, s.from_env.base_url);
  apply_override("LLM_API_KEY", s.api_key, s.from_env.api_key);
  apply_override("LLM_MODEL", s.model, s.from_env.model);
  // apply_override works on a std::string, so the path goes through a text and back.
  std::string data_dir = s.data_dir.string();
  apply_override("QUORBIT_DATA_DIR", data_dir, s.from_env.data_dir);
  s.data_dir = std::move(data_dir);
  apply_override("QUORBIT_UPDATE_URL", s.update_feed_url, s.from_env.update_feed_url);
  return s;
}

// Accepts the credential store's answer, which may come after the user has begun to type. A key
// held in settings.json goes before the stored one, and wants_stored_key() is then false.
void Settings::take_stored_key(std::string key) {
  if (!wants_stored_key()) return;
  if (from_env.api_key) {
    // The environment's key stays in use; the stored one is noted as what it covers.
    if (from_env.api_key->replaced.empty()) from_env.api_key->replaced = std::move(key);
    return;
  }
  // An edited field is left alone even when empty, since the user may have cleared it on purpose.
  if (api_key_edited || !api_key.empty()) return;
  api_key = std::move(key);
}

// Nothing means that the store is to be left as it is, while an empty text means that its key is
// to be removed. Callers must keep the two apart.
std::optional<std::string> Settings::key_for_store() const {
  const bool key_from_env = from_env.api_key && api_key == from_env.api_key->value;
  if (key_from_env) {
    // The environment's key is never stored; the file's key it replaced still moves into the store.
    const std::string& replaced = from_env.api_key->replaced;
    // `replaced` may also hold the store's own key, put there by take_stored_key. Comparing with
    // the file's key lets through just the one that has yet to move: file "sk-file" under "sk-env"
    // gives "sk-file", while file "" with stored "sk-stored" gives nothing.
    if (!replaced.empty() && replaced == api_key_in_file) return replaced;
    return std::nullopt;
  }
  if (api_key_edited) return api_key;
  // An unedited key that came from the file is handed over; one that take_stored_key filled in is
  // in the store already.
  if (!api_key_in_file.empty() && api_key == api_key_in_file) return api_key;
  return std::nullopt;
}

// Saves a copy, so the running settings keep their environment values. The key written is
// `file_key` and not the api_key field; the caller decides whether the file holds a key at all.
// Each failure names the step it happened in.
std::expected<void, SettingsSaveError> Settings::write_file(std::string_view file_key) const {
  std::filesystem::path path = settings_path();
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec)
    return std::unexpected(SettingsSaveError{
        SettingsSaveStep::CreateFolder, fmt::format("cannot create folder {}: {}", path.parent_path().string(),
                                                    ec.message())});
  Settings on_disk = *this;
  on_disk.base_url = saved_value(base_url, from_env.base_url);
  on_disk.model = saved_value(model, from_env.model);
  // Compared as native text, the form in which load recorded the override.
  on_disk.data_dir = saved_value(data_dir.native(), from_env.data_dir);
  on_disk.update_feed_url = saved_value(update_feed_url, from_env.update_feed_url);
  on_disk.api_key = std::string(file_key);
  // Checked before the file is touched, so a refused save leaves the earlier settings.json as it
  // was.
  if (!engine::utf8::is_valid(on_disk.data_dir.native()))
    return std::unexpected(
        SettingsSaveError{SettingsSaveStep::DataDir, "the lessons folder is not valid UTF-8 text and cannot be saved"});
  // A settings file that is a link (one of the user's dotfiles, kept elsewhere) is replaced where it points, so
  // that the link stays and the linked file gets the new content; a link that leads nowhere is replaced itself.
  std::filesystem::path target = path;
  // A separate code, because a failure here is no save error: for a dangling link canonical()
  // fails and `target` stays the link's own path.
  std::error_code link_ec;
  if (std::filesystem::is_symlink(path, link_ec)) {
    std::filesystem::path resolved = std::filesystem::canonical(path, link_ec);
    if (!link_ec) target = std::move(resolved);
  }
  // The file may hold an API key, hence owner-only access. The parent exists by now: it was
  // created above, or canonical() has resolved a path through it.
  auto written = write_file_atomic(target, settings_to_json(on_disk), {.create_parents = false, .mode = 0600});
  if (!written) return std::unexpected(SettingsSaveError{SettingsSaveStep::Write, written.error().text()});
  return {};
}

}  // namespace app
