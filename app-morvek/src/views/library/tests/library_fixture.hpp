#pragma once
// Lesson folders for the library's tests: lesson files with a title, a generation state, concepts due for review
// and a last-write time, and release records beside them.

#include <sys/time.h>
#include <time.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "app/lesson_file/lesson_file.hpp"
#include "app/release/release.hpp"
#include "engine/json_codec.hpp"
#include "engine/lesson.hpp"
#include "testing/env.hpp"

namespace app::library_testing {

namespace fs = std::filesystem;

inline engine::Lesson lesson(const std::string& id, const std::string& title) {
  auto l = engine::Lesson::deserialize(
      R"({"id":")" + id + R"(","schema_version":{"major":1,"minor":0},"title":")" + title +
      R"(","domain":"toán","objective_id":"o1","estimated_seconds":90,"steps":[{"id":"s1","title":"Bước một",)"
      R"("blocks":[{"type":"text","id":"b1","version":{"major":1,"minor":0},"content":"Phân số là gì?"}]}],)"
      R"("signals":{}})");
  if (!l) throw std::runtime_error(l.error().text());
  return *l;
}

struct SeedLesson {
  SeedLesson(std::string id, std::string title, LessonGenerationState state = GenerationReady{}, int due_concepts = 0,
             std::optional<std::int64_t> modified_s = std::nullopt)
      : id(std::move(id)), title(std::move(title)), state(std::move(state)), due_concepts(due_concepts),
        modified_s(modified_s) {}
  std::string id;
  std::string title;
  LessonGenerationState state;
  int due_concepts;                        // concepts last reviewed long ago
  std::optional<std::int64_t> modified_s;  // the file's last-write time in seconds since the epoch
};

// Writes the lesson file "<id>.json" into `folder` (created when missing) and returns its path.
inline fs::path put_lesson(const fs::path& folder, const SeedLesson& seed) {
  fs::create_directories(folder);
  LessonSession session(lesson(seed.id, seed.title));
  for (int i = 0; i < seed.due_concepts; ++i) {
    Mastery m = Mastery::fresh("c" + std::to_string(i));
    m.last_reviewed_ms = 0;
    session.mastery.emplace(m.concept_id, m);
  }
  LessonFile file = LessonFile::make(std::move(session));
  file.generation_state = seed.state;
  const fs::path path = folder / (seed.id + ".json");
  auto saved = save_lesson_file(file, folder);
  if (!saved) throw std::runtime_error(saved.error().text());
  fs::rename(*saved, path);
  if (seed.modified_s) {
    const struct timeval times[2] = {{*seed.modified_s, 0}, {*seed.modified_s, 0}};
    ::utimes(path.c_str(), times);
  }
  return path;
}

// Writes a release record of `released` into the "releases" folder of `folder`, as "<stem>.json"; it verifies.
inline void put_release(const fs::path& folder, const engine::Lesson& released, const std::string& stem) {
  ReleaseRecord r;
  r.format = std::string(kReleaseFormat);
  r.lesson_id = released.id;
  r.revision = 1;
  r.content_hash = lesson_content_hash(released);
  r.released_at.time = UtcTime{};
  r.approval = Approval{"morvek-approval/1", released.id, 1, r.content_hash, {}, "teacher", {true, true, true}};
  r.lesson = released;
  auto written = write_file_atomic(folder / "releases" / (stem + ".json"), engine::json::to_text(r),
                                   {.create_parents = true});
  if (!written) throw std::runtime_error(written.error().text());
}

// The local time zone (a POSIX TZ text) for one test, in which the rows' times are written; put back at the end.
struct LocalZone {
  struct Reread {
    ~Reread() { ::tzset(); }
  } reread;  // destroyed after `tz`: TZ is put back first, then read again
  testing_support::ScopedEnv tz;
  explicit LocalZone(const char* zone) : tz{{"TZ", zone}} { ::tzset(); }
};

}  // namespace app::library_testing
