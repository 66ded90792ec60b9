#pragma once
// A book ready for generation, as the composer's tests and benchmark seed it into library.json: a ready 12-page
// preview and a one-session mapping of the same revision.

#include <string>

#include "app/book/library/records.hpp"

namespace testing_support {

inline app::BookSession ready_book(const app::Uuid& book_id, std::string title,
                                   const app::Uuid& session = *app::Uuid::parse("0190a8a0-0000-7000-8000-0000000000c1")) {
  app::BookSession b;
  b.id = book_id;
  b.title = std::move(title);
  b.source_path = "books/b/source.pdf";
  b.page_count = 12;
  b.generation_state = app::StatusIdle{};
  app::PreviewArtifact p;
  p.source_format = "pdf";
  p.preview_relative_path = "books/b/preview.pdf";
  p.preview_revision = "rev-1";
  p.page_count = 12;
  p.status = app::PreviewStatus::Ready;
  b.preview = p;
  b.mapping = app::BookSessionMappingSet{"map-1", "rev-1", {{session, 1, "Chương 1", {1, 4}, "rev-1"}}};
  return b;
}

}  // namespace testing_support
