// The book column headless, with the real import and page renderer over a temporary storage root, scripted
// dialogs and the test DOM's worker: the page preview and its guard against late renders, the page range, the
// OCR box, uploads, planned sessions and removal.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>

#include "app/lesson_file/lesson_file.hpp"
#include "app/views/style/composer.hpp"
#include "column_fixture.hpp"

namespace {

using namespace column_testing;
namespace look = app::style::composer;

// Complete JPEG framings (start and end markers) that the page cache serves as they are.
const std::string kTinyJpeg3("\xFF\xD8\x00\xFF\xD9", 5);
const std::string kTinyJpeg2("\xFF\xD8\x01\xFF\xD9", 5);

// ---- page preview ------------------------------------------------------------------------------------------

TEST(BookPreview, SelectingABookRendersItsFirstPageAndTheArrowsPageThroughIt) {
  Column c([](const fs::path& root) { return with_books({pdf_book(root, kBook, "Hình học 7", 3)}); });
  c.mount();
  EXPECT_FALSE(c.dom.exists("#book-details"));
  c.select(kBook);
  EXPECT_TRUE(c.showed_text("Đang tải trang 1..."));
  EXPECT_TRUE(c.dom.errors().empty()) << c.dom.errors().front();
  EXPECT_EQ(c.dom.text("#book-details-summary"), "📑 Danh sách Unit/Bài họcĐã chọn: Hình học 7Trạng thái: Idle");
  EXPECT_TRUE(fs::exists(page_cache(c.root.path(), kBook) / "page_1.jpg"));
  const std::string first = c.dom.attr("#book-preview-image", "src").value_or("");
  EXPECT_EQ(first, page_url(kBook, 1));
  EXPECT_TRUE(served(first).value_or("").starts_with("\xFF\xD8")) << "the page is served as a JPEG";
  EXPECT_EQ(c.dom.attr("#book-preview-image", "alt"), "PDF Thumbnail");
  EXPECT_TRUE(c.disabled("#book-prev-page"));
  EXPECT_FALSE(c.disabled("#book-next-page"));
  EXPECT_EQ(c.dom.prop("#book-page-start", "value"), "1");
  EXPECT_EQ(c.dom.prop("#book-page-end", "value"), "3");
  EXPECT_EQ(c.dom.attr("#book-page-end", "max"), "3");

  c.dom.click("#book-next-page");
  c.dom.click("#book-next-page");
  // Each page after the first was rendered ahead while the one before it was shown.
  EXPECT_FALSE(c.showed_text("Đang tải trang 3..."));
  EXPECT_TRUE(c.disabled("#book-next-page"));
  EXPECT_FALSE(c.disabled("#book-prev-page"));
  EXPECT_TRUE(fs::exists(page_cache(c.root.path(), kBook) / "page_3.jpg"));
  const std::string third = c.dom.attr("#book-preview-image", "src").value_or("");
  EXPECT_EQ(third, page_url(kBook, 3));
  EXPECT_TRUE(served(third).value_or("").starts_with("\xFF\xD8"));
  EXPECT_NE(served(third), served(first));
  c.dom.click("#book-prev-page");
  EXPECT_TRUE(fs::exists(page_cache(c.root.path(), kBook) / "page_2.jpg"));
  EXPECT_FALSE(c.disabled("#book-next-page"));
  EXPECT_FALSE(c.disabled("#book-prev-page"));

  // The first option takes the details away.
  c.dom.change("#book-select", "");
  EXPECT_FALSE(c.dom.exists("#book-details"));
  EXPECT_FALSE(c.dom.exists("#book-remove"));
}

// The pages after the one shown are rendered ahead, while they lie in the page range, and the next of them goes
// into the frame out of sight a moment after the page is shown (only that one, and not at once: the web view
// decodes every image the frame holds on the page's thread, and would do so before the frame that shows the
// page); "▶" then shows that element at once, without the loading text. A page outside the range is rendered
// only when it is shown.
TEST(BookPreview, PagesAheadInTheRangeAreRenderedAheadAndShownAtOnce) {
  Column c([](const fs::path& root) { return with_books({pdf_book(root, kBook, "Sách", 7)}); });
  const fs::path cache = page_cache(c.root.path(), kBook);
  constexpr std::string_view kAhead = "#book-preview-frame img[aria-hidden=true]";
  constexpr std::chrono::milliseconds kMoment = app::kNextPageDelay;
  auto ahead_srcs = [&] {
    // In document order, from the frame's markup.
    std::vector<std::string> srcs;
    const std::string html = c.dom.html("#book-preview-frame");
    for (std::size_t at = html.find("<img"); at != std::string::npos; at = html.find("<img", at + 1)) {
      const std::string tag = html.substr(at, html.find('>', at) - at);
      const std::size_t src = tag.find("src=\"");
      if (tag.find("aria-hidden") != std::string::npos && src != std::string::npos)
        srcs.push_back(tag.substr(src + 5, tag.find('"', src + 5) - src - 5));
    }
    return srcs;
  };
  auto urls = [](std::initializer_list<std::uint32_t> pages) {
    std::vector<std::string> out;
    for (std::uint32_t p : pages) out.push_back(page_url(kBook, p));
    return out;
  };
  // What the web view does once it has an image's bytes.
  auto load = [&](std::string_view selector, std::string type = "load") {
    ui::Event e;
    e.type = std::move(type);
    c.dom.fire(selector, std::move(e));
  };
  c.mount();
  c.select(kBook);
  ASSERT_EQ(c.dom.attr("#book-preview-image", "src"), page_url(kBook, 1));
  EXPECT_TRUE(fs::exists(cache / "page_5.jpg"));
  EXPECT_FALSE(fs::exists(cache / "page_6.jpg")) << "four pages are rendered ahead";
  EXPECT_TRUE(ahead_srcs().empty()) << "the next page is not put into the frame with the page shown";
  c.dom.advance(4 * kMoment);
  EXPECT_TRUE(ahead_srcs().empty()) << "nor before the page has the shown image's bytes";
  // An image that fails to load lets the next page in as one that loaded does (the page ahead below loads).
  load("#book-preview-image", "error");
  c.dom.advance(kMoment - std::chrono::milliseconds(1));
  EXPECT_TRUE(ahead_srcs().empty());
  c.dom.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(ahead_srcs(), urls({2}));
  EXPECT_TRUE(served(page_url(kBook, 2)).value_or("").starts_with("\xFF\xD8"));
  const ui::NodeId loaded_ahead = c.dom.query_all(kAhead).front();
  load(kAhead);

  c.dom.click("#book-next-page");
  EXPECT_FALSE(c.showed_text("Đang tải trang 2..."));
  EXPECT_EQ(c.dom.attr("#book-preview-image", "src"), page_url(kBook, 2));
  EXPECT_EQ(c.dom.query("#book-preview-image"), loaded_ahead) << "the image loaded ahead is the one shown";
  EXPECT_TRUE(ahead_srcs().empty());
  c.dom.advance(kMoment);
  EXPECT_EQ(ahead_srcs(), urls({3})) << "the image loaded ahead had its bytes already";
  EXPECT_TRUE(fs::exists(cache / "page_6.jpg")) << "the four pages after page 2 are rendered ahead";

  // With the range ending at page 3, page 1 renders only pages 2 and 3 ahead, and page 2 goes into the frame;
  // page 4 is rendered when it is shown, and nothing after it.
  c.dom.input("#book-page-end", "3");
  for (std::uint32_t p = 4; p <= 6; ++p) fs::remove(cache / ("page_" + std::to_string(p) + ".jpg"));
  c.dom.click("#book-prev-page");
  c.dom.advance(kMoment);
  EXPECT_EQ(ahead_srcs(), urls({2})) << "page 1 had its bytes before";
  c.dom.click("#book-next-page");
  c.dom.advance(kMoment);
  EXPECT_EQ(ahead_srcs(), urls({3}));
  c.dom.click("#book-next-page");
  EXPECT_FALSE(c.showed_text("Đang tải trang 3..."));
  EXPECT_FALSE(fs::exists(cache / "page_4.jpg"));
  c.dom.advance(kMoment);
  EXPECT_FALSE(c.dom.exists(kAhead));
  c.dom.click("#book-next-page");
  EXPECT_TRUE(c.showed_text("Đang tải trang 4..."));
  EXPECT_EQ(c.dom.attr("#book-preview-image", "src"), page_url(kBook, 4));
  EXPECT_FALSE(fs::exists(cache / "page_5.jpg"));
  EXPECT_TRUE(c.dom.errors().empty());
}

TEST(BookPreview, AnotherBookStartsAtItsFirstPageAndTheSameBookAgainKeepsThePage) {
  Column c([](const fs::path& root) {
    BookSession other = pdf_book(root, kOther, "Đại số", 5);
    other.page_count = 4;  // the range ends at the book's own count, the arrows at the preview's
    return with_books({pdf_book(root, kBook, "Hình học", 3), other});
  });
  c.mount();
  c.select(kBook);
  c.dom.click("#book-next-page");
  c.dom.click("#book-next-page");
  c.dom.input("#book-page-start", "2");
  ASSERT_EQ(c.dom.attr("#book-preview-image", "src"), page_url(kBook, 3));

  c.select(kOther);
  EXPECT_EQ(c.dom.attr("#book-preview-image", "src"), page_url(kOther, 1));
  EXPECT_EQ(c.dom.prop("#book-page-start", "value"), "1");
  EXPECT_EQ(c.dom.prop("#book-page-end", "value"), "4");
  EXPECT_EQ(c.dom.attr("#book-page-end", "max"), "5");
  EXPECT_TRUE(c.disabled("#book-prev-page"));
  // Pages 2 to 4 are rendered ahead; page 5 of the preview lies past the range, which ends at the book's count.
  EXPECT_TRUE(fs::exists(page_cache(c.root.path(), kOther) / "page_4.jpg"));
  EXPECT_FALSE(fs::exists(page_cache(c.root.path(), kOther) / "page_5.jpg"));
  c.dom.click("#book-next-page");
  c.dom.input("#book-page-end", "2");

  // Choosing the shown book again resets nothing.
  c.select(kOther);
  EXPECT_EQ(c.dom.attr("#book-preview-image", "src"), page_url(kOther, 2));
  EXPECT_EQ(c.dom.prop("#book-page-end", "value"), "2");

  // Back to the first book: its first page, not the page it was left at.
  c.select(kBook);
  EXPECT_EQ(c.dom.attr("#book-preview-image", "src"), page_url(kBook, 1));
  EXPECT_EQ(c.dom.prop("#book-page-start", "value"), "1");
  EXPECT_EQ(c.dom.prop("#book-page-end", "value"), "3");
  EXPECT_TRUE(c.dom.errors().empty());
}

// The page fields keep what the author types while it is no page number (an emptied field, a sign), so that a
// refused keystroke is never joined to the old number ("-1" over 5 showing 51); another book shows its own range.
TEST(BookPreview, ThePageFieldsKeepWhatIsTypedUntilItIsANumber) {
  Column c([](const fs::path& root) {
    return with_books({pdf_book(root, kBook, "Hình học", 9), pdf_book(root, kOther, "Đại số", 4)});
  });
  c.mount();
  c.select(kBook);
  const std::pair<const char*, std::vector<std::string>> typings[] = {
      {"#book-page-start", {"5", "", "-", "-1", "3"}},
      {"#book-page-end", {"1", "", "+", "+7", "+7a"}},
  };
  for (const auto& [field, texts] : typings) {
    SCOPED_TRACE(field);
    for (const std::string& text : texts) {
      c.dom.input(field, text);
      EXPECT_EQ(c.dom.prop(field, "value"), text);
    }
  }
  c.select(kOther);
  EXPECT_EQ(c.dom.prop("#book-page-start", "value"), "1");
  EXPECT_EQ(c.dom.prop("#book-page-end", "value"), "4");
  c.select(kBook);
  EXPECT_EQ(c.dom.prop("#book-page-end", "value"), "9");
  EXPECT_TRUE(c.dom.errors().empty());
}

// Renders are asked for one after the other while no worker job runs: page 1 of a book whose PDF is broken, then
// pages 1, 2 and 3 of another. Whatever order they end in, only page 3 shows: the late results of another page or
// another book write nothing, neither an image nor an error nor the end of the render under way. Nor is the page
// shown before kept in the frame while the next one renders.
TEST(BookPreview, ARenderThatNoLongerMatchesWhatIsShownWritesNothing) {
  Column c([](const fs::path& root) {
    BookSession broken = pdf_book(root, kOther, "Hỏng", 3);
    write_text(root / broken.preview->preview_relative_path, "not a pdf");
    return with_books({pdf_book(root, kBook, "Sách", 3), broken});
  });
  const fs::path cache = page_cache(c.root.path(), kBook);
  write_text(cache / "page_3.jpg", kTinyJpeg3);
  write_text(cache / "page_2.jpg", kTinyJpeg2);
  auto sent_attribute = [&](std::string_view value) {
    for (const ui::EditBatch& batch : c.dom.batches())
      for (const ui::Edit& e : batch)
        if (e.op == ui::Op::SetAttribute && e.value == value) return true;
    return false;
  };
  c.mount();
  c.dom.scheduler().hold_worker_jobs(true);
  c.select(kOther);
  c.select(kBook);
  c.dom.click("#book-next-page");
  c.dom.click("#book-next-page");
  EXPECT_EQ(c.frame(), "Đang tải trang 3...");
  c.dom.scheduler().hold_worker_jobs(false);
  c.dom.flush();
  EXPECT_EQ(c.dom.attr("#book-preview-image", "src"), page_url(kBook, 3));
  EXPECT_EQ(served(page_url(kBook, 3)), kTinyJpeg3);
  for (std::uint32_t page : {1u, 2u}) {
    SCOPED_TRACE(page);
    EXPECT_FALSE(sent_attribute(page_url(kBook, page)));
    EXPECT_FALSE(sent_attribute(page_url(kOther, page)));
  }
  EXPECT_FALSE(c.dom.exists("#book-preview-error"));
  EXPECT_FALSE(c.showed_text("Đảm bảo libpdfium đã được cài đặt trên hệ thống."));

  // While the page before renders, the image of the page left is not shown in its place.
  c.dom.scheduler().hold_worker_jobs(true);
  c.dom.click("#book-prev-page");
  EXPECT_EQ(c.frame(), "Đang tải trang 2...");
  EXPECT_FALSE(c.dom.exists("#book-preview-image"));
  c.dom.scheduler().hold_worker_jobs(false);
  c.dom.flush();
  EXPECT_EQ(c.dom.attr("#book-preview-image", "src"), page_url(kBook, 2));

  // A render that is still wanted and fails says why instead of the image.
  c.select(kOther);
  EXPECT_FALSE(c.dom.exists("#book-preview-image"));
  const std::string frame = c.frame();
  EXPECT_TRUE(frame.starts_with("❌ Lỗi render PDF: ")) << frame;
  EXPECT_TRUE(frame.ends_with("Đảm bảo libpdfium đã được cài đặt trên hệ thống.")) << frame;
  EXPECT_GT(frame.size(), std::string("❌ Lỗi render PDF: Đảm bảo libpdfium đã được cài đặt trên hệ thống.").size());
  EXPECT_TRUE(c.dom.errors().empty());
}

TEST(BookPreview, APreviewThatIsNotReadyOrLeadsOutOfTheRootShowsWhy) {
  const std::string not_ready = "❌ Lỗi render PDF: Bản xem trước chưa sẵn sàng. Hãy tải lại tệp và thử lại."
                                "Đảm bảo libpdfium đã được cài đặt trên hệ thống.";
  auto hint = [](std::string text) { return "❌ Lỗi render PDF: " + text + "Đảm bảo libpdfium đã được cài đặt trên hệ thống."; };
  struct Row {
    const char* name;
    std::function<void(BookSession&)> change;
    std::string frame;
  };
  const Row rows[] = {
      {"still importing", [](BookSession& b) { b.preview->status = app::PreviewStatus::Importing; }, not_ready},
      {"failed", [](BookSession& b) { b.preview->status = app::PreviewStatus::Failed; }, not_ready},
      {"no preview", [](BookSession& b) { b.preview.reset(); }, not_ready},
      {"a preview path up and out", [](BookSession& b) { b.preview->preview_relative_path = "../outside.pdf"; },
       hint("preview file ../outside.pdf is not inside the storage root")},
      {"an absolute preview path", [](BookSession& b) { b.preview->preview_relative_path = "/etc/passwd"; },
       hint("preview file /etc/passwd is not inside the storage root")},
      {"a revision with folders", [](BookSession& b) { b.preview->preview_revision = "../../x"; },
       hint("page cache of preview revision \"../../x\" is not inside the storage root")},
      {"an empty revision", [](BookSession& b) { b.preview->preview_revision = ""; },
       hint("page cache of preview revision \"\" is not inside the storage root")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Column c([&](const fs::path& root) {
      BookSession b = pdf_book(root, kBook, "Sách", 3);
      row.change(b);
      return with_books({b});
    });
    c.mount();
    c.select(kBook);
    EXPECT_EQ(c.frame(), row.frame);
    EXPECT_FALSE(fs::exists(c.root / "cache"));
  }

  // Without a preview the book's own page count bounds the arrows.
  Column c([](const fs::path& root) {
    BookSession b = pdf_book(root, kBook, "Sách", 3);
    b.preview.reset();
    b.page_count = 5;
    return with_books({b});
  });
  c.mount();
  c.select(kBook);
  EXPECT_EQ(c.dom.attr("#book-page-start", "max"), "5");
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(c.disabled("#book-next-page"));
    c.dom.click("#book-next-page");
  }
  EXPECT_TRUE(c.disabled("#book-next-page"));

  // Once the supervisor saves a ready preview, the reload renders the page without a click.
  BookLibrary lib = c.saved();
  lib.books.at(kBook).preview = pdf_book(c.root.path(), kBook, "Sách", 5).preview;
  ASSERT_TRUE(app::save_library(c.root.path(), lib));
  c.revision.set(1);
  c.dom.flush();
  EXPECT_TRUE(c.dom.exists("#book-preview-image"));
  EXPECT_TRUE(fs::exists(page_cache(c.root.path(), kBook) / "page_5.jpg"));
}

TEST(BookPreview, ThePageRangeFieldsTakeOnlyUnsignedNumbers) {
  Column c([](const fs::path& root) { return with_books({pdf_book(root, kBook, "Sách", 3)}); });
  const app::ComposerState st = app::ComposerState::create(c.props());
  c.dom.runtime().spawn(app::reload_book_library(st));
  c.dom.mount(st.details());
  st.selected_book_id.set(kBook);
  c.dom.flush();
  struct Row {
    const char* typed;
    std::uint32_t number;  // the page number afterwards; the field shows what was typed
  };
  const Row rows[] = {{"+7", 7},  {"-1", 7},          {"7a", 7}, {"", 7},  {"+", 7},
                      {" 8", 7},  {"99999999999", 7}, {"0", 0},  {"4294967295", 4294967295u},
                      {"4294967296", 4294967295u}};
  for (const auto& [field, number] : {std::pair{"#book-page-start", st.page_start}, {"#book-page-end", st.page_end}}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(field) + " <- \"" + row.typed + "\"");
      c.dom.input(field, row.typed);
      EXPECT_EQ(number.peek(), row.number);
      EXPECT_EQ(c.dom.prop(field, "value"), row.typed);
    }
  }
  // The range is only shown: no render follows it.
  EXPECT_FALSE(fs::exists(page_cache(c.root.path(), kBook) / "page_7.jpg"));
}

