// The composer's exact markup in its main states, pinned by golden files: the text source with no book chosen
// (the whole screen), and the book column with the authoring column's book parts (banner, OCR viewer) for a book
// with its pages shown, a planned book with the OCR viewer and its sessions, a preview that cannot be shown, and
// an upload that failed. A change of a style constant shows up here and nowhere else.

#include <gtest/gtest.h>

#include "app/views/unified_composer/style_sheets.hpp"
#include "column_fixture.hpp"
#include "testing/golden.hpp"

namespace {

using namespace column_testing;

// `markup` with what differs from one machine or run to the next written as a placeholder: the storage root's
// path (a fresh temporary folder) as "<root>", and each font-family value (this machine's font stacks) as
// "<fonts>".
std::string steady(std::string markup, const fs::path& root) {
  const std::string path = root.string();
  for (std::size_t at = markup.find(path); at != std::string::npos; at = markup.find(path, at))
    markup.replace(at, path.size(), "<root>");
  constexpr std::string_view kFamily = "font-family:";
  for (std::size_t at = markup.find(kFamily); at != std::string::npos; at = markup.find(kFamily, at)) {
    at += kFamily.size();
    const std::size_t end = markup.find_first_of(";\"", at);
    markup.replace(at, (end == std::string::npos ? markup.size() : end) - at, "<fonts>");
  }
  return markup;
}

// The book column, then the book's banner and OCR viewer where they are shown.
std::string book_parts(Column& c) {
  std::string out = c.dom.html("#composer-book-column");
  if (c.dom.exists("#composer-book-banner")) out += c.dom.html("#composer-book-banner");
  if (c.dom.exists("#composer-ocr-viewer")) out += c.dom.html("#composer-ocr-viewer");
  return steady(out, c.root.path());
}

app::PlannedLesson planned(std::uint32_t order, std::string title, std::string text, app::PlannedLessonStatus status,
                           bool selected) {
  app::PlannedLesson p = app::PlannedLesson::make(order, std::move(title), "slug", std::move(text));
  p.id = id("0190a8a0-0000-7000-8000-0000000000d" + std::to_string(order));  // fixed, for the markup
  p.status = std::move(status);
  p.selected = selected;
  return p;
}

TEST(Golden, ComposerTextSource) {
  Column c([](const fs::path& root) {
    return with_books({pdf_book(root, kBook, "Hình học 7", 3), pdf_book(root, kOther, "Đại số", 2)});
  });
  c.mount();
  c.dom.input("#live-source-text", "Phân số là gì?");
  EXPECT_TRUE(c.dom.errors().empty());
  EXPECT_GOLDEN(steady(c.dom.html(), c.root.path()), ZELK_GOLDEN_DIR "/composer_text_source.html");
}

// Page 2 of 7 with the pages after it rendered ahead and the next one in the frame, the OCR still running, a run
// under way.
TEST(Golden, ComposerBookWithPages) {
  Column c([](const fs::path& root) {
    BookSession b = pdf_book(root, kBook, "Hình học 7", 7);
    b.ocr_status = app::OcrProcessing{0.42f};
    b.generation_state = app::BookGenerating{0.5f};
    return with_books({b});
  });
  c.mount();
  c.select(kBook);
  // The web view has each image's bytes before the next page goes into the frame.
  ui::Event load;
  load.type = "load";
  c.dom.fire("#book-preview-image", load);
  c.dom.advance(app::kNextPageDelay);
  c.dom.fire("#book-preview-frame img[aria-hidden=true]", load);
  c.dom.click("#book-next-page");
  c.dom.advance(app::kNextPageDelay);
  ASSERT_EQ(c.dom.attr("#book-preview-image", "src"), page_url(kBook, 2));
  EXPECT_TRUE(c.dom.errors().empty());
  EXPECT_GOLDEN(book_parts(c), ZELK_GOLDEN_DIR "/composer_book_pages.html");
}

// A planned book whose second session is shown in the OCR viewer; its sessions in every status, one failed.
TEST(Golden, ComposerOcrViewer) {
  const std::vector<app::PlannedLesson> lessons = {
      planned(1, "Phân số", "một  hai\nba", app::StatusPending{}, true),
      planned(2, "Số thập phân", "bốn năm", app::StatusGenerating{}, false),
      planned(3, "Tỉ số", "sáu", app::StatusCompleted{}, true),
      planned(4, "Phần trăm", "bảy", app::LessonFailed{"hết hạn"}, true),
  };
  Column c([&](const fs::path& root) {
    BookSession b = pdf_book(root, kBook, "Toán 6", 1);
    b.ocr_status = app::StatusReady{};
    b.planned_lessons = lessons;
    return with_books({b});
  });
  c.mount();
  c.select(kBook);
  c.dom.click(".book-session-row[data-session=" + lessons[1].id.text() + "] div");
  ASSERT_TRUE(c.dom.exists("#composer-ocr-viewer"));
  EXPECT_TRUE(c.dom.errors().empty());
  EXPECT_GOLDEN(book_parts(c), ZELK_GOLDEN_DIR "/composer_ocr_viewer.html");
}

// The sessions of a book whose lessons are being made, every one ticked, none chosen for the viewer; then the
// progress line of each other tally.
TEST(Golden, ComposerSessionsList) {
  struct Row {
    const char* file;
    std::vector<app::PlannedLessonStatus> statuses;
  };
  const Row rows[] = {
      {"/composer_sessions_generating.html", {app::StatusCompleted{}, app::StatusGenerating{}, app::StatusPending{}}},
      {"/composer_sessions_completed.html", {app::StatusCompleted{}, app::StatusPending{}}},
      {"/composer_sessions_pending.html", {app::StatusPending{}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    Column c([&](const fs::path& root) {
      BookSession b = pdf_book(root, kBook, "Toán 6", 1);
      b.ocr_status = app::StatusReady{};
      std::vector<app::PlannedLesson> lessons;
      for (std::size_t i = 0; i < row.statuses.size(); ++i)
        lessons.push_back(planned(static_cast<std::uint32_t>(i + 1), "Bài", "a b", row.statuses[i], true));
      b.planned_lessons = std::move(lessons);
      return with_books({b});
    });
    c.mount();
    c.select(kBook);
    EXPECT_TRUE(c.dom.errors().empty());
    EXPECT_GOLDEN(book_parts(c), std::string(ZELK_GOLDEN_DIR) + row.file);
  }
}

// A preview that is not ready shows why in the frame; an OCR that failed, and one not started, say so.
TEST(Golden, ComposerPreviewError) {
  struct Row {
    const char* file;
    app::OcrStatus ocr;
  };
  const Row rows[] = {
      {"/composer_preview_error.html", app::OcrFailed{"tesseract missing"}},
      {"/composer_ocr_idle.html", app::StatusIdle{}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    Column c([&](const fs::path& root) {
      BookSession b = pdf_book(root, kBook, "Sách", 3);
      b.preview->status = app::PreviewStatus::Importing;
      b.ocr_status = row.ocr;
      return with_books({b});
    });
    c.mount();
    c.select(kBook);
    EXPECT_TRUE(c.dom.errors().empty());
    EXPECT_GOLDEN(book_parts(c), std::string(ZELK_GOLDEN_DIR) + row.file);
  }
}

// An upload whose file cannot be imported, and a removal whose save failed.
TEST(Golden, ComposerUploadError) {
  Column c([](const fs::path& root) { return with_books({pdf_book(root, kBook, "Sách", 1)}); });
  c.mount();
  write_text(c.picked / "notes.xyz", "x");
  c.dom.dialogs().files.push_back(c.picked / "notes.xyz");
  c.dom.click("#book-upload");
  ASSERT_TRUE(c.dom.exists("#book-upload-error"));
  EXPECT_GOLDEN(book_parts(c), ZELK_GOLDEN_DIR "/composer_upload_error.html");

  c.select(kBook);
  write_text(c.root / "library.json", "{\"books\": {");
  c.dom.dialogs().answers.push_back(true);
  c.dom.click("#book-remove");
  ASSERT_TRUE(c.dom.exists("#book-remove-error"));
  EXPECT_GOLDEN(book_parts(c), ZELK_GOLDEN_DIR "/composer_remove_error.html");
}

// The two sheets as written, before the font stacks are fitted to the machine.
TEST(Golden, ComposerStyleSheets) {
  EXPECT_GOLDEN(std::string(app::kPolishSheet) + std::string(app::kLessonExperienceSheet),
                ZELK_GOLDEN_DIR "/composer_style_sheets.css");
}

}  // namespace
