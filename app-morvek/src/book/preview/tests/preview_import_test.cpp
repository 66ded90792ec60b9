/*
 * Tests how a picked PDF, DOCX or text file becomes a book's stored preview, by running
 * import_book_preview and comparing its record with the files on disk. An import leaves a
 * generation folder, holding the source copy and the PDF, and a preview.json that points to it;
 * the next import either reuses that record or adds a generation. Shell scripts stand in for
 * LibreOffice where a test must steer its version, output or failure, while the Real tests run the
 * installed program and read its PDF through PDFium. The last tests follow a preview into its page
 * images and clear out abandoned staging folders.
 */
#include "app/book/preview/preview.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <functional>

#include "app/book/library/store.hpp"
#include "app/common/sha256.hpp"
#include "docx_fixture.hpp"
#include "testing/env.hpp"
#include "jpeg_decode.hpp"
#include "pdf_fixture.hpp"
#include "app/pdf_renderer/page_cache.hpp"
#include "app/pdf_renderer/pdfium.hpp"
#include "stand_in.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;
using testing_support::read_text, testing_support::TempDir, testing_support::write_text;

const Uuid kBook = *Uuid::parse("0190a1b2-c3d4-7e5f-8a9b-0c1d2e3f4a5b");

// Library root and picked files live in separate temporary folders, so a listing of the book
// folder shows only what an import, or the test itself, put under the root.
class PreviewImport : public ::testing::Test {
 protected:
  // Declared first, so the variable is set before the folders are made and the object outlives
  // them; the path comes from a build-time macro.
  testing_support::ScopedEnv env_{{"ZELK_PDFIUM_LIBRARY", ZELK_TEST_PDFIUM}};
  TempDir root_;
  TempDir picked_;

