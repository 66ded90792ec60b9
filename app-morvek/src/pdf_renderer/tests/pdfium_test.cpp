/*
 * Drives PDFs written by hand through library binding, page counting, sizing, rendering to JPEG
 * and text extraction, and checks the results by exact error texts and decoded pixels. The fixture
 * gives a test its own storage root and points the environment variable at the test library. A
 * test that needs another search result must change the variable before its first call that binds,
 * because a binding once made is kept. Cached images are answered without rendering, so tests that
 * need a real render use a fresh cache folder or spoil the image first. Process-wide counters are
 * read as differences around the calls under test.
 */
#include "app/pdf_renderer/pdfium.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <latch>
#include <limits>
#include <thread>

#include "../src/render_bands.hpp"
#include "jpeg_decode.hpp"
#include "pdf_fixture.hpp"
#include "testing/blocking_files.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing::FixturePage;
using testing::make_pdf;

// Each test runs in a process of its own (one ctest entry per test), so each starts unbound.
class PdfiumTest : public ::testing::Test {
 protected:
  // The process id keeps tests running side by side out of each other's folders; an id can come
  // round again, so remains under the same name are deleted first.
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("pdfium-test-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    ::setenv("ZELK_PDFIUM_LIBRARY", ZELK_TEST_PDFIUM, 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The name may hold a subfolder, as in "cache/page_5.jpg", but that folder must exist: the
  // stream creates none and a failed open is not reported here. An existing file is truncated and
  // rewritten in place. The stream is a temporary, closed at the end of its statement, so the
  // bytes can be read once this returns.
  fs::path write(const std::string& name, const std::string& bytes) {
    const fs::path p = root_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

  // The storage root passed to the calls under test. PDFs, caches and library copies are all put
  // below it, so TearDown leaves nothing behind.
  fs::path root_;
};

using testing::decode_jpeg;
using Jpeg = testing::DecodedJpeg;

// Points become pixels by the factor 150/72, which as a float lies slightly below its true value.
// 792 points give about 1649.99994, whose nearest float is still under 1650 and truncates to 1649,
// while 612 points round back to exactly 1275. Computing in double or rounding to nearest would
// change such sizes.
TEST(PagePixelSize, FollowsSinglePrecisionProductTruncated) {
  struct Row {
    const char* name;
    PageSize points;
    PixelSize expected;
  } rows[] = {
      {"A4", {595.2756f, 841.8898f}, {1240, 1753}},
      {"letter: 792 pt lies just below 1650 px", {612.0f, 792.0f}, {1275, 1649}},
      {"not a number gives 0", {std::numeric_limits<float>::quiet_NaN(), 72.0f}, {0, 150}},
      {"beyond int32 clamps", {3e9f, -3e9f}, {std::numeric_limits<std::int32_t>::max(),
                                              std::numeric_limits<std::int32_t>::min()}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(page_pixel_size(row.points), row.expected);
  }
}

// The list names places to look, whether or not a file is there: the root's lib folder does not
// even exist in this test. Without the variable its entry drops out, instead of staying as an
// empty path.
TEST_F(PdfiumTest, CandidatesInSearchOrder) {
  const auto candidates = pdfium_candidates(root_);
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0], fs::path(ZELK_TEST_PDFIUM));
  EXPECT_EQ(candidates[1], fs::read_symlink("/proc/self/exe").parent_path() / "libpdfium.so");
  EXPECT_EQ(candidates[2], root_ / "lib" / "libpdfium.so");
  ::unsetenv("ZELK_PDFIUM_LIBRARY");
  EXPECT_EQ(pdfium_candidates(root_).size(), 2u);
}

TEST_F(PdfiumTest, UnloadableFirstCandidateFailsWithoutTryingOthers) {
  const fs::path bogus = write("not-a-library.so", "this is no ELF file");
  fs::create_directories(root_ / "lib");
  // A good library waits in a later place, so a search that went on after the failed load would
  // bind and trip the check below.
  fs::copy_file(ZELK_TEST_PDFIUM, root_ / "lib" / "libpdfium.so");
  ::setenv("ZELK_PDFIUM_LIBRARY", bogus.c_str(), 1);
  auto bound = bind_pdfium(root_);
  ASSERT_FALSE(bound);
  const std::string prefix = "Cannot load Pdfium at " + bogus.string() + ": ";
  EXPECT_EQ(bound.error().text().substr(0, prefix.size()), prefix);
  EXPECT_GT(bound.error().text().size(), prefix.size());  // the loader's own text follows
}

// A variable that names no file is passed over, unlike one that names a file which cannot be
// loaded; that one ends the search.
TEST_F(PdfiumTest, MissingFileInVariableFallsBackToStorageRootLib) {
  fs::create_directories(root_ / "lib");
  fs::copy_file(ZELK_TEST_PDFIUM, root_ / "lib" / "libpdfium.so");
  ::setenv("ZELK_PDFIUM_LIBRARY", (root_ / "absent.so").c_str(), 1);
  const fs::path pdf = write("two.pdf", make_pdf({{}, {}}));
  // No bind call comes first: counting pages binds the library by itself.
  auto count = pdf_page_count(root_, pdf);
  ASSERT_TRUE(count) << count.error().text();
  EXPECT_EQ(*count, 2u);
}

TEST_F(PdfiumTest, NoCandidateAndNoSystemLibraryIsUnavailable) {
  ::unsetenv("ZELK_PDFIUM_LIBRARY");
  // This holds only where no Pdfium lies beside the test program and the system loader finds none
  // of its own.
  auto bound = bind_pdfium(root_);
  ASSERT_FALSE(bound);
  const std::string prefix =
      "Pdfium is unavailable. Set ZELK_PDFIUM_LIBRARY to the native library file. Loader error: ";
  EXPECT_EQ(bound.error().text().substr(0, prefix.size()), prefix);
  // The preview call puts its own sentence in front of the binding error and also keeps that error
  // as the cause. Both are compared with the text of the earlier attempt, so a second failed
  // attempt must report the same as the first.
  auto count = preview_page_count(root_, write("one.pdf", make_pdf({{}})));
  ASSERT_FALSE(count);
  EXPECT_EQ(count.error().text(), "PDF preview page-count failed (native Pdfium is required): " + bound.error().text());
  ASSERT_NE(count.error().cause, nullptr);
  EXPECT_EQ(count.error().cause->text(), bound.error().text());
}

TEST_F(PdfiumTest, BindingOutlivesItsFileAndTheVariable) {
  fs::copy_file(ZELK_TEST_PDFIUM, root_ / "copy.so");
  ::setenv("ZELK_PDFIUM_LIBRARY", (root_ / "copy.so").c_str(), 1);
  ASSERT_TRUE(bind_pdfium(root_));
  // On Linux a loaded library stays mapped after its file is removed, so the functions already
  // bound keep working.
  fs::remove(root_ / "copy.so");
  ::setenv("ZELK_PDFIUM_LIBRARY", write("junk.so", "junk").c_str(), 1);
  // A new search would now meet the junk file and fail; success shows that the first binding is
  // reused.
  ASSERT_TRUE(bind_pdfium(root_));
  auto count = pdf_page_count(root_, write("three.pdf", make_pdf({{}, {}, {}})));
  ASSERT_TRUE(count) << count.error().text();
  EXPECT_EQ(*count, 3u);
}

// A file that cannot be opened is reported with the system's text and number, 2 being ENOENT; one
// that opens but does not parse is reported with PDFium's own text.
TEST_F(PdfiumTest, PageCountFailures) {
  struct Row {
    const char* name;
    fs::path pdf;
    std::string expected;
  } rows[] = {
      {"missing file", root_ / "absent.pdf", "No such file or directory (os error 2)"},
      {"not a PDF", write("text.pdf", "plain text, no PDF"), "PDFium: file not in PDF format or corrupted"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto count = pdf_page_count(root_, row.pdf);
    ASSERT_FALSE(count);
    EXPECT_EQ(count.error().text(), row.expected);
  }
}

TEST_F(PdfiumTest, PageSizesInPoints) {
  const fs::path pdf = write("sizes.pdf", make_pdf({{595.2756, 841.8898, ""}, {612, 792, ""}}));
  auto pdfium = bind_pdfium(root_);
  ASSERT_TRUE(pdfium);
  auto sizes = pdfium->page_sizes(pdf);
  ASSERT_TRUE(sizes) << sizes.error().text();
  ASSERT_EQ(sizes->size(), 2u);
  // The sizes have passed through four-decimal text in the PDF and through single precision, hence
  // the tolerance.
  EXPECT_NEAR((*sizes)[0].width, 595.2756f, 1e-3);
  EXPECT_NEAR((*sizes)[1].height, 792.0f, 1e-3);
  // The pixel sizes get no tolerance: the next float above 792 would already give 1650 rows
  // instead of 1649.
  EXPECT_EQ(page_pixel_size((*sizes)[0]), (PixelSize{1240, 1753}));
  EXPECT_EQ(page_pixel_size((*sizes)[1]), (PixelSize{1275, 1649}));
}

TEST_F(PdfiumTest, RendersPagesOnWhiteAtTheirPixelSize) {
  const fs::path pdf = write("book.pdf", make_pdf({{595.2756, 841.8898, "First"}, {612, 792, ""}}));
  const fs::path cache = root_ / "cache" / "pdf_thumbnails" / "book";
  // The cache folder does not exist yet, so the render has to create it along with its parents.
  auto last = render_pdf_page(root_, cache, pdf, 2);
  ASSERT_TRUE(last) << last.error().text();
  EXPECT_EQ(*last, cache / "page_2.jpg");
  const Jpeg blank = decode_jpeg(*last);
  EXPECT_EQ(blank.width, 1275);
  EXPECT_EQ(blank.height, 1649);
  EXPECT_EQ(blank.components, 3);
  EXPECT_FALSE(blank.progressive);
  for (unsigned char c : blank.pixels) ASSERT_GE(c, 250);  // an unpainted page is white, not black

  auto first = render_pdf_page(root_, cache, pdf, 1);
  ASSERT_TRUE(first) << first.error().text();
  const Jpeg text = decode_jpeg(*first);
  EXPECT_EQ(text.width, 1240);
  EXPECT_EQ(text.height, 1753);
  std::size_t dark = 0;
  // Each dark channel byte adds one, so a black pixel counts three times and the limit of 100 is
  // passed by 34 of them.
  for (unsigned char c : text.pixels) dark += c < 100;
  EXPECT_GT(dark, 100u);  // the text was drawn

  // The extension starts at the last dot, so a leftover such as "page_2.jpg.tmp-1-0" has the
  // extension ".tmp-1-0" and is caught.
  for (const fs::directory_entry& e : fs::directory_iterator(cache)) {
    EXPECT_EQ(e.path().extension(), ".jpg") << "temporary file left: " << e.path();
  }
}

// Pages count from 1, so for three pages 0 and 4 are the nearest numbers on either side of the
// valid range.
TEST_F(PdfiumTest, PageNumbersOutOfBounds) {
  const fs::path pdf = write("three.pdf", make_pdf({{}, {}, {}}));
  for (std::uint32_t page : {0u, 4u}) {
    SCOPED_TRACE(page);
    auto r = render_pdf_page(root_, root_ / "cache", pdf, page);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Page " + std::to_string(page) + " out of bounds (total pages: 3)");
    EXPECT_FALSE(fs::exists(root_ / "cache" / ("page_" + std::to_string(page) + ".jpg")));
  }
}

// A 14400-point square would be about 30000 pixels a side, 3.6 GB at 4 bytes each. It shrinks to
// 64 MiB, which is 16,777,216 pixels or 4096 by 4096; at two to one the same area gives 5792 by
// 2896. A0 keeps its 139 MB, so 64 MiB is the size shrunk to, not the point where shrinking
// starts. The long strip goes from 83333 to 65500 columns, and its 20 whole rows become 15.7, cut
// to 15.
TEST(PageRenderSize, PagesTooLargeForTheirFullSizeAreDrawnSmallerInTheirProportions) {
  struct Row {
    const char* name;
    PageSize points;
    PixelSize expected;
  } rows[] = {
      {"A4 at 150 dpi", {595.2756f, 841.8898f}, {1240, 1753}},
      {"A0 at 150 dpi: 139 MB of pixels, under the cap", {2383.937f, 3370.394f}, {4966, 7021}},
      {"the largest page PDF allows would need 3.6 GB: 64 MiB of pixels instead", {14400, 14400}, {4096, 4096}},
      {"a wide poster keeps its proportions", {14400, 7200}, {5792, 2896}},
      {"a strip longer than a JPEG can hold", {40000, 10}, {65500, 15}},
      {"a strip that fits stays whole", {14400, 10}, {29999, 20}},
      {"no area stays without area", {0, 842}, {0, 1754}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const PixelSize size = page_render_size(row.points);
    EXPECT_EQ(size, row.expected);
    // The width is widened to 64 bits before multiplying, so an oversized result fails the check
    // instead of overflowing int. The bound is 512 MiB at 4 bytes a pixel.
    EXPECT_LE(std::int64_t{size.width} * size.height * 4, std::int64_t{512} << 20);
  }
}

TEST_F(PdfiumTest, APageTooLargeForItsFullSizeIsDrawnSmaller) {
  // 14400 points is the largest page side PDF allows; at 150 dpi such a page would need 3.6 GB of pixels.
  const fs::path pdf = write("poster.pdf", make_pdf({{14400, 14400, "Poster"}}));
  auto r = render_pdf_page(root_, root_ / "cache", pdf, 1);
  ASSERT_TRUE(r) << r.error().text();
  const Jpeg image = decode_jpeg(*r);
  EXPECT_EQ(image.width, 4096);
  EXPECT_EQ(image.height, 4096);
  std::size_t dark = 0;
  // The limit is milder than for a page at full size: 24-point text at 4096/14400 pixels a point
  // is under 7 pixels high, so its thin strokes blend with the white around them.
  for (unsigned char c : image.pixels) dark += c < 200;
  EXPECT_GT(dark, 0u);  // the text was drawn, scaled with the page
}

TEST_F(PdfiumTest, CachedPageIsAnsweredWithoutPdfOrEngine) {
  fs::create_directories(root_ / "cache");
  // The bytes start and end as a JPEG does, which is enough to be taken as a finished image
  // although nothing between them would decode. The literal is split because "\xD8" followed
  // directly by "ca" would be read as one longer hex escape.
  write("cache/page_5.jpg", std::string("\xFF\xD8" "cached" "\xFF\xD9"));
  ::setenv("ZELK_PDFIUM_LIBRARY", write("junk.so", "junk").c_str(), 1);
  auto r = render_pdf_page(root_, root_ / "cache", root_ / "gone.pdf", 5);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, root_ / "cache" / "page_5.jpg");
  EXPECT_FALSE(bind_pdfium(root_));  // nothing was bound on the way
}

TEST_F(PdfiumTest, CutCachedPageIsRenderedAgain) {
  const fs::path pdf = write("one.pdf", make_pdf({{595.2756, 841.8898, "Page"}}));
  const fs::path cache = root_ / "cache";
  fs::create_directories(cache);
  const fs::path image = cache / "page_1.jpg";
  struct Row {
    const char* name;
    std::function<void()> leave;
  } rows[] = {
      {"an empty file", [&] { write("cache/page_1.jpg", ""); }},
      {"a cut file", [&] { write("cache/page_1.jpg", "\xFF\xD8\xFF\xE0 cut short"); }},
      // Opening it to check would wait for a writer for good; it is no image and is rendered over.
      {"a FIFO nobody writes to", [&] { ASSERT_TRUE(testing_support::make_fifo(image)); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The previous round left a whole image here, which would be answered from the cache, and a
    // FIFO cannot be made at a path that exists.
    fs::remove(image);
    // Each row spoils the image only now, since a file made while the table was built would be
    // gone or replaced by its turn.
    row.leave();
    std::expected<fs::path, IngestError> r;
    // A default-made expected holds an empty path as its value, so a call that does not come back
    // is caught here and not by the check of r below.
    EXPECT_TRUE(testing_support::returns_within([&] { r = render_pdf_page(root_, cache, pdf, 1); }, {image}));
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(decode_jpeg(*r).width, 1240);  // a whole image took the cut one's place
  }
}

// A closed page-image folder is not made again: every render of an image inside it fails and writes nothing,
// while folders beside it, even one whose name begins with the closed one's, render as before.
TEST_F(PdfiumTest, ARenderIntoAClosedFolderWritesNothing) {
  const fs::path pdf = write("two.pdf", make_pdf({{595.2756, 841.8898, "Một"}, {595.2756, 841.8898, "Hai"}}));
  const fs::path book = root_ / "cache" / "pdf_thumbnails" / "b1";
  ASSERT_TRUE(render_pdf_page(root_, book / "rev-1", pdf, 1));
  EXPECT_TRUE(close_page_image_folder(book, std::chrono::seconds(5)));
  fs::remove_all(book);
  // The closing covers more than the revision already rendered: "rev-2" never existed, and the
  // path with "." is another spelling of "rev-1". The error names the closed folder, not the cache
  // folder asked for.
  for (const fs::path& cache : {book / "rev-1", book / "rev-2", book / "." / "rev-1"}) {
    SCOPED_TRACE(cache.string());
    auto r = render_pdf_page(root_, cache, pdf, 2);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "page images of " + book.string() + " were removed");
  }
  // The refusal has to come before any folder is created, or the removed book folder would be
  // back.
  EXPECT_FALSE(fs::exists(book));
  for (const fs::path& cache : {root_ / "cache" / "pdf_thumbnails" / "b2" / "rev-1",
                                root_ / "cache" / "pdf_thumbnails" / "b1x" / "rev-1"}) {
    SCOPED_TRACE(cache.string());
    auto r = render_pdf_page(root_, cache, pdf, 2);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_TRUE(fs::exists(cache / "page_2.jpg"));
  }
}

TEST_F(PdfiumTest, ConcurrentRendersShareTheEngineSafely) {
  std::vector<FixturePage> pages(12, FixturePage{300, 400, "Page"});
  const fs::path pdf = write("many.pdf", make_pdf(pages));
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // Every thread renders every page, so the same page is written by several threads at once.
      for (std::uint32_t p = 1; p <= 12; ++p) {
        // Threads 0 and 2 share "cache0", threads 1 and 3 "cache1". A page can thus be asked for
        // twice in one folder and, at the same moment, in another.
        auto r = render_pdf_page(root_, root_ / ("cache" + std::to_string(t % 2)), pdf, p);
        if (!r) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  for (int c = 0; c < 2; ++c) {
    for (std::uint32_t p = 1; p <= 12; ++p) {
      const Jpeg j = decode_jpeg(root_ / ("cache" + std::to_string(c)) / ("page_" + std::to_string(p) + ".jpg"));
      // 300 points at 150 dpi are 625 pixels.
      EXPECT_EQ(j.width, 625);
    }
  }
}

// Bitmap buffers are kept between renders and taken by whichever thread renders next: pages of other sizes and
// contents, rendered by one new thread after another in different orders, each give exactly the pixels of the
// same page rendered on this thread. (Renders at the same time are drawn whole, not in bands, and are covered by
// the test above.)
TEST_F(PdfiumTest, RendersOnOtherThreadsGiveThePixelsOfRendersOnThisOne) {
  std::string lines;
  for (int i = 0; i < 40; ++i) lines += "Line " + std::to_string(i) + " WWWW\n";
  const std::vector<FixturePage> pages = {{595.2756, 841.8898, lines}, {200, 120, "Small"}, {1000, 1000, lines},
                                          {300, 400, ""},             {842, 595, "Landscape " + lines}};
  const fs::path pdf = write("sizes.pdf", make_pdf(pages));
  const auto count = static_cast<std::uint32_t>(pages.size());
  // The engine draws a text a little differently the first time it meets its font: every page is drawn once
  // before the renders compared.
  for (std::uint32_t p = 1; p <= count; ++p) ASSERT_TRUE(render_pdf_page(root_, root_ / "first", pdf, p));
  std::vector<Jpeg> here;
  for (std::uint32_t p = 1; p <= count; ++p) {
    // Each pass has a cache folder of its own; in a shared one the image already there would be
    // returned and nothing drawn.
    auto r = render_pdf_page(root_, root_ / "here", pdf, p);
    ASSERT_TRUE(r) << r.error().text();
    here.push_back(decode_jpeg(*r));
  }
  constexpr std::uint32_t kThreads = 4;
  for (std::uint32_t t = 0; t < kThreads; ++t) {
    // Each thread is joined before the next starts, so no two renders overlap and whatever the
    // last thread left is taken up by a new one.
    std::thread([&] {
      for (std::uint32_t i = 0; i < count; ++i) {
        // Thread t starts at page t + 1; odd threads go backwards, so that small pages follow large ones.
        const std::uint32_t step = t % 2 == 0 ? i : count - i;
        // With five pages, thread 0 takes 1, 2, 3, 4, 5 and thread 1 takes 2, 1, 5, 4, 3. Since i
        // stays below count, the unsigned count - i is at least 1 and cannot wrap.
        const std::uint32_t p = (t + step) % count + 1;
        auto r = render_pdf_page(root_, root_ / ("cache" + std::to_string(t)), pdf, p);
        // A failed ASSERT returns from this lambda only: the thread's remaining pages are skipped,
        // but the next threads still run.
        ASSERT_TRUE(r) << r.error().text();
        SCOPED_TRACE("thread " + std::to_string(t) + ", page " + std::to_string(p));
        const Jpeg j = decode_jpeg(*r);
        EXPECT_EQ(j.warnings, 0);
        EXPECT_TRUE(j == here[p - 1]) << "the page differs from the one rendered on the test's thread";
      }
    }).join();
  }
}

// The pages of one book are rendered from one open document; a file written anew or replaced under the same name
// is opened afresh, so its own pages are rendered, never those of the document kept open.
TEST_F(PdfiumTest, PagesOfOneFileShareItsOpenDocumentUntilTheFileChanges) {
  const fs::path pdf = write("book.pdf", make_pdf(std::vector<FixturePage>(3, FixturePage{300, 400, "Page"})));
  // The counter covers the whole process, so the test looks at its growth from here.
  const int opened = detail::documents_opened_for_pages();
  for (std::uint32_t p = 1; p <= 3; ++p) ASSERT_TRUE(render_pdf_page(root_, root_ / "a", pdf, p));
  EXPECT_EQ(detail::documents_opened_for_pages() - opened, 1);

  struct Row {
    const char* name;
    std::function<void()> change;
    // Page count of the changed file: this page must render and the next must not. A kept old
    // document of 3 pages would be exposed both ways, as it still has the page 3 that the 2-page
    // file lacks and has no page 5.
    int pages;
  } rows[] = {
      {"written anew in place", [&] { write("book.pdf", make_pdf(std::vector<FixturePage>(2, {200, 200, "New"}))); }, 2},
      {"replaced by a rename",
       [&] {
         // The rename puts a different file under the old name, whereas the row before rewrites
         // the same file.
         const fs::path other = write("other.pdf", make_pdf(std::vector<FixturePage>(5, {200, 200, "Other"})));
         fs::rename(other, pdf);
       },
       5},
  };
  int cache = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.change();
    // A new folder for each row, because an image cached from the earlier file would be returned
    // without a look at the PDF.
    const fs::path dir = root_ / ("b" + std::to_string(cache++));
    auto last = render_pdf_page(root_, dir, pdf, static_cast<std::uint32_t>(row.pages));
    ASSERT_TRUE(last) << last.error().text();
    EXPECT_EQ(decode_jpeg(*last).width, 416);  // 200 points at 150 dpi: the new file's page
    auto beyond = render_pdf_page(root_, dir, pdf, static_cast<std::uint32_t>(row.pages + 1));
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().text(), "Page " + std::to_string(row.pages + 1) + " out of bounds (total pages: " +
                                         std::to_string(row.pages) + ")");
  }
  // One opening for the first file and one for each change; the call past the last page shares its
  // row's document.
  EXPECT_EQ(detail::documents_opened_for_pages() - opened, 3);
}

// Callers that ask for the same image while its render runs wait for that render instead of rendering it again.
TEST_F(PdfiumTest, CallsForAnImageUnderRenderShareThatRender) {
  const fs::path pdf = write("book.pdf", make_pdf(std::vector<FixturePage>(2, FixturePage{595, 842, "Page"})));
  // Binding first makes a load failure show here, once, and not in every thread.
  ASSERT_TRUE(bind_pdfium(root_));
  constexpr int kCallers = 6;
  const int begun = detail::page_renders_begun();
  // The latch holds the callers until all six have arrived. One that still comes late finds the
  // finished image in the cache, so the count of one render does not depend on timing.
  std::latch start(kCallers);
  std::vector<std::expected<fs::path, IngestError>> results(kCallers);
  std::vector<std::thread> threads;
  for (int t = 0; t < kCallers; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // Each thread writes only its own element and the vector is not resized meanwhile, so no
      // lock is needed; the results are read after the joins.
      results[t] = render_pdf_page(root_, root_ / "cache", pdf, 2);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(detail::page_renders_begun() - begun, 1);
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, root_ / "cache" / "page_2.jpg");
  }
  // 595 points give 1239.58 pixels, cut to 1239.
  EXPECT_EQ(decode_jpeg(root_ / "cache" / "page_2.jpg").width, 1239);
}

// A line break follows the text of each page, so the blank second page shows up as an empty line
// between the other two.
TEST_F(PdfiumTest, DocumentTextInPageOrder) {
  const std::string pdf = make_pdf({{200, 200, "Hello PDF"}, {200, 200, ""}, {200, 200, "Second text"}});
  // The span only views the string's bytes, so the string has to live through the call.
  auto text = pdf_document_text(root_, std::as_bytes(std::span(pdf)));
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_EQ(*text, "Hello PDF\n\nSecond text\n");
  // The header alone looks like a PDF; without objects behind it the data is refused with the same
  // text as a file that is no PDF.
  const std::string junk = "%PDF-1.4 broken";
  auto bad = pdf_document_text(root_, std::as_bytes(std::span(junk)));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "PDFium: file not in PDF format or corrupted");
}

}  // namespace
}  // namespace app
