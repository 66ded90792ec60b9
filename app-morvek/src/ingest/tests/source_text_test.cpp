/*
 * Tests read_source_text from an extension and raw bytes to the extracted text or the exact error
 * message, for plain text, PDF and DOCX. The fixture gives each test a fresh scratch folder and
 * points the PDFium variable at the test library, so a test that changes the variable does not
 * affect the next one. Most tests go through the read helper, which turns string bytes into the
 * form the function takes.
 */
#include "app/ingest/source_text.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unistd.h>

#include "docx_fixture.hpp"
#include "docx_xml.hpp"
#include "pdf_fixture.hpp"

namespace app {
namespace {

using namespace app::testing;
namespace fs = std::filesystem;

class SourceTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder;
    // tests within one process reuse the name after TearDown has removed it.
    root_ = fs::temp_directory_path() / ("source-text-test-" + std::to_string(::getpid()));
    fs::create_directories(root_);
    ::setenv("ZELK_PDFIUM_LIBRARY", ZELK_TEST_PDFIUM, 1);
  }
  void TearDown() override { fs::remove_all(root_); }

  std::expected<std::string, IngestError> read(std::string_view ext, std::string_view bytes) {
    return read_source_text(ext, bytes_of(bytes), root_);
  }

  fs::path root_;
};

TEST_F(SourceTextTest, TextExtensionsGiveTheBytesUnchanged) {
  const std::string text = "\xEF\xBB\xBF  Line one\r\nline two\n\n";  // BOM, CRLF, edge white space: all kept
  // Covers no extension at all, mixed case, and one or more leading dots.
  for (const char* ext : {"", "md", "MD", ".txt", "..Text", "rst", "text"}) {
    SCOPED_TRACE(ext);
    auto r = read(ext, text);
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(*r, text);
  }
  // Empty text is a valid result, unlike a PDF or DOCX without text, which fails below.
  auto empty = read("txt", "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
}

TEST_F(SourceTextTest, Failures) {
  // A valid package with an empty body, copied into a string so that it fits the table's bytes
  // column.
  const std::string docx = [] {
    auto p = docx_package("");
    return std::string(reinterpret_cast<const char*>(p.data()), p.size());
  }();
  // The unsupported-type rows show that the message prints the extension lower-cased and with a
  // single dot, whether or not the caller gave one.
  struct Row {
    const char* name;
    const char* ext;
    std::string bytes;
    std::string expected;
  } rows[] = {
      {"invalid UTF-8", "md", "ok \xC3\x28 bad", "Failed to decode text file as UTF-8"},
      {"overlong UTF-8", "txt", "\xC0\xAF", "Failed to decode text file as UTF-8"},
      {"unsupported", "csv", "a,b", "Unsupported file type '.csv' (supported: txt, md, pdf, docx)"},
      {"lower-cased in the message", "PDFX", "x", "Unsupported file type '.pdfx' (supported: txt, md, pdf, docx)"},
      {"Unicode lower-casing", ".\u00c4RGER", "x", "Unsupported file type '.\u00e4rger' (supported: txt, md, pdf, docx)"},
      {"broken PDF", "pdf", "%PDF-1.7 truncated", "Failed to extract PDF: PDFium: file not in PDF format or corrupted"},
      {"PDF whose pages hold no text (a scan)", "pdf", make_pdf({{}, {612, 792, ""}}),
       "Failed to extract PDF: PDF contained no extractable text"},
      {"PDF without pages", "pdf", make_pdf({}), "Failed to extract PDF: PDF contained no extractable text"},
      {"DOCX errors pass unchanged", "docx", docx, "DOCX contained no extractable text"},
      {"DOCX that is no ZIP", "DOCX", "plain", "Failed to parse DOCX: ZIP error: Not a zip archive"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = read(row.ext, row.bytes);
    ASSERT_FALSE(r) << *r;
    EXPECT_EQ(r.error().text(), row.expected);
  }
  // The outer message is fixed, so the position is found only in the cause: "ab" fills bytes 0 and
  // 1, and the bad byte is at index 2.
  auto bad = read("txt", "ab\xFF");
  ASSERT_FALSE(bad);
  ASSERT_NE(bad.error().cause, nullptr);
  EXPECT_EQ(bad.error().cause->text(), "invalid utf-8 sequence from index 2");
}

TEST_F(SourceTextTest, LowerCasingIgnoresTheUsersLocale) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale before = icu::Locale::getDefault();
  icu::Locale::setDefault(icu::Locale("tr", "TR"), status);
  ASSERT_TRUE(U_SUCCESS(status));
  auto ini = read("INI", "x");
  // The default locale is shared by the whole process, so it is restored before the assertions
  // that could leave the test early.
  icu::Locale::setDefault(before, status);
  ASSERT_FALSE(ini);
  EXPECT_EQ(ini.error().text(), "Unsupported file type '.ini' (supported: txt, md, pdf, docx)");
}

TEST_F(SourceTextTest, PdfTextThroughPdfium) {
  const std::string pdf = make_pdf({{612, 792, "Photosynthesis basics"}, {612, 792, "Light reactions"}});
  auto r = read(".PDF", pdf);
  ASSERT_TRUE(r) << r.error().text();
  // Pages come in order, and each one's text ends in a line break.
  EXPECT_EQ(*r, "Photosynthesis basics\nLight reactions\n");
}

TEST_F(SourceTextTest, PdfWithoutPdfium) {
  ::unsetenv("ZELK_PDFIUM_LIBRARY");
  auto r = read("pdf", make_pdf({{}}));
  ASSERT_FALSE(r);
  // Compares only the start, so further detail may follow the fixed sentence.
  EXPECT_TRUE(r.error().text().starts_with(
      "Failed to extract PDF: Pdfium is unavailable. Set ZELK_PDFIUM_LIBRARY to the native library file."))
      << r.error().text();
}

TEST_F(SourceTextTest, DocxThroughTheReader) {
  // The space after the bold word belongs to the second run, so it must come out after the closing
  // asterisks.
  const auto package = docx_package(styled("Heading1", {r("Title")}) + p({rb("Bold"), r(" words")}));
  auto r = read_source_text("docx", package, root_);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, "# Title\n\n**Bold** words\n\n");
}

}  // namespace
}  // namespace app