  fs::path book() const { return book_dir(root_.path(), kBook); }
  // Names directly inside the book folder, preview.json included, so n generations give n + 1
  // entries. They are sorted because directory_iterator promises no order, and dot names are
  // listed too, which is how a leftover staging folder would show up. A folder that does not exist
  // yet gives an empty list.
  std::vector<std::string> generations() const {
    std::vector<std::string> out;
    if (!fs::exists(book())) return out;
    for (const auto& entry : fs::directory_iterator(book())) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Picking the same name twice puts new bytes at the same path, which is how the tests imitate a
  // book edited in place.
  fs::path pick(const std::string& name, const std::string& bytes) const {
    write_text(picked_ / name, bytes);
    return picked_ / name;
  }
};

using testing::decode_jpeg;

// Only the text after the last dot decides: "a.b.Docx" is a DOCX, while "book.pdf.bak" is refused
// although it contains ".pdf".
TEST(DetectBookFormat, ByTheLastExtensionInAnyCase) {
  // The edge rows are a name that is nothing but an extension (".pdf"), a trailing dot with
  // nothing after it ("book.") and an extension with a byte that is not valid UTF-8 ("p\xFF").
  // Each must give the ordinary error.
  const std::pair<const char*, std::optional<BookFormat>> rows[] = {
      {"book.pdf", BookFormat::Pdf},     {"/x/Book.PDF", BookFormat::Pdf},  {"a.b.Docx", BookFormat::Docx},
      {"notes.txt", BookFormat::Txt},    {"book.pdf.bak", std::nullopt},    {"README", std::nullopt},
      {".pdf", std::nullopt},            {"book.", std::nullopt},           {"book.p\xFF", std::nullopt},
      {"book.odt", std::nullopt},
  };
  for (const auto& [name, format] : rows) {
    SCOPED_TRACE(name);
    auto detected = detect_book_format(name);
    if (format) {
      ASSERT_TRUE(detected);
      EXPECT_EQ(*detected, *format);
    } else {
      ASSERT_FALSE(detected);
      EXPECT_EQ(detected.error().text(), "unsupported book format; expected PDF, DOCX, or TXT");
    }
  }
}

TEST_F(PreviewImport, PdfBecomesAManagedCopyAndItsPreview) {
  const std::string pdf = testing::make_pdf({{}, {612, 792, "Second"}});
  auto record = import_book_preview(root_.path(), kBook, pick("Book.PDF", pdf));
  // ASSERT rather than EXPECT: it ends the test here, so the lines below never reach through a
  // result that holds an error.
  ASSERT_TRUE(record) << record.error().text();

  const std::string digest = sha256_hex(pdf);
  EXPECT_EQ(record->source_sha256, "sha256:" + digest);
  EXPECT_EQ(record->source_format, "pdf");
  // A PDF is not converted, so its preview has the same bytes and the same digest as the source.
  EXPECT_EQ(record->preview_sha256, "sha256:" + digest);
  // The revision is "preview-" and the first 16 hex digits of the preview digest, so it changes
  // with the content of the preview.
  EXPECT_EQ(record->preview_revision, "preview-" + digest.substr(0, 16));
  EXPECT_EQ(record->converter_identity, "pdf-original");
  EXPECT_EQ(record->formatting_profile_revision, std::nullopt);
  EXPECT_EQ(record->page_count, 2u);
  EXPECT_EQ(record->status, PreviewStatus::Ready);
  EXPECT_EQ(record->error, std::nullopt);

  const auto names = generations();
  ASSERT_EQ(names.size(), 2u) << "expected a generation folder and preview.json only";
  // "generation-" sorts before "preview.json", which makes index 0 the folder and index 1 the
  // record.
  EXPECT_TRUE(names[0].starts_with("generation-"));
  // "generation-" is 11 characters long, so the rest of the name must be a whole UUID.
  const auto generation = Uuid::parse(names[0].substr(11));
  ASSERT_TRUE(generation);
  EXPECT_EQ(generation->version(), 7);
  EXPECT_EQ(names[1], "preview.json");
  // The stored path is relative to the library root, not to the book folder, so readers have to
  // put root_ in front of it.
  EXPECT_EQ(record->preview_relative_path,
            fs::path("books") / kBook.text() / names[0] / "preview.pdf");
  EXPECT_EQ(read_text(root_.path() / record->preview_relative_path), pdf);
  // The managed copy takes the lower-case extension of its format, although the picked file was
  // called "Book.PDF".
  EXPECT_EQ(read_text(book() / names[0] / "source.pdf"), pdf);
  // The file must hold exactly what serializing the returned record gives, so caller and disk
  // cannot disagree.
  EXPECT_EQ(read_text(book() / "preview.json"), *write_preview_artifact(*record));
  // The mask keeps one permission bit: other users must be able to read the record once it is in
  // place.
  EXPECT_EQ((fs::status(book() / "preview.json").permissions() & fs::perms::others_read), fs::perms::others_read);
}

// Reuse depends on the content of the source, not on its path, and it must still work when the
// picked file is gone and only the managed copy remains.
TEST_F(PreviewImport, UnchangedBookKeepsItsPreview) {
  const std::string pdf = testing::make_pdf({{}});
  auto first = import_book_preview(root_.path(), kBook, pick("book.pdf", pdf));
  ASSERT_TRUE(first) << first.error().text();
  const std::string json = read_text(book() / "preview.json");
  const auto before = generations();

  struct Row {
    const char* name;
    // A function and not a path, because the rows change the disk: the last one deletes the picked
    // file, which must not happen before the first row has imported it.
    std::function<fs::path()> source;
  };
  const Row rows[] = {
      {"same file again", [&] { return picked_ / "book.pdf"; }},
      {"same content under another name and folder", [&] { return pick("other/Renamed.pdf", pdf); }},
      {"picked file deleted", [&] {
         fs::remove(picked_ / "book.pdf");
         return picked_ / "book.pdf";
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto again = import_book_preview(root_.path(), kBook, row.source());
    ASSERT_TRUE(again) << again.error().text();
    EXPECT_EQ(*again, *first);
    // A new generation would bring a new folder name, so an equal listing shows that nothing was
    // converted again.
    EXPECT_EQ(generations(), before);
    EXPECT_EQ(read_text(book() / "preview.json"), json);
  }
}

TEST_F(PreviewImport, ChangedSourceIsConvertedAnewAndOldGenerationsStay) {
  auto first = import_book_preview(root_.path(), kBook, pick("book.pdf", testing::make_pdf({{}})));
  ASSERT_TRUE(first) << first.error().text();
  // Same path, other bytes: three pages in place of one. A comparison by file name alone would
  // wrongly reuse the first preview.
  auto second = import_book_preview(root_.path(), kBook, pick("book.pdf", testing::make_pdf({{}, {}, {}})));
  ASSERT_TRUE(second) << second.error().text();
  EXPECT_EQ(second->page_count, 3u);
  EXPECT_NE(second->preview_revision, first->preview_revision);
  EXPECT_NE(second->preview_relative_path, first->preview_relative_path);
  EXPECT_TRUE(fs::is_regular_file(root_.path() / first->preview_relative_path));
  // Two generation folders and preview.json: the earlier generation is kept, not replaced.
  EXPECT_EQ(generations().size(), 3u);
  EXPECT_EQ(*read_preview_artifact(read_text(book() / "preview.json")), *second);
}

// A preview is tied to the converter version and the text profile as well as to the source, so a
// change in either one forces a new conversion of an unchanged file.
TEST_F(PreviewImport, ChangedConverterOrProfileIsConvertedAnew) {
  TempDir tools;
  write_text(tools / "made.pdf", testing::make_pdf({{}}));
  const std::string produce = testing::produce_pdf(tools / "made.pdf");
  const fs::path text = pick("notes.txt", "hello\n");
  // Each call writes the script again in the same folder with the given version text, so going
  // from "LO 1" to "LO 2" looks like an upgrade of the installed program.
  auto stand_in = [&](std::string_view version) { return testing::stand_in_options(tools.path(), produce, version); };

  auto first = import_book_preview(root_.path(), kBook, text, stand_in("LO 1"));
  ASSERT_TRUE(first) << first.error().text();
  EXPECT_EQ(first->converter_identity, "libreoffice-host:LO 1");
  EXPECT_EQ(first->formatting_profile_revision, "txt-profile-v1");

  // This has to run before the upgrade below: preview.json holds one record, and after "LO 2" it
  // no longer describes the first conversion.
  auto same = import_book_preview(root_.path(), kBook, text, stand_in("LO 1"));
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, *first);

  auto newer = import_book_preview(root_.path(), kBook, text, stand_in("LO 2"));
  ASSERT_TRUE(newer) << newer.error().text();
  EXPECT_EQ(newer->converter_identity, "libreoffice-host:LO 2");
  EXPECT_NE(newer->preview_relative_path, first->preview_relative_path);

  // A stored record made with another text profile is not reused either.
  PreviewArtifact edited = *newer;
  edited.formatting_profile_revision = "txt-profile-v0";
  // Only the profile in the stored record is altered; source, converter and files still match, so
  // the profile alone must cause the next conversion.
  ASSERT_TRUE(write_file_atomic(book() / "preview.json", *write_preview_artifact(edited)));
  auto reprofiled = import_book_preview(root_.path(), kBook, text, stand_in("LO 2"));
  ASSERT_TRUE(reprofiled) << reprofiled.error().text();
  EXPECT_EQ(reprofiled->formatting_profile_revision, "txt-profile-v1");
  EXPECT_NE(reprofiled->preview_relative_path, newer->preview_relative_path);
  // Three generations (LO 1, LO 2 and the one after the profile edit) and preview.json; the
  // repeated LO 1 import added none.
  EXPECT_EQ(generations().size(), 4u);
}

// Each row damages one thing in a good import. The record must then be refused for the expected
// reason, replaced while the picked file exists, and not served once that file is gone.
TEST_F(PreviewImport, InvalidStoredRecordsAreNeverReused) {
  const std::string pdf = testing::make_pdf({{}});
  struct Row {
    const char* name;
    // Gets a copy of the record and the generation folder, so a row can spoil the record, the
    // files or both.
    std::function<void(PreviewArtifact&, const fs::path& generation)> spoil;
    std::string reason;
  };
  const Row rows[] = {
      {"absolute path",
       [&](PreviewArtifact& r, const fs::path&) { r.preview_relative_path = root_.path() / r.preview_relative_path; },
       "invalid managed preview path"},
      {"dot-dot component",
       [](PreviewArtifact& r, const fs::path&) {
         // Gives books/../books/<book>/<generation>/preview.pdf, which leads to the very same
         // file. It is refused for its form, before the identity checks have their say.
         r.preview_relative_path = "books/../books" / r.preview_relative_path.lexically_relative("books");
       },
       "invalid managed preview path"},
      {"outside the book folder",
       [](PreviewArtifact& r, const fs::path&) {
         // A well-formed relative path that names another book's folder, so it gets the identity
         // error and not the path error.
         const fs::path generation = r.preview_relative_path.parent_path().filename();
         r.preview_relative_path = fs::path("books") / "other" / generation / "preview.pdf";
       },
       "managed preview identity is invalid"},
      {"another file name",
       [](PreviewArtifact& r, const fs::path& g) {
         // The copy exists and has the right digest, which leaves the file name as the only thing
         // wrong.
         fs::copy_file(g / "preview.pdf", g / "other.pdf");
         r.preview_relative_path.replace_filename("other.pdf");
       },
       "managed preview identity is invalid"},
      {"status not ready", [](PreviewArtifact& r, const fs::path&) { r.status = PreviewStatus::Importing; },
       "managed preview identity is invalid"},
      {"no pages", [](PreviewArtifact& r, const fs::path&) { r.page_count = 0; },
       "managed preview identity is invalid"},
      {"no preview digest", [](PreviewArtifact& r, const fs::path&) { r.preview_sha256.reset(); },
       "managed preview identity is invalid"},
      {"preview altered", [](PreviewArtifact&, const fs::path& g) { write_text(g / "preview.pdf", "altered"); },
       "managed preview identity is invalid"},
      {"managed copy altered", [](PreviewArtifact&, const fs::path& g) { write_text(g / "source.pdf", "altered"); },
       "managed source identity is invalid"},
      {"unknown format", [](PreviewArtifact& r, const fs::path&) { r.source_format = "odt"; },
       "managed source identity is invalid"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row starts without a record or generations, so damage from the row before cannot decide
    // its result.
    fs::remove_all(book());
    // Picked again in every row because the end of the row deletes it.
    const fs::path source = pick("book.pdf", pdf);
    auto first = import_book_preview(root_.path(), kBook, source);
    ASSERT_TRUE(first) << first.error().text();
    PreviewArtifact spoilt = *first;
    row.spoil(spoilt, (root_.path() / first->preview_relative_path).parent_path());
    // Needed even in the rows that alter a file and not the record: those write back the same
    // record, and the check fails on the file's digest.
    ASSERT_TRUE(write_file_atomic(book() / "preview.json", *write_preview_artifact(spoilt)));

    auto reason = validate_stored_preview(root_.path(), book());
    ASSERT_FALSE(reason);
    EXPECT_EQ(reason.error().text(), row.reason);

    auto again = import_book_preview(root_.path(), kBook, source);
    ASSERT_TRUE(again) << again.error().text();
    // Both comparisons are needed: in the path rows the spoilt path differs from the first one,
    // and a new import may return neither.
    EXPECT_NE(again->preview_relative_path, spoilt.preview_relative_path);
    EXPECT_NE(again->preview_relative_path, first->preview_relative_path);
    EXPECT_EQ(again->page_count, 1u);

    // Without the picked file the spoilt record cannot be replaced, and it is not served either.
    ASSERT_TRUE(write_file_atomic(book() / "preview.json", *write_preview_artifact(spoilt)));
    // The import just above stored a good record, which is why the spoilt one was written back
    // first. It points into the first generation, whose altered files are still on disk because
    // old generations are kept.
    fs::remove(source);
    auto gone = import_book_preview(root_.path(), kBook, source);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().text(), source.string());
    ASSERT_TRUE(gone.error().cause);
    // The outer error names the picked file that could not be read; its cause tells why the stored
    // preview could not take its place.
    EXPECT_EQ(gone.error().cause->text(), row.reason);
  }
}

TEST_F(PreviewImport, UnreadableRecordWithoutSourceFails) {
  // Valid JSON, but with a number where a digest string belongs and no other fields. The book
  // folder has not been made yet, so this relies on write_text to create it.
  write_text(book() / "preview.json", "{\"source_sha256\": 1}");
  auto result = import_book_preview(root_.path(), kBook, picked_ / "missing.pdf");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), (picked_ / "missing.pdf").string());
  ASSERT_TRUE(result.error().cause);
  EXPECT_NE(result.error().cause->text(), "");
}

