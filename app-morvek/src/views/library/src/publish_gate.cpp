#include "publish_gate.hpp"

#include <optional>
#include <string>
#include <variant>

#include "app/appwrite/config.hpp"
#include "app/release/release.hpp"

namespace app {

bool lesson_release_verified(const LibraryRow& row) {
  auto records = load_release_records(row.path.parent_path() / "releases");
  if (!records) return false;
  // A lesson file has no revision of its own: any verified record of the lesson that carries the file's lesson
  // as it is now will do. The file is read only once some record names its lesson.
  std::optional<std::string> file_hash;
  for (const auto& [stem, record] : *records) {
    if (record.lesson_id != row.lesson_id || !verify_release_record(record)) continue;
    if (!file_hash) {
      auto file = read_lesson_file(row.path);
      if (!file) return false;
      file_hash = lesson_content_hash(file->lesson.lesson);
    }
    if (record.content_hash == *file_hash) return true;
  }
  return false;
}

bool publish_gate_open(const LibraryRow& row) {
  return std::holds_alternative<GenerationReady>(row.generation_state) && appwrite::load_remote_config() &&
         lesson_release_verified(row);
}

}  // namespace app