TEST(BookPreview, TheOcrBoxShowsTheStatusWithItsPercentage) {
  struct Percent {
    float progress;
    std::uint32_t shown;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Percent percents[] = {{0.0f, 0},   {0.5f, 50},  {1.0f, 100},   {0.999f, 99}, {0.423f, 42},
                              {0.29f, 29}, {-0.2f, 0},  {1.5f, 100},   {inf, 100},   {-inf, 0},
                              {std::nanf(""), 0}};
  for (const Percent& p : percents) {
    SCOPED_TRACE(p.progress);
    EXPECT_EQ(app::ocr_percent(p.progress), p.shown);
  }

  struct Row {
    app::OcrStatus status;
    const char* box;  // nullptr: no box
  };
  const Row rows[] = {
      {app::StatusIdle{}, "📄 Chưa xử lý OCR"},
      {app::OcrProcessing{0.423f}, "⏳ Đang xử lý OCR và lên kế hoạch bài học… (42%)"},
      {app::StatusReady{}, nullptr},
      {app::OcrFailed{"tesseract missing"}, "❌ Lỗi OCR: tesseract missing"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.box ? row.box : "ready");
    Column c([&](const fs::path& root) {
      BookSession b = pdf_book(root, kBook, "Sách", 1);
      b.ocr_status = row.status;
      return with_books({b});
    });
    c.mount();
    c.select(kBook);
    if (row.box) {
      EXPECT_EQ(c.dom.text("#book-ocr-status"), row.box);
    } else {
      EXPECT_FALSE(c.dom.exists("#book-ocr-status"));
    }
  }
}

// ---- upload ------------------------------------------------------------------------------------------------

using ui::HeldDialogs;

const app::PlanBookLessons* plan_request(const DaemonRequest& r) { return std::get_if<app::PlanBookLessons>(&r); }

TEST(BookUpload, APickedPdfBecomesASelectedBookWithItsFirstPageAndAPlanningRequest) {
  Column c([](const fs::path& root) { return with_books({pdf_book(root, kOther, "Cũ", 2)}); });
  const fs::path file = c.picked / "Bai 1.final.pdf";
  write_text(file, pdf_of(4));
  c.mount();
  c.select(kOther);
  EXPECT_EQ(c.dom.text("#book-upload"), "📤 Tải sách lên");
  c.dom.dialogs().files.push_back(file);
  c.dom.click("#book-upload");
  EXPECT_TRUE(c.dom.errors().empty()) << c.dom.errors().front();

  ASSERT_EQ(c.dom.dialogs().file_requests.size(), 1u);
  const ui::OpenFileOptions& asked = c.dom.dialogs().file_requests[0];
  EXPECT_EQ(asked.title, "Chọn sách để tải lên");
  ASSERT_EQ(asked.filters.size(), 2u);
  EXPECT_EQ(asked.filters[0].name, "Tài liệu (*.pdf, *.txt, *.docx)");
  EXPECT_EQ(asked.filters[0].extensions, (std::vector<std::string>{"pdf", "txt", "docx"}));
  EXPECT_EQ(asked.filters[1].name, "Tất cả tệp (*.*)");
  EXPECT_EQ(asked.filters[1].extensions, (std::vector<std::string>{"*"}));
  EXPECT_TRUE(c.showed_text("⏳ Đang chuẩn bị bản xem trước…"));
  EXPECT_EQ(c.dom.text("#book-upload"), "📤 Tải sách lên");
  EXPECT_FALSE(c.disabled("#book-upload"));

  // The new book, saved beside the old one.
  const BookLibrary lib = c.saved();
  ASSERT_EQ(lib.books.size(), 2u);
  auto it = std::find_if(lib.books.begin(), lib.books.end(), [](const auto& kv) { return kv.first != kOther; });
  const BookSession& book = it->second;
  EXPECT_EQ(book.id.version(), 7);
  EXPECT_EQ(book.title, "Bai 1.final");
  EXPECT_EQ(book.page_count, 4u);
  ASSERT_TRUE(book.preview);
  const fs::path preview_pdf = c.root / book.preview->preview_relative_path.string();
  EXPECT_EQ(book.source_path, preview_pdf.parent_path() / "source.pdf");
  EXPECT_TRUE(fs::exists(book.source_path));
  EXPECT_EQ(book.ocr_status, app::OcrStatus(app::OcrProcessing{0.0f}));
  EXPECT_EQ(book.generation_state, app::BookGenerationState(app::StatusIdle{}));
  EXPECT_FALSE(book.mapping);
  EXPECT_FALSE(book.planned_lessons);
  EXPECT_FALSE(book.thumbnail_path);

  // It is selected, its first page shows, and the OCR box waits for the daemon at 0%.
  EXPECT_EQ(c.dom.prop("#book-select", "value"), book.id.text());
  EXPECT_TRUE(c.dom.exists("#book-preview-image"));
  EXPECT_EQ(c.dom.text("#book-ocr-status"), "⏳ Đang xử lý OCR và lên kế hoạch bài học… (0%)");

  ASSERT_EQ(c.requests->size(), 1u);
  const app::PlanBookLessons* plan = plan_request(c.requests->at(0));
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->book_id, book.id);
  EXPECT_EQ(plan->pdf_path, preview_pdf.string());
  EXPECT_EQ(plan->ocr_lang, "vie+eng");
  EXPECT_EQ(plan->allow_ocr, true);
  EXPECT_FALSE(c.requests->at(0).correlation());
  // The picked file is left as it was.
  EXPECT_EQ(read_text(file), pdf_of(4));
}