// A failed import must change neither the record nor the folder listing, whichever stage it fails
// at: format, page count, version check or conversion.
TEST_F(PreviewImport, FailuresLeaveTheBookFolderAsItWas) {
  auto first = import_book_preview(root_.path(), kBook, pick("book.pdf", testing::make_pdf({{}})));
  ASSERT_TRUE(first) << first.error().text();
  const std::string json = read_text(book() / "preview.json");
  const auto before = generations();

  TempDir tools;
  write_text(tools / "empty.pdf", testing::make_pdf({}));
  // Each row's stand-ins live in a folder of their own.
  int rows_made = 0;
  auto stand_in = [&](std::string_view conversion) {
    const fs::path dir = tools / std::to_string(rows_made++);
    fs::create_directories(dir);
    return testing::stand_in_options(dir, conversion);
  };
  struct Row {
    const char* name;
    std::string file;
    std::string bytes;
    ConverterOptions options;
    std::string error;
  };
  ConverterOptions timed = stand_in("sleep 30");
  // The script sleeps for 30 seconds, so the 300 ms limit always comes first; the same figure
  // appears in the expected message.
  timed.time_limit = std::chrono::milliseconds(300);
  const Row rows[] = {
      {"unsupported format", "book.odt", "x", {}, "unsupported book format; expected PDF, DOCX, or TXT"},
      {"not a PDF", "book.pdf", "plain words", {},
       "PDF preview page-count failed (native Pdfium is required): PDFium: file not in PDF format or corrupted"},
      {"PDF without pages", "book.pdf", testing::make_pdf({}), {}, "preview contains no pages"},
      {"LibreOffice missing", "book.docx", "x", [] {
         ConverterOptions o;
         o.libreoffice = "/nonexistent/libreoffice";
         return o;
       }(),
       "LibreOffice is unavailable; install the approved host converter (no automatic download): No such file or "
       "directory (os error 2)"},
      {"version check fails", "book.docx", "x", [&] {
         ConverterOptions o = stand_in("exit 0");
         // The generated script always answers --version with success, so it is overwritten at the
         // same path to make the version check itself fail.
         testing::write_script(o.libreoffice, "exit 1");
         return o;
       }(),
       "LibreOffice version preflight failed"},
      {"no version text", "book.txt", "x", [&] {
         ConverterOptions o = stand_in("exit 0");
         // Prints two spaces and a newline: the program succeeds, but nothing is left as a version
         // once white space is trimmed.
         testing::write_script(o.libreoffice, "echo '  '");
         return o;
       }(),
       "LibreOffice returned no version identity"},
      {"conversion fails", "book.docx", "x", stand_in("echo broken >&2; exit 2"),
       "LibreOffice DOCX conversion failed: broken\n"},
      {"conversion hangs", "book.docx", "x", timed,
       "LibreOffice DOCX conversion failed: LibreOffice did not finish within 300 ms and was stopped"},
      {"converted PDF has no pages", "book.txt", "x",
       stand_in(testing::produce_pdf(tools / "empty.pdf")),
       "preview contains no pages"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A row's bytes differ from those of the first import, so the stored preview cannot be reused
    // and hide the failure.
    auto result = import_book_preview(root_.path(), kBook, pick(row.file, row.bytes), row.options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), row.error);
    EXPECT_EQ(read_text(book() / "preview.json"), json);
    EXPECT_EQ(generations(), before) << "a staging folder or generation was left behind";
  }
}

