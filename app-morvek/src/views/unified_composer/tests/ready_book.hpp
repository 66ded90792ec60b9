#pragma once
// Books as the composer's tests and benchmarks seed them into library.json: one with a ready preview (revision
// "rev-1") of `pages` pages, and one ready for generation, which adds a one-session mapping of that revision.

#include <cstdint>
#include <filesystem>
#include <string>

#include "app/book/library/records.hpp"

namespace testing_support {

inline app::BookSession preview_ready_book(const app::Uuid& book_id, std::string title, std::uint32_t pages,
                                           std::filesystem::path source, std::filesystem::path preview) {
  app::BookSession b;
  b.id = book_id;
  b.title = std::move(title);
  b.source_path = std::move(source);
  b.page_count = pages;
  b.generation_state = app::StatusIdle{};
  app::PreviewArtifact p;
  p.source_format = "pdf";
  p.preview_relative_path = std::move(preview);
  p.preview_revision = "rev-1";
  p.page_count = pages;
  p.status = app::PreviewStatus::Ready;
  b.preview = p;
  return b;
}

inline app::BookSession ready_book(const app::Uuid& book_id, std::string title,
                                   const app::Uuid& session = *app::Uuid::parse("0190a8a0-0000-7000-8000-0000000000c1")) {
  app::BookSession b =
      preview_ready_book(book_id, std::move(title), 12, "books/b/source.pdf", "books/b/preview.pdf");
  b.mapping = app::BookSessionMappingSet{"map-1", "rev-1", {{session, 1, "Chương 1", {1, 4}, "rev-1"}}};
  return b;
}

}  // namespace testing_support
