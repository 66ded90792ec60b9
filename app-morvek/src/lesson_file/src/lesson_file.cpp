// Lesson files on disk: their names, the atomic save and the three-way read error.
#include "app/lesson_file/lesson_file.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>

#include "engine/json.hpp"
#include "engine/json_codec.hpp"
#include "engine/utf8.hpp"

namespace app {

namespace {

constexpr std::size_t kMaxName = 255;  // bytes in one file name on Linux file systems
constexpr std::string_view kExtension = ".json";

// The names of the program's own record files: a pack folder's manifest and curriculum, which the library list
// never lists as lessons and the pack store writes over, and the storage root's library and settings, for a data
// folder that is the storage root itself. A lesson saved under one of them would replace the record or be
// replaced by it. Compared without regard to ASCII case, for folders on file systems that ignore it.
constexpr std::string_view kRecordFileNames[] = {"pack_manifest.json", "curriculum.json", "library.json",
                                                 "settings.json"};

bool is_record_file_name(std::string_view name) {
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return std::find(std::begin(kRecordFileNames), std::end(kRecordFileNames), lower) != std::end(kRecordFileNames);
}

IoError invalid_id(std::string_view why) {
  return IoError{std::make_error_code(std::errc::invalid_argument), "lesson id cannot name a file: " + std::string(why)};
}

// The "schema_version" text at the top of a JSON object that names a version other than this one's; nothing for
// text that is no JSON object, has no such text, or names this version.
std::optional<std::string> other_schema_tag(std::string_view bytes) {
  auto value = engine::json::parse(bytes);
  if (!value) return std::nullopt;
  const engine::json::Value* tag = value->find("schema_version");
  const std::string* text = tag ? tag->as_string() : nullptr;
  if (!text || *text == kLessonFileSchema) return std::nullopt;
  return *text;
}

}  // namespace

LessonFile LessonFile::make(LessonSession session, std::optional<Uuid> source_book_id) {
  LessonFile f;
  f.lesson = std::move(session);
  f.source_book_id = source_book_id;
  return f;
}

std::string slugify(std::string_view text) {
  // Bytes suffice: every byte of a non-ASCII character maps to "-", and runs of "-" collapse, so a character of
  // any length breaks the word exactly once.
  std::string slug;
  bool pending_dash = false;
  for (char c : text) {
    char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    bool keep = (lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9');
    if (!keep) {
      pending_dash = !slug.empty();
      continue;
    }
    if (pending_dash) slug += '-';
    pending_dash = false;
    slug += lower;
  }
  return slug;
}

std::expected<std::string, IoError> lesson_file_name(const engine::Lesson& lesson) {
  const std::string& id = lesson.id;
  if (id.empty()) return std::unexpected(invalid_id("it is empty"));
  const bool unsafe = std::any_of(id.begin(), id.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || c == ':' || b < 0x20 || b == 0x7f;
  });
  if (unsafe) return std::unexpected(invalid_id("it contains a slash, a backslash, a colon or a control character"));
  if (id.size() + kExtension.size() > kMaxName) return std::unexpected(invalid_id("it is too long"));

  std::string slug = slugify(lesson.title);
  // Room left for the slug and its "-"; the slug is ASCII, so any cut is a character boundary.
  std::size_t room = kMaxName - id.size() - kExtension.size();
  if (slug.size() + 1 > room) {
    slug.resize(room > 0 ? room - 1 : 0);
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
  }
  std::string name = slug.empty() ? id + std::string(kExtension) : slug + "-" + id + std::string(kExtension);
  if (is_record_file_name(name)) return std::unexpected(invalid_id("it would name the record file " + name));
  return name;
}

std::expected<std::filesystem::path, IoError> save_lesson_file(const LessonFile& file,
                                                               const std::filesystem::path& folder) {
  auto name = lesson_file_name(file.lesson.lesson);
  if (!name) return std::unexpected(std::move(name.error()));
  std::filesystem::path target = folder / *name;
  auto text = engine::json::to_checked_text(file, engine::json::Style::Pretty);
  if (!text) return std::unexpected(IoError{std::make_error_code(std::errc::invalid_argument), text.error().text()});
  // A file of this name that another version of the program wrote may hold what this version cannot write back
  // (progress, fields it does not know): it is kept, and the save fails instead.
  if (auto existing = read_file(target)) {
    if (auto tag = other_schema_tag(*existing)) {
      return std::unexpected(IoError{std::make_error_code(std::errc::file_exists),
                                     "cannot replace " + target.string() +
                                         ": it holds a lesson file of another version (schema_version " + *tag + ")"});
    }
  }
  remove_stale_temp_files_once(folder);
  auto written = write_file_atomic(target, *text);
  if (!written) return std::unexpected(std::move(written.error()));
  return target;
}

std::string LessonFileError::text() const {
  switch (kind) {
    case Kind::Corrupt: return "file is corrupt: " + detail;
    case Kind::TransientRead: return "transient read error: " + detail;
    case Kind::UnsupportedSchema: break;
  }
  return "unsupported schema_version: found " + detail + ", supported [\"" + std::string(kLessonFileSchema) + "\"]";
}

std::expected<LessonFile, LessonFileError> read_lesson_file(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(LessonFileError{LessonFileError::Kind::TransientRead, bytes.error().text(), path});
  if (!engine::utf8::is_valid(*bytes))
    return std::unexpected(LessonFileError{LessonFileError::Kind::TransientRead,
                                           path.string() + " is not valid UTF-8 text", path});
  return parse_lesson_file(*bytes);
}

std::expected<LessonFile, LessonFileError> parse_lesson_file(std::string_view bytes) {
  auto file = engine::json::from_text<LessonFile>(bytes);
  if (!file) {
    // A file of another version may not fit this version's records at all: when it is sound JSON whose tag names
    // another version, that tag, not the first record mismatch, says why it cannot be read.
    if (auto tag = other_schema_tag(bytes))
      return std::unexpected(LessonFileError{LessonFileError::Kind::UnsupportedSchema, std::move(*tag), {}});
    return std::unexpected(LessonFileError{LessonFileError::Kind::Corrupt, file.error().text(), {}});
  }
  if (file->schema_version != kLessonFileSchema)
    return std::unexpected(LessonFileError{LessonFileError::Kind::UnsupportedSchema, file->schema_version, {}});
  return std::move(*file);
}

}  // namespace app