TEST_F(PreviewImport, SourceThatChangesWhileCopiedIsRefused) {
  auto first = import_book_preview(root_.path(), kBook, pick("book.pdf", testing::make_pdf({{}})));
  ASSERT_TRUE(first) << first.error().text();
  const std::string json = read_text(book() / "preview.json");
  const auto before = generations();

  // A kernel file reads differently every time (and copies as if empty): the copy never matches the digest.
  TempDir tools;
  // The link's own name supplies the supported .txt extension, while reads go through to the
  // kernel file. This needs a Linux /proc.
  fs::create_symlink("/proc/self/stat", picked_ / "live.txt");
  auto result = import_book_preview(root_.path(), kBook, picked_ / "live.txt",
                                    testing::stand_in_options(tools.path(), "exit 0"));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "source changed during import; retry");
  EXPECT_EQ(read_text(book() / "preview.json"), json);
  EXPECT_EQ(generations(), before);
}

// Runs with default options, so it needs a working LibreOffice on the machine.
TEST_F(PreviewImport, RealDocxThroughLibreOffice) {
  const auto docx = testing::docx_package(
      "<w:p><w:r><w:t>First page</w:t></w:r></w:p>"
      "<w:p><w:r><w:br w:type=\"page\"/><w:t>Second page</w:t></w:r></w:p>"
      "<w:sectPr><w:pgSz w:w=\"11906\" w:h=\"16838\"/></w:sectPr>");
  ASSERT_FALSE(docx.empty());
  // Reads the package bytes as characters with an explicit length, because a DOCX is a zip archive
  // and may contain zero bytes.
  const std::string package(reinterpret_cast<const char*>(docx.data()), docx.size());
  auto record = import_book_preview(root_.path(), kBook, pick("Lesson.docx", package));
  ASSERT_TRUE(record) << record.error().text();
  EXPECT_EQ(record->source_format, "docx");
  EXPECT_TRUE(record->converter_identity.starts_with("libreoffice-host:LibreOffice ")) << record->converter_identity;
  EXPECT_EQ(record->formatting_profile_revision, std::nullopt);
  EXPECT_EQ(record->page_count, 2u);
  const fs::path preview = root_.path() / record->preview_relative_path;
  EXPECT_TRUE(read_text(preview).starts_with("%PDF-"));
  EXPECT_TRUE(fs::is_regular_file(preview.parent_path() / "source.docx"));
  // The managed copy keeps the format of its source; only the preview is a PDF.
  EXPECT_FALSE(fs::exists(preview.parent_path() / "source.pdf"));

  auto pdfium = bind_pdfium(root_.path());
  ASSERT_TRUE(pdfium);
  const std::string bytes = read_text(preview);
  // The span only views `bytes`, so the string must stay alive and unchanged until the call
  // returns.
  auto text = pdf_document_text(root_.path(), std::as_bytes(std::span(bytes)));
  ASSERT_TRUE(text) << text.error().text();
  EXPECT_NE(text->find("First page"), std::string::npos);
  EXPECT_NE(text->find("Second page"), std::string::npos);

  // The installed version is the same as before, so the stored record must come back, including
  // the path of its generation.
  auto again = import_book_preview(root_.path(), kBook, picked_ / "Lesson.docx");
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(*again, *record);
}

