#pragma once
// Lesson files for the library's benchmarks: `count` lessons of about 5 KB each, "Bài học số {n}", in folders of
// 100, written quickly (the first through the lesson-file store, the others as copies of its bytes).

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/lesson_file/lesson_file.hpp"

namespace bench {

namespace fs = std::filesystem;

// A lesson of about 5 KB on disk: six steps of text blocks.
inline std::string lesson_json(int n) {
  std::string steps;
  for (int s = 0; s < 6; ++s) {
    if (s) steps += ",";
    steps += R"({"id":"s)" + std::to_string(s) + R"(","title":"Bước )" + std::to_string(s) +
             R"(","blocks":[{"type":"text","id":"b)" + std::to_string(s) +
             R"(","version":{"major":1,"minor":0},"content":"Phân số là một cách viết thương của hai số nguyên, )"
             R"(trong đó mẫu số khác không. Ví dụ: một phần hai, ba phần tư và năm phần tám. Hãy đọc kỹ rồi trả lời )"
             R"(câu hỏi ở bước tiếp theo; mỗi bước có một ý chính và một ví dụ ngắn để luyện tập."}]})";
  }
  return R"({"id":"lesson-)" + std::to_string(n) + R"(","schema_version":{"major":3,"minor":0},"title":"Bài học số )" +
         std::to_string(n) + R"(","domain":"math","objective_id":"o","estimated_seconds":300,"steps":[)" + steps +
         R"(],"signals":{}})";
}

// The first file goes through the lesson-file store; the others are copies of its bytes with their own id and
// title (the store flushes every file to disk, which would make the set-up, not the scan, the slow part).
inline std::size_t make_lessons(const fs::path& root, int count) {
  fs::create_directories(root);
  auto lesson = engine::Lesson::deserialize(lesson_json(0));
  if (!lesson) {
    std::fprintf(stderr, "bad lesson: %s\n", lesson.error().text().c_str());
    std::exit(1);
  }
  app::LessonSession session(std::move(*lesson));
  for (int c = 0; c < 3; ++c) session.mastery.emplace("c" + std::to_string(c), app::Mastery::fresh("c" + std::to_string(c)));
  auto saved = app::save_lesson_file(app::LessonFile::make(std::move(session)), root);
  if (!saved) {
    std::fprintf(stderr, "save failed: %s\n", saved.error().text().c_str());
    std::exit(1);
  }
  const std::string first = *app::read_file(*saved);
  fs::remove(*saved);
  std::size_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    fs::path folder = root / ("folder-" + std::to_string(i / 100));
    if (i % 100 == 0) fs::create_directories(folder);
    std::string text = first;
    const std::string n = std::to_string(i);
    text.replace(text.find("lesson-0\""), 9, "lesson-" + n + "\"");
    text.replace(text.find("Bài học số 0\""), std::string("Bài học số 0\"").size(), "Bài học số " + n + "\"");
    std::FILE* f = std::fopen((folder / ("bai-hoc-so-" + n + "-lesson-" + n + ".json")).c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    bytes += text.size();
  }
  return bytes;
}

}  // namespace bench
