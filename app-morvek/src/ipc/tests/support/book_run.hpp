/*
 * Supplies one consistent starting state: a library built anew on each call and a correlation
 * whose seven values all match it. Tests then break one match at a time, so a value changed in one
 * function must change in the other too.
 */
#pragma once
// A book with a ready preview and a mapping of two lessons, and one generation run over both lessons, as
// library.json holds them; with the correlation the daemon's events of that run carry.

#include <vector>

#include "app/book/library/records.hpp"
#include "app/ipc/protocol.hpp"

namespace testing_support::book_run {

inline const app::Uuid kBook = *app::Uuid::parse("0190a1b2-c3d4-7e5f-8a9b-000000000b00");
inline const app::Uuid kRun = *app::Uuid::parse("0190a1b2-c3d4-7e5f-8a9b-000000000c00");
inline const app::Uuid kRequest = *app::Uuid::parse("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");
inline const app::Uuid kAttempt = *app::Uuid::parse("0190a1b2-c3d4-7e5f-8a9b-000000000d00");
inline const app::Uuid kSession1 = *app::Uuid::parse("0190a1b2-c3d4-7e5f-8a9b-000000000e01");
inline const app::Uuid kSession2 = *app::Uuid::parse("0190a1b2-c3d4-7e5f-8a9b-000000000e02");

inline app::BookLibrary library_with_run() {
  using namespace app;
  BookLibrary lib;
  BookSession book;
  book.id = kBook;
  book.title = "Sách";
  book.source_path = "books/b/source.pdf";
  book.generation_state = StatusIdle{};
  PreviewArtifact p;
  // Must equal the run's source_identity and the correlation's fifth value.
  p.source_sha256 = "sha256:src";
  p.source_format = "pdf";
  p.preview_relative_path = "books/b/preview.pdf";
  p.preview_revision = "preview-1";
  p.converter_identity = "pdf";
  p.page_count = 10;
  p.status = PreviewStatus::Ready;
  book.preview = p;
  // The page ranges 1 to 4 and 5 to 10 use up the ten preview pages, so an end of 11 is already
  // out of range.
  book.mapping = BookSessionMappingSet{
      "map-1", "preview-1", {{kSession1, 1, "Một", {1, 4}, "preview-1"}, {kSession2, 2, "Hai", {5, 10}, "preview-1"}}};
  lib.books.emplace(kBook, book);
  BookRunRecord run;
  run.snapshot.run_id = kRun;
  run.snapshot.book_id = kBook;
  run.snapshot.source_identity = "sha256:src";
  run.snapshot.preview_revision = "preview-1";
  run.snapshot.mapping_revision = "map-1";
  // Session and order count as a pair: kSession1 with 1 is an input, kSession1 with 2 is not.
  run.snapshot.session_inputs = {SessionInput{kSession1, 1, "Một", {1, 4}, "một"},
                                 SessionInput{kSession2, 2, "Hai", {5, 10}, "hai"}};
  run.request_id = kRequest;
  run.attempt_id = kAttempt;
  // No item records are set; tests add their own.
  lib.runs.push_back(run);
  return lib;
}

inline app::IpcCorrelation correlation() {
  return {kRequest, kBook, kRun, kAttempt, "sha256:src", "preview-1", "map-1"};
}

}  // namespace testing_support::book_run