TEST_F(PreviewImport, RealTextThroughTheTextProfile) {
  std::string text = "Ti\xE1\xBA\xBFng Vi\xE1\xBB\x87t\tcolumn\r\n";
  // Enough lines for a second A4 page: 257 mm of text at 14.85 pt a line holds 49 lines.
  for (int i = 1; i <= 60; ++i) text += "line " + std::to_string(i) + "\n";
  auto record = import_book_preview(root_.path(), kBook, pick("notes.TXT", text));
  ASSERT_TRUE(record) << record.error().text();
  EXPECT_EQ(record->source_format, "txt");
  EXPECT_EQ(record->formatting_profile_revision, "txt-profile-v1");
  // There are 61 lines, the Vietnamese one and 60 numbered ones: 49 fill the first page and 12 go
  // on the second.
  EXPECT_EQ(record->page_count, 2u);
  const fs::path preview = root_.path() / record->preview_relative_path;
  // Working files of the text conversion must not stay in the finished generation.
  for (const char* gone : {"txt-input.fodt", "txt-input.pdf"}) EXPECT_FALSE(fs::exists(preview.parent_path() / gone));

  auto pdfium = bind_pdfium(root_.path());
  ASSERT_TRUE(pdfium);
  auto sizes = pdfium->page_sizes(preview);
  ASSERT_TRUE(sizes) << sizes.error().text();
  ASSERT_EQ(sizes->size(), 2u);
  for (const PageSize& size : *sizes) {
    // A4 in points: 210 mm * 72 / 25.4 = 595.2756, and 297 mm gives 841.8898 in the same way.
    EXPECT_NEAR(size.width, 595.2756, 0.5);
    EXPECT_NEAR(size.height, 841.8898, 0.5);
  }
  const std::string bytes = read_text(preview);
  auto words = pdf_document_text(root_.path(), std::as_bytes(std::span(bytes)));
  ASSERT_TRUE(words);
  // The accented letters must survive conversion as real text, so they are compared as UTF-8
  // bytes. The search stops before the tab, whose spacing in the PDF is left open.
  EXPECT_NE(words->find("Ti\xE1\xBA\xBFng Vi\xE1\xBB\x87t"), std::string::npos);
  EXPECT_NE(words->find("line 60"), std::string::npos);

  // The page images of this preview: under its revision, at 150 dpi.
  auto cache = page_cache_dir(root_.path(), kBook.text(), record->preview_revision);
  ASSERT_TRUE(cache);
  // Pages count from 1, so this is the last page and its file is page_2.jpg.
  auto image = render_pdf_page(root_.path(), *cache, preview, 2);
  ASSERT_TRUE(image) << image.error().text();
  EXPECT_EQ(*image, root_.path() / "cache" / "pdf_thumbnails" / kBook.text() / record->preview_revision / "page_2.jpg");
  const testing::DecodedJpeg size = decode_jpeg(*image);
  // 595.28 * 150 / 72 = 1240.2 and 841.89 * 150 / 72 = 1753.9; the expected sizes drop the
  // fraction rather than round it.
  EXPECT_EQ(size.width, 1240);
  EXPECT_EQ(size.height, 1753);
}