TEST(BookUpload, ACancelledOrFailedUploadAddsNoBookAndSaysWhyUnderTheButton) {
  struct Row {
    const char* name;
    std::function<std::optional<fs::path>(Column&)> pick;  // what the dialog answers
    const char* error;                                     // nullptr: none shown
  };
  const Row rows[] = {
      {"cancelled", [](Column&) { return std::nullopt; }, nullptr},
      {"an unsupported file",
       [](Column& c) {
         write_text(c.picked / "notes.xyz", "x");
         return c.picked / "notes.xyz";
       },
       "Không tạo được bản xem trước: unsupported book format; expected PDF, DOCX, or TXT"},
      {"a library.json that cannot be read",
       [](Column& c) {
         write_text(c.root / "library.json", "{\"books\": {");
         write_text(c.picked / "a.pdf", pdf_of(1));
         return c.picked / "a.pdf";
       },
       "Không lưu được thư viện: "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Column c([](const fs::path& root) { return with_books({pdf_book(root, kOther, "Cũ", 2)}); });
    c.mount();
    c.select(kOther);
    const std::string library_before = read_text(c.root / "library.json");
    c.dom.dialogs().files.push_back(row.pick(c));
    const std::string library_picked = read_text(c.root / "library.json");
    c.dom.click("#book-upload");
    // The selection is cleared by the click and stays cleared.
    EXPECT_EQ(c.dom.prop("#book-select", "value"), "");
    EXPECT_FALSE(c.dom.exists("#book-details"));
    EXPECT_TRUE(c.requests->empty());
    EXPECT_EQ(read_text(c.root / "library.json"), library_picked);
    EXPECT_EQ(c.dom.text("#book-upload"), "📤 Tải sách lên");
    if (row.error) {
      EXPECT_TRUE(c.dom.text("#book-upload-error").starts_with(row.error)) << c.dom.text("#book-upload-error");
    } else {
      EXPECT_FALSE(c.dom.exists("#book-upload-error"));
      EXPECT_EQ(read_text(c.root / "library.json"), library_before);
    }
  }
}

// A library.json the program cannot use shows no books; the column says so and where the file is, instead of
// looking like an empty library. One of another program's version is moved aside and stays named after an upload
// starts a new library; one that cannot be read now stays in place, and the line goes once it is read.
TEST(BookLibraryFile, ALibraryThatCannotBeUsedSaysWhyInsteadOfLookingEmpty) {
  {
    Column c([](const fs::path& root) { return with_books({pdf_book(root, kOther, "Cũ", 2)}); });
    std::string newer = read_text(c.root / "library.json");
    // A state this version does not know, as a later one may write.
    const std::size_t status = newer.find("\"idle\"", newer.find("\"ocr_status\""));
    ASSERT_NE(status, std::string::npos) << newer;
    newer.replace(status, 6, "\"queued\"");
    write_text(c.root / "library.json", newer);
    c.mount();
    EXPECT_FALSE(c.dom.exists("#book-select option[value=\"" + kOther.text() + "\"]"));
    const std::string line = c.dom.text("#book-library-error");
    EXPECT_TRUE(line.starts_with("⚠️ Không đọc được thư viện sách (library.json): unknown variant `queued`, expected "
                                 "one of `idle`, `processing`, `ready`, `failed`"))
        << line;
    fs::path aside;
    for (const fs::directory_entry& e : fs::directory_iterator(c.root.path()))
      if (e.path().filename().string().starts_with("library.json.unreadable-")) aside = e.path();
    ASSERT_FALSE(aside.empty());
    EXPECT_TRUE(line.ends_with(" — tệp được giữ lại ở " + aside.string() + ".")) << line;
    EXPECT_EQ(read_text(aside), newer);

    // An upload begins a new library.json; the old books are still only in the file moved aside.
    write_text(c.picked / "moi.pdf", pdf_of(1));
    c.dom.dialogs().files.push_back(c.picked / "moi.pdf");
    c.dom.click("#book-upload");
    EXPECT_EQ(c.saved().books.size(), 1u);
    EXPECT_EQ(c.dom.text("#book-library-error"), line);
  }
  {
    Column c([](const fs::path& root) { return with_books({pdf_book(root, kOther, "Cũ", 2)}); });
    const std::string stored = read_text(c.root / "library.json");
    fs::rename(c.root / "library.json", c.root / "kept.json");
    fs::create_symlink("/proc/self/mem", c.root / "library.json");  // its read fails with an I/O error
    c.mount();
    const std::string line = c.dom.text("#book-library-error");
    EXPECT_TRUE(line.starts_with("⚠️ Không đọc được thư viện sách (library.json): ")) << line;
    EXPECT_TRUE(line.ends_with(" — tệp được giữ nguyên và sẽ được đọc lại.")) << line;
    EXPECT_FALSE(c.dom.exists("#book-select option[value=\"" + kOther.text() + "\"]"));

    // Readable again: the next read lists the books and the line goes.
    fs::remove(c.root / "library.json");
    fs::rename(c.root / "kept.json", c.root / "library.json");
    c.revision.set(c.revision.peek() + 1);
    c.dom.flush();
    EXPECT_TRUE(c.dom.exists("#book-select option[value=\"" + kOther.text() + "\"]"));
    EXPECT_FALSE(c.dom.exists("#book-library-error"));
    EXPECT_EQ(read_text(c.root / "library.json"), stored);
  }
  {
    Column c([](const fs::path& root) { return with_books({pdf_book(root, kOther, "Cũ", 2)}); });
    c.mount();
    EXPECT_TRUE(c.dom.exists("#book-select option[value=\"" + kOther.text() + "\"]"));
    EXPECT_FALSE(c.dom.exists("#book-library-error"));
  }
}

TEST(BookUpload, TwoUploadsInTurnAddBothAndADoubleClickOpensOneDialog) {
  Column c;
  write_text(c.picked / "first.pdf", pdf_of(1));
  write_text(c.picked / "second.pdf", pdf_of(2));
  // One after the other: both books are added, the second is selected, each was planned.
  c.mount();
  c.dom.dialogs().files = {c.picked / "first.pdf", c.picked / "second.pdf"};
  c.dom.click("#book-upload");
  c.dom.click("#book-upload");
  ASSERT_EQ(c.saved().books.size(), 2u);
  ASSERT_EQ(c.requests->size(), 2u);
  EXPECT_EQ(c.dom.prop("#book-select", "value"), plan_request(c.requests->at(1))->book_id.text());
  EXPECT_EQ(c.dom.count("#book-select option"), 3u);

  // The second click comes while the first dialog is still open (the second click of a double click, before the
  // dialog shows): it opens no second dialog, whose pick would have left the first one's pick adding nothing. The
  // one dialog's pick adds its book; once it is answered, even cancelled, a click opens a dialog again.
  HeldDialogs dialogs;
  Column held;
  write_text(held.picked / "first.pdf", pdf_of(1));
  write_text(held.picked / "second.pdf", pdf_of(2));
  held.dom.runtime().set_platform(dialogs, held.dom.clipboard());
  held.mount();
  held.dom.click("#book-upload");
  held.dom.click("#book-upload");
  ASSERT_EQ(dialogs.pending.size(), 1u);
  EXPECT_FALSE(held.disabled("#book-upload")) << "the button stays as it is while the dialog is open";
  dialogs.pending[0](held.picked / "first.pdf");
  held.dom.flush();
  BookLibrary lib = held.saved();
  ASSERT_EQ(lib.books.size(), 1u);
  EXPECT_EQ(lib.books.begin()->second.page_count, 1u);
  ASSERT_EQ(held.requests->size(), 1u);
  EXPECT_EQ(plan_request(held.requests->at(0))->book_id, lib.books.begin()->first);
  EXPECT_EQ(held.dom.prop("#book-select", "value"), lib.books.begin()->first.text());
  EXPECT_EQ(held.dom.text("#book-upload"), "📤 Tải sách lên");

  held.dom.click("#book-upload");
  ASSERT_EQ(dialogs.pending.size(), 2u);
  dialogs.pending[1](std::nullopt);
  held.dom.flush();
  held.dom.click("#book-upload");
  ASSERT_EQ(dialogs.pending.size(), 3u);
  dialogs.pending[2](held.picked / "second.pdf");
  held.dom.flush();
  lib = held.saved();
  ASSERT_EQ(lib.books.size(), 2u);
  ASSERT_EQ(held.requests->size(), 2u);
  EXPECT_EQ(held.dom.prop("#book-select", "value"), plan_request(held.requests->at(1))->book_id.text());
}

TEST(BookUpload, AnUploadWhileTheLibraryIsStillReadKeepsTheStoredBooks) {
  HeldDialogs dialogs;
  Column c([](const fs::path& root) { return with_books({pdf_book(root, kOther, "Cũ", 2)}); });
  write_text(c.picked / "moi.pdf", pdf_of(3));
  c.dom.runtime().set_platform(dialogs, c.dom.clipboard());
  c.dom.scheduler().hold_worker_jobs(true);
  c.mount();
  ASSERT_TRUE(c.disabled("#book-select"));
  // The book column as over an empty store, but for the select: the upload can be asked for.
  EXPECT_FALSE(c.disabled("#book-upload"));
  c.dom.click("#book-upload");
  ASSERT_EQ(dialogs.pending.size(), 1u);
  dialogs.pending[0](c.picked / "moi.pdf");
  c.dom.flush();
  EXPECT_EQ(c.dom.text("#book-upload"), "⏳ Đang chuẩn bị bản xem trước…");
  EXPECT_EQ(c.dom.text("#book-select"), "Đang tải thư viện sách…");
  c.dom.scheduler().hold_worker_jobs(false);
  c.dom.flush();
  EXPECT_TRUE(c.dom.errors().empty()) << c.dom.errors().front();

  // Saved beside the book that was stored before, selected, planned; the select offers both.
  const BookLibrary lib = c.saved();
  ASSERT_EQ(lib.books.size(), 2u);
  ASSERT_TRUE(lib.books.contains(kOther));
  ASSERT_EQ(c.requests->size(), 1u);
  const app::Uuid added = plan_request(c.requests->at(0))->book_id;
  ASSERT_TRUE(lib.books.contains(added));
  EXPECT_FALSE(c.disabled("#book-select"));
  EXPECT_EQ(c.dom.count("#book-select option"), 3u);
  EXPECT_EQ(c.dom.text("#book-select option[value=\"" + kOther.text() + "\"]"), "Cũ (2 trang)");
  EXPECT_EQ(c.dom.text("#book-select option[value=\"" + added.text() + "\"]"), "moi (3 trang)");
  EXPECT_EQ(c.dom.prop("#book-select", "value"), added.text());
  EXPECT_TRUE(c.dom.exists("#book-preview-image"));
}

TEST(BookUpload, TheTitleIsTheFileNameWithoutItsLastExtension) {
  struct Row {
    fs::path path;
    std::string title;
  };
  const Row rows[] = {{"/home/a/Bai 1.final.pdf", "Bai 1.final"},
                      {"/home/a/Toán 6.docx", "Toán 6"},
                      {"/home/a/notes", "notes"},
                      {"/home/a/.hidden", ".hidden"},
                      {"/home/a/", ""},
                      {"/home/a/b\xff.pdf", "b\xEF\xBF\xBD"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path.string());
    EXPECT_EQ(app::book_title_from_path(row.path), row.title);
  }
}

// ---- planned sessions --------------------------------------------------------------------------------------

app::PlannedLesson planned(std::uint32_t order, std::string title, std::string text, app::PlannedLessonStatus status,
                           bool selected = true) {
  app::PlannedLesson p = app::PlannedLesson::make(order, std::move(title), "slug", std::move(text));
  p.status = std::move(status);
  p.selected = selected;
  return p;
}

BookLibrary planned_book(const fs::path& root, std::vector<app::PlannedLesson> lessons,
                         app::OcrStatus ocr = app::StatusReady{}) {
  BookSession b = pdf_book(root, kBook, "Sách", 1);
  b.ocr_status = std::move(ocr);
  b.planned_lessons = std::move(lessons);
  return with_books({b});
}

TEST(PlannedSessions, TheProgressLineCountsTheSessions) {
  using app::LessonFailed;
  using app::StatusCompleted;
  using app::StatusGenerating;
  using app::StatusPending;
  struct Row {
    const char* name;
    std::vector<app::PlannedLessonStatus> statuses;
    std::string_view look;
    const char* text;
  };
  const Row rows[] = {
      {"one failed decides", {StatusCompleted{}, StatusGenerating{}, LessonFailed{"x"}}, look::kProgressFailed,
       "✗ Lỗi: 1/3 bài thất bại"},
      {"generating", {StatusCompleted{}, StatusGenerating{}, StatusPending{}}, look::kProgressGenerating,
       "Đang tạo bài 2/3..."},
      {"some completed", {StatusCompleted{}, StatusPending{}, StatusPending{}}, look::kProgressCompleted,
       "✓ Đã tạo 1/3 bài"},
      {"all pending", {StatusPending{}, StatusPending{}, StatusPending{}}, look::kProgressNone, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Column c([&](const fs::path& root) {
      std::vector<app::PlannedLesson> lessons;
      for (std::size_t i = 0; i < row.statuses.size(); ++i)
        lessons.push_back(planned(static_cast<std::uint32_t>(i + 1), "Bài", "a b", row.statuses[i]));
      return planned_book(root, std::move(lessons));
    });
    c.mount();
    c.select(kBook);
    EXPECT_EQ(c.dom.attr("#book-sessions-progress", "style"), std::string(row.look));
    EXPECT_EQ(c.dom.text("#book-sessions-progress"), row.text);
    EXPECT_EQ(c.dom.text("#book-sessions h4"), "📋 Phiên đã lên kế hoạch (3)");
  }
}

TEST(PlannedSessions, TicksAreSavedAtOnceAndARowClickShowsItsText) {
  const app::PlannedLesson a = planned(1, "Phân số", "một  hai\nba", app::StatusPending{});
  const app::PlannedLesson b = planned(2, "Số thập phân", "bốn", app::StatusGenerating{});
  const app::PlannedLesson f = planned(3, "Tỉ số", "năm", app::LessonFailed{"hết hạn"});
  Column c([&](const fs::path& root) { return planned_book(root, {a, b, f}); });
  c.mount();
  c.select(kBook);
  auto row = [&](const app::PlannedLesson& p) { return ".book-session-row[data-session=" + p.id.text() + "]"; };
  auto ticks = [&] {
    std::vector<bool> out;
    const BookLibrary lib = c.saved();
    for (const app::PlannedLesson& p : *lib.books.at(kBook).planned_lessons) out.push_back(p.selected);
    return out;
  };
  EXPECT_EQ(c.dom.text(row(a)), "1. Phân số3 từ○");
  EXPECT_EQ(c.dom.text(row(b)), "2. Số thập phân1 từ⟳Đang tạo...");
  EXPECT_EQ(c.dom.attr(row(f) + " .book-session-status", "title"), "hết hạn");
  EXPECT_EQ(c.dom.attr(row(f) + " .book-session-status", "style"), std::string(look::kSessionStatusFailed));
  EXPECT_EQ(c.dom.text("#composer-ocr-viewer"), "Chọn một phiên từ danh sách để xem nội dung OCR");

  // A tick saves that session alone and does not open it.
  c.dom.click(row(b) + " input");
  c.dom.toggle(row(b) + " input", false);
  EXPECT_EQ(ticks(), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(c.dom.prop(row(b) + " input", "checked"), "false");
  EXPECT_EQ(c.dom.text("#composer-ocr-viewer"), "Chọn một phiên từ danh sách để xem nội dung OCR");
  EXPECT_EQ(c.dom.text("#book-sessions-select-all"), "☑️ Chọn tất cả");

  // Select all, then clear all.
  c.dom.click("#book-sessions-select-all");
  EXPECT_EQ(ticks(), (std::vector<bool>{true, true, true}));
  EXPECT_EQ(c.dom.text("#book-sessions-select-all"), "☐ Bỏ chọn tất cả");
  c.dom.click("#book-sessions-select-all");
  EXPECT_EQ(ticks(), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(c.dom.prop(row(a) + " input", "checked"), "false");

  // A click on a row shows its source text above the sections and highlights it.
  c.dom.click(row(a) + " div");
  EXPECT_EQ(c.dom.text("#composer-ocr-viewer"), "📄 Nội dung OCR — Bài 1: Phân số (3 từ)một  hai\nba");
  EXPECT_EQ(c.dom.attr(row(a), "style"), std::string(look::kSessionRowViewed));
  EXPECT_EQ(c.dom.attr(row(b), "style"), std::string(look::kSessionRow));

  // A tick whose save fails shows the stored tick again and the error in the preview frame.
  const std::string broken = "{\"books\": {";
  write_text(c.root / "library.json", broken);
  c.dom.toggle(row(b) + " input", true);
  EXPECT_EQ(c.dom.prop(row(b) + " input", "checked"), "false");
  EXPECT_TRUE(c.frame().starts_with("❌ Lỗi render PDF: Không lưu được thư viện: ")) << c.frame();
  EXPECT_EQ(read_text(c.root / "library.json"), broken);
}

// A tick is saved on a worker: until it is, library.json is as it was, the window goes on taking input and the
// book's ticks and its select-all button wait, so that a second tick saves nothing; then the tick is in the file
// and shown. A save that ends after another book was selected still reaches the composer's library: the book
// shows it when it is selected again.
TEST(PlannedSessions, ATickIsSavedOnAWorkerWhileTheBooksTicksWait) {
  const app::PlannedLesson a = planned(1, "Phân số", "một hai", app::StatusPending{});
  const app::PlannedLesson b = planned(2, "Số thập phân", "bốn", app::StatusPending{});
  Column c([&](const fs::path& root) {
    BookLibrary lib = planned_book(root, {a, b});
    BookSession other = pdf_book(root, kOther, "Sách khác", 1);
    lib.books.emplace(kOther, other);
    return lib;
  });
  c.mount();
  c.select(kBook);
  auto row = [&](const app::PlannedLesson& p) { return ".book-session-row[data-session=" + p.id.text() + "]"; };
  auto ticks = [&] {
    std::vector<bool> out;
    for (const app::PlannedLesson& p : *c.saved().books.at(kBook).planned_lessons) out.push_back(p.selected);
    return out;
  };
  const std::string before = read_text(c.root / "library.json");
  c.dom.scheduler().hold_worker_jobs(true);
  c.dom.toggle(row(a) + " input", false);
  EXPECT_EQ(read_text(c.root / "library.json"), before);
  EXPECT_TRUE(c.disabled(row(a) + " input"));
  EXPECT_TRUE(c.disabled(row(b) + " input"));
  EXPECT_TRUE(c.disabled("#book-sessions-select-all"));
  c.dom.click(row(b) + " div");
  EXPECT_EQ(c.dom.text("#composer-ocr-viewer"), "📄 Nội dung OCR — Bài 2: Số thập phân (1 từ)bốn");
  c.dom.toggle(row(b) + " input", false);
  c.dom.click("#book-sessions-select-all");
  c.dom.scheduler().hold_worker_jobs(false);
  c.dom.flush();
  EXPECT_EQ(ticks(), (std::vector<bool>{false, true}));
  EXPECT_EQ(c.dom.prop(row(a) + " input", "checked"), "false");
  EXPECT_FALSE(c.disabled(row(a) + " input"));
  EXPECT_FALSE(c.disabled(row(b) + " input"));
  EXPECT_FALSE(c.disabled("#book-sessions-select-all"));
  EXPECT_EQ(c.dom.text("#book-sessions-select-all"), "☑️ Chọn tất cả");

  c.dom.scheduler().hold_worker_jobs(true);
  c.dom.click("#book-sessions-select-all");
  c.select(kOther);
  c.dom.scheduler().hold_worker_jobs(false);
  c.dom.flush();
  EXPECT_EQ(ticks(), (std::vector<bool>{true, true}));
  EXPECT_FALSE(c.dom.exists("#book-sessions"));
  c.select(kBook);
  EXPECT_EQ(c.dom.prop(row(a) + " input", "checked"), "true");
  EXPECT_EQ(c.dom.prop(row(b) + " input", "checked"), "true");
  EXPECT_EQ(c.dom.text("#book-sessions-select-all"), "☐ Bỏ chọn tất cả");
  EXPECT_FALSE(c.frame().starts_with("❌")) << c.frame();

  // A save that fails after another book was selected says nothing over that book's page.
  const std::string broken = "{\"books\": {";
  write_text(c.root / "library.json", broken);
  c.dom.scheduler().hold_worker_jobs(true);
  c.dom.toggle(row(a) + " input", false);
  c.select(kOther);
  c.dom.scheduler().hold_worker_jobs(false);
  c.dom.flush();
  EXPECT_EQ(read_text(c.root / "library.json"), broken);
  EXPECT_FALSE(c.frame().starts_with("❌")) << c.frame();
  EXPECT_TRUE(c.dom.errors().empty());
}

TEST(PlannedSessions, ABookWhoseOcrIsNotReadyShowsNoSessions) {
  for (const app::OcrStatus& ocr : {app::OcrStatus(app::OcrProcessing{0.5f}), app::OcrStatus(app::OcrFailed{"x"})}) {
    Column c([&](const fs::path& root) {
      return planned_book(root, {planned(1, "Bài", "a", app::StatusPending{})}, ocr);
    });
    c.mount();
    c.select(kBook);
    EXPECT_TRUE(c.dom.exists("#book-ocr-status"));
    EXPECT_FALSE(c.dom.exists("#book-sessions"));
  }
}

// ---- removal -----------------------------------------------------------------------------------------------

app::BookRunRecord run_of(const app::Uuid& book_id, app::BookRunStatus status = app::BookRunStatus::Completed) {
  app::BookRunRecord r;
  r.snapshot.run_id = app::Uuid::new_v7();
  r.snapshot.book_id = book_id;
  r.snapshot.generation_settings = json::Value(json::Object{});
  r.status = status;
  return r;
}

fs::path lesson_of(const fs::path& folder, const std::string& lesson_id, std::optional<app::Uuid> book) {
  engine::Lesson l;
  l.id = lesson_id;
  l.title = "Bài " + lesson_id;
  fs::create_directories(folder);
  return app::save_lesson_file(app::LessonFile::make(app::LessonSession(std::move(l)), book), folder).value();
}

struct RemovalFixture : Column {
  fs::path mine1, mine2, deep, others;
  RemovalFixture()
      : Column([](const fs::path& root) {
          BookLibrary lib = with_books({pdf_book(root, kBook, "Sách bỏ", 2), pdf_book(root, kOther, "Sách giữ", 1)});
          lib.runs.push_back(run_of(kBook));
          return lib;
        }) {
    const fs::path lessons = root / "lessons";
    mine1 = lesson_of(lessons, "m1", kBook);
    mine2 = lesson_of(lessons, "m2", kBook);
    deep = lesson_of(lessons / "pack-x", "m3", kBook);
    others = lesson_of(lessons, "o1", kOther);
    mount();
    select(kBook);  // renders page 1 into the book's page cache
    EXPECT_TRUE(fs::exists(page_cache(root.path(), kBook) / "page_1.jpg"));
    draft.set(json::Value("draft"));
  }
};

TEST(BookRemoval, NoKeepsEverythingYesRemovesTheBookItsLessonsAndItsPageImages) {
  RemovalFixture c;
  const std::string library_before = read_text(c.root / "library.json");
  c.dom.dialogs().answers.push_back(false);
  c.dom.click("#book-remove");
  ASSERT_EQ(c.dom.dialogs().confirm_requests.size(), 1u);
  EXPECT_EQ(c.dom.dialogs().confirm_requests[0],
            (std::pair<std::string, std::string>{
                "Xóa sách",
                "Xóa sách khỏi thư viện và các bài học đã tạo liên kết với sách này? Tệp gốc được giữ nguyên."}));
  EXPECT_EQ(read_text(c.root / "library.json"), library_before);
  EXPECT_TRUE(fs::exists(c.mine1) && fs::exists(c.deep));
  EXPECT_EQ(c.dom.prop("#book-select", "value"), kBook.text());

  // The removal runs on a worker: until it is done, the book and its files are all there.
  c.dom.scheduler().hold_worker_jobs(true);
  c.dom.dialogs().answers.push_back(true);
  c.dom.click("#book-remove");
  EXPECT_EQ(read_text(c.root / "library.json"), library_before);
  EXPECT_EQ(c.dom.prop("#book-select", "value"), kBook.text());
  c.dom.scheduler().hold_worker_jobs(false);
  c.dom.flush();
  EXPECT_TRUE(c.dom.errors().empty());
  const BookLibrary lib = c.saved();
  EXPECT_FALSE(lib.books.contains(kBook));
  EXPECT_TRUE(lib.books.contains(kOther));
  ASSERT_EQ(lib.runs.size(), 1u);  // the book's runs stay
  EXPECT_FALSE(fs::exists(c.mine1));
  EXPECT_FALSE(fs::exists(c.mine2));
  EXPECT_FALSE(fs::exists(c.deep));
  EXPECT_TRUE(fs::exists(c.others));
  EXPECT_FALSE(fs::exists(c.root / "cache" / "pdf_thumbnails" / kBook.text()));
  EXPECT_TRUE(fs::exists(c.root / "books" / kBook.text() / "preview.pdf"));
  // The authoring state starts afresh.
  EXPECT_EQ(c.dom.prop("#book-select", "value"), "");
  EXPECT_EQ(c.dom.count("#book-select option"), 2u);
  EXPECT_FALSE(c.dom.exists("#book-details"));
  EXPECT_FALSE(c.dom.exists("#book-remove"));
  EXPECT_FALSE(c.dom.exists("#composer-book-banner"));
  EXPECT_FALSE(c.draft.peek());
}

// The second click of a double click comes before the box shows: it asks no second time. Once answered, a click
// asks again.
TEST(BookRemoval, ADoubleClickAsksOnce) {
  RemovalFixture c;
  HeldDialogs dialogs;
  dialogs.hold_confirms = true;
  c.dom.runtime().set_platform(dialogs, c.dom.clipboard());
  c.select(kOther);  // the button is drawn again with the held dialogs
  c.select(kBook);
  c.dom.click("#book-remove");
  c.dom.click("#book-remove");
  ASSERT_EQ(dialogs.asked.size(), 1u);
  dialogs.asked[0](false);
  c.dom.flush();
  EXPECT_TRUE(c.saved().books.contains(kBook));
  c.dom.click("#book-remove");
  ASSERT_EQ(dialogs.asked.size(), 2u);
  dialogs.asked[1](true);
  c.dom.flush();
  EXPECT_FALSE(c.saved().books.contains(kBook));
  EXPECT_EQ(c.dom.prop("#book-select", "value"), "");
  EXPECT_TRUE(c.dom.errors().empty());
}

// A removal confirmed right after the book's first page was shown, while the pages after it render ahead: the
// render under way, and those it goes on to, write nothing into the book's page-image folder after the removal
// deleted it. The other book's pages still render.
TEST(BookRemoval, PagesRenderedAheadWhileTheBookIsRemovedLeaveNoImages) {
  Column c([](const fs::path& root) {
    return with_books({pdf_book(root, kBook, "Sách bỏ", 6), pdf_book(root, kOther, "Sách giữ", 2)});
  });
  c.mount();
  ui::ManualScheduler& jobs = c.dom.scheduler();
  jobs.hold_worker_jobs(true);
  c.select(kBook);
  // Job by job, until page 1 is shown (the first render ahead starts then).
  const fs::path first = page_cache(c.root.path(), kBook) / "page_1.jpg";
  while (!fs::exists(first) && jobs.held_worker_jobs() > 0) {
    jobs.release_worker_job();
    c.dom.flush();
  }
  ASSERT_TRUE(fs::exists(first));
  c.dom.dialogs().answers.push_back(true);
  c.dom.click("#book-remove");
  jobs.hold_worker_jobs(false);
  c.dom.flush();
  EXPECT_TRUE(c.dom.errors().empty());
  EXPECT_FALSE(c.saved().books.contains(kBook));
  EXPECT_EQ(c.dom.prop("#book-select", "value"), "");
  EXPECT_FALSE(fs::exists(c.root / "cache" / "pdf_thumbnails" / kBook.text()));
  c.select(kOther);
  EXPECT_TRUE(fs::exists(page_cache(c.root.path(), kOther) / "page_1.jpg"));
  EXPECT_TRUE(fs::exists(page_cache(c.root.path(), kOther) / "page_2.jpg"));
}

// A run still going when its book is removed is stopped: the supervisor ends a cancelled run at its next event,
// so no lesson of the removed book is saved after its lessons were deleted. The book's other runs, and the runs of
// other books, stay as they were.
TEST(BookRemoval, ARunOfTheBookStillGoingIsCancelledWithTheBook) {
  using S = app::BookRunStatus;
  const std::vector<std::pair<app::Uuid, S>> before = {
      {kBook, S::Partial}, {kBook, S::Active}, {kOther, S::Active}, {kBook, S::Completed}, {kBook, S::Failed}};
  const std::vector<S> after = {S::Partial, S::Cancelled, S::Active, S::Completed, S::Failed};
  Column c([&](const fs::path& root) {
    BookLibrary lib = with_books({pdf_book(root, kBook, "Toán 6"), pdf_book(root, kOther, "Văn 6")});
    for (const auto& [book, status] : before) lib.runs.push_back(run_of(book, status));
    return lib;
  });
  c.mount();
  c.select(kBook);
  c.dom.dialogs().answers.push_back(true);
  c.dom.click("#book-remove");
  c.dom.flush();
  const BookLibrary lib = c.saved();
  EXPECT_FALSE(lib.books.contains(kBook));
  std::vector<S> statuses;
  for (const app::BookRunRecord& r : lib.runs) statuses.push_back(r.status);
  EXPECT_EQ(statuses, after);
}

TEST(BookRemoval, AnUnreadableLibraryStopsTheRemovalBeforeAnythingIsDeleted) {
  RemovalFixture c;
  const std::string broken = "{\"books\": {";
  write_text(c.root / "library.json", broken);
  c.dom.dialogs().answers.push_back(true);
  c.dom.click("#book-remove");
  EXPECT_EQ(read_text(c.root / "library.json"), broken);
  EXPECT_TRUE(fs::exists(c.mine1) && fs::exists(c.mine2) && fs::exists(c.deep));
  EXPECT_TRUE(fs::exists(page_cache(c.root.path(), kBook) / "page_1.jpg"));
  EXPECT_EQ(c.dom.prop("#book-select", "value"), kBook.text());
  EXPECT_NE(c.dom.text("#book-remove-error").find("library.json cannot be read: "), std::string::npos)
      << c.dom.text("#book-remove-error");
  EXPECT_TRUE(c.draft.peek());
  // The error belongs to that book: another selection does not show it.
  c.select(kOther);
  EXPECT_FALSE(c.dom.exists("#book-remove-error"));
}

}  // namespace
