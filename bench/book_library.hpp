#pragma once
// Book libraries for the benchmarks: books with a ready preview, a mapping of sessions and a planned lesson a
// session, and runs over those sessions, as library.json holds them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/book/library/records.hpp"
#include "engine/json.hpp"

namespace bench {

// A book of `page_count` pages with a ready preview, mapped into `sessions` sessions of `pages_each` pages,
// ordered from `first_order`, each with its planned lesson (of the session's id).
inline app::BookSession mapped_book(std::string title, std::uint32_t page_count, std::uint32_t sessions,
                                    std::uint32_t pages_each, std::uint32_t first_order) {
  app::BookSession book;
  book.id = app::Uuid::new_v7();
  book.title = std::move(title);
  book.source_path = "/store/books/" + book.id.text() + "/generation-1/source.pdf";
  book.page_count = page_count;
  book.generation_state = app::StatusIdle{};
  app::PreviewArtifact p;
  p.source_sha256 = "sha256:" + std::string(64, 'a');
  p.source_format = "pdf";
  p.preview_relative_path = "books/" + book.id.text() + "/generation-1/preview.pdf";
  p.preview_sha256 = p.source_sha256;
  p.preview_revision = "preview-aaaaaaaaaaaaaaaa";
  p.converter_identity = "pdf-original";
  p.page_count = page_count;
  p.status = app::PreviewStatus::Ready;
  book.preview = p;
  app::BookSessionMappingSet m{"m1", p.preview_revision, {}};
  std::vector<app::PlannedLesson> planned;
  for (std::uint32_t s = 0; s < sessions; ++s) {
    const std::uint32_t order = first_order + s;
    m.sessions.push_back({app::Uuid::new_v7(), order, "Chương " + std::to_string(order),
                          {s * pages_each + 1, s * pages_each + pages_each}, p.preview_revision});
    planned.push_back(app::PlannedLesson::make(order, "Bài " + std::to_string(order), "bai", std::string(200, 'x')));
    planned.back().id = m.sessions.back().id;
  }
  book.mapping = m;
  book.planned_lessons = planned;
  book.ocr_status = app::StatusReady{};
  return book;
}

// An active run over all of the book's sessions, with their inputs and no item records yet.
inline app::BookRunRecord run_of(const app::BookSession& book) {
  app::BookRunRecord run;
  run.snapshot.run_id = app::Uuid::new_v7();
  run.snapshot.book_id = book.id;
  run.snapshot.source_identity = book.preview->source_sha256;
  run.snapshot.preview_revision = book.preview->preview_revision;
  run.snapshot.mapping_revision = book.mapping->revision;
  run.snapshot.generation_settings = *engine::json::parse(R"({"difficulty":"medium","model":"m","rotation_count":2})");
  for (const auto& s : book.mapping->sessions) {
    run.snapshot.sessions.push_back({s.id, s.order, s.title, s.pages});
    run.snapshot.session_inputs.push_back({s.id, s.order, s.title, s.pages, std::string(200, 'y')});
  }
  run.request_id = app::Uuid::new_v7();
  run.attempt_id = app::Uuid::new_v7();
  run.status = app::BookRunStatus::Active;
  return run;
}

// `book_count` books of 240 pages with four sessions each, and four partial runs a book, every item saved.
inline app::BookLibrary big_library(int book_count) {
  app::BookLibrary lib;
  std::vector<app::Uuid> books;
  for (int b = 0; b < book_count; ++b) {
    app::BookSession book = mapped_book("Sách số " + std::to_string(b), 240, 4, 30, 0);
    books.push_back(book.id);
    lib.books.emplace(book.id, std::move(book));
  }
  for (int r = 0; r < book_count * 4; ++r) {
    app::BookRunRecord run = run_of(lib.books.at(books[static_cast<std::size_t>(r) % books.size()]));
    for (const auto& s : run.snapshot.sessions)
      run.item_records.push_back({s.id, s.order, app::BookSessionItemStatus::Saved, "lesson", "lesson.json", std::nullopt});
    run.status = app::BookRunStatus::Partial;
    lib.runs.push_back(std::move(run));
  }
  return lib;
}

}  // namespace bench