TEST_F(PreviewImport, RealTextWithPageFeedsAndControlCharacters) {
  // Text saved from a PDF marks each page with a form feed; other control characters turn up in old files.
  const std::string text = "Page one\n\fPage two\x0B\x01 end\n\f";
  auto record = import_book_preview(root_.path(), kBook, pick("exported.txt", text));
  ASSERT_TRUE(record) << record.error().text();
  const fs::path preview = root_.path() / record->preview_relative_path;
  auto pdfium = bind_pdfium(root_.path());
  ASSERT_TRUE(pdfium);
  const std::string bytes = read_text(preview);
  auto words = pdf_document_text(root_.path(), std::as_bytes(std::span(bytes)));
  ASSERT_TRUE(words) << words.error().text();
  EXPECT_NE(words->find("Page one"), std::string::npos) << *words;
  // The vertical tab and the 0x01 byte must vanish with nothing in their place, or the words would
  // not read on with a single space.
  EXPECT_NE(words->find("Page two end"), std::string::npos) << *words;
  EXPECT_TRUE(fs::is_regular_file(preview.parent_path() / "source.txt"));
  EXPECT_EQ(read_text(preview.parent_path() / "source.txt"), text) << "the staged source keeps every byte";
}

TEST_F(PreviewImport, PageImagesFollowThePreviewRevision) {
  auto first = import_book_preview(root_.path(), kBook, pick("book.pdf", testing::make_pdf({{200, 300, "One"}})));
  ASSERT_TRUE(first) << first.error().text();
  auto first_dir = page_cache_dir(root_.path(), kBook.text(), first->preview_revision);
  ASSERT_TRUE(first_dir);
  auto old_image = render_pdf_page(root_.path(), *first_dir, root_.path() / first->preview_relative_path, 1);
  ASSERT_TRUE(old_image) << old_image.error().text();

  // The book is imported again with other pages: its images come from a folder of the new revision.
  auto second = import_book_preview(root_.path(), kBook, pick("book.pdf", testing::make_pdf({{612, 792, "Two"}})));
  ASSERT_TRUE(second) << second.error().text();
  auto second_dir = page_cache_dir(root_.path(), kBook.text(), second->preview_revision);
  ASSERT_TRUE(second_dir);
  EXPECT_NE(*second_dir, *first_dir);
  auto new_image = render_pdf_page(root_.path(), *second_dir, root_.path() / second->preview_relative_path, 1);
  ASSERT_TRUE(new_image) << new_image.error().text();
  // 200 * 150 / 72 = 416.7 gives 416, and 612 * 150 / 72 is exactly 1275. The first image can
  // still be read after the second import, since each revision has its own folder.
  EXPECT_EQ(decode_jpeg(*old_image).width, 416);
  EXPECT_EQ(decode_jpeg(*new_image).width, 1275);
  // Going up twice drops page_1.jpg and then the revision folder, which leaves the folder for the
  // book's images.
  EXPECT_EQ(new_image->parent_path().parent_path(), page_image_dir(root_.path(), kBook))
      << "removing the book's page-image folder must remove every revision";
}

TEST_F(PreviewImport, ImageWriteCutShortLeavesNothingToServe) {
  auto record = import_book_preview(root_.path(), kBook, pick("book.pdf", testing::make_pdf({{612, 792, "Text"}})));
  ASSERT_TRUE(record) << record.error().text();
  const fs::path preview = root_.path() / record->preview_relative_path;
  auto cache = page_cache_dir(root_.path(), kBook.text(), record->preview_revision);
  ASSERT_TRUE(cache);
  // Made before the limit is lowered, so the folder exists for the emptiness check below even if
  // the failed render creates nothing.
  fs::create_directories(*cache);

  // Writes beyond 4 KiB fail (EFBIG instead of the signal), as on a full disk: the JPEG is cut short.
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, SIG_IGN);
  // Starts from the old values and lowers only the soft limit. The hard limit stays as it was, so
  // an unprivileged process can raise the soft one again.
  struct rlimit small = old;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The limit holds for the whole process, so only the render runs under it. It is lifted before
  // the signal's default action returns, and both are restored before the first check that could
  // end the test.
  auto failed = render_pdf_page(root_.path(), *cache, preview, 1);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, SIG_DFL);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().text(), "Failed to save image");
  EXPECT_TRUE(fs::is_empty(*cache)) << "a partial image or temporary file was left in the cache";

  // The same page now renders into the same folder, so the failed attempt leaves nothing behind
  // that blocks a retry.
  auto rendered = render_pdf_page(root_.path(), *cache, preview, 1);
  ASSERT_TRUE(rendered) << rendered.error().text();
  EXPECT_EQ(decode_jpeg(*rendered).height, 1649);
}

// An import killed before its end leaves its staging folder in the book folder; the next start removes the old
// ones with what they hold, and leaves a fresh one (an import of another instance under way), links and other
// entries alone.
TEST(PreviewStages, StaleStagingFoldersAreRemovedAtStart) {
  TempDir root;
  const fs::path book = root.path() / "books" / "0190a1b2-c3d4-7e5f-8a9b-000000000001";
  const fs::path old_stage = book / ".preview-stage-Ab12Cd";
  const fs::path fresh_stage = book / ".preview-stage-Ef34Gh";
  fs::create_directories(old_stage / "nested");
  write_text(old_stage / "preview.pdf", "%PDF");
  fs::create_directories(fresh_stage);
  write_text(book / "preview.json", "{}");
  const fs::path elsewhere = root.path() / "elsewhere";
  fs::create_directories(elsewhere);
  // The name fits the staging pattern, so only its being a link can spare it.
  fs::create_directory_symlink(elsewhere, book / ".preview-stage-link01");
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::minutes(10);
  // Set after the folder is filled, because adding entries to a directory renews its modification
  // time.
  fs::last_write_time(old_stage, old_time);
  // Ages the link's target as well, so a check that follows the link would take it for a stale
  // folder.
  fs::last_write_time(elsewhere, old_time);

  // The result counts removed folders: only the old one qualifies, and it goes together with its
  // nested folder and file.
  EXPECT_EQ(remove_stale_preview_stages(root.path()), 1u);
  EXPECT_FALSE(fs::exists(old_stage));
  EXPECT_TRUE(fs::exists(fresh_stage));
  EXPECT_TRUE(fs::exists(book / "preview.json"));
  EXPECT_TRUE(fs::is_symlink(book / ".preview-stage-link01"));
  EXPECT_TRUE(fs::exists(elsewhere));
  // No books folder at all: nothing to do.
  TempDir empty;
  EXPECT_EQ(remove_stale_preview_stages(empty.path()), 0u);
}

}  // namespace
}  // namespace app
