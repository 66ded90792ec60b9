/*
 * Builds small DOCX packages in memory and checks the document structure that comes out: runs,
 * tables, list items, headers, footers and notes. The read() helper normalises a package before
 * parsing it, while cases about raw or damaged packages call the two steps themselves. Ordinary
 * packages come from docx_package. raw_zip takes entries whose method, flags or checksum a test
 * has altered first. The closing tests turn to the ZIP layer, its size budget and its checksum.
 */
#include "app/ingest/docx_reader.hpp"

#include <gtest/gtest.h>

#include "docx_fixture.hpp"
#include "docx_xml.hpp"
#include "app/ingest/zip_package.hpp"

namespace app {
namespace {

using namespace app::testing;

// On failure this records the error and hands back an empty document, so the caller goes on.
// ASSERT_TRUE cannot be used here, because it returns without a value. The error is only evaluated
// when the check fails.
DocxDocument read(std::string_view body, std::vector<ZipEntry> extra = {}) {
  auto doc = read_docx_document(normalize_docx_package(docx_package(body, std::move(extra))));
  EXPECT_TRUE(doc) << doc.error().text();
  return doc ? std::move(*doc) : DocxDocument{};
}

// Only the runs are set. The other fields keep their defaults, so this fits expected paragraphs
// without a style or numbering.
DocxParagraph para(std::vector<DocxRun> runs) {
  DocxParagraph paragraph;
  paragraph.runs = std::move(runs);
  return paragraph;
}

// Each kind has a prefix of its own in front of the detail. Other tests compare whole messages, so
// a change of wording here shows up there as well.
TEST(DocxReader, ErrorDisplayTexts) {
  struct Row {
    DocxReadError error;
    const char* expected;
  } rows[] = {
      {{DocxReadError::Kind::Io, "x"}, "IO error: x"},
      {{DocxReadError::Kind::Zip, "x"}, "ZIP error: x"},
      {{DocxReadError::Kind::Xml, "x"}, "XML parsing error: x"},
      {{DocxReadError::Kind::FileNotFound, "word/document.xml"}, "Required file not found in DOCX: word/document.xml"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expected);
    EXPECT_EQ(row.error.text(), row.expected);
  }
}

TEST(DocxReader, NormalisationMakesBareSwitchesCount) {
  const std::string body = p({rb("b"), ri("i")});
  auto raw = read_docx_document(docx_package(body));
  ASSERT_TRUE(raw);
  // Without normalisation the same two runs read as plain text. The next line reads them through
  // read() and gets bold and italic.
  EXPECT_EQ(raw->paragraphs[0].runs, (std::vector<DocxRun>{{"b", false, false}, {"i", false, false}}));
  EXPECT_EQ(read(body).paragraphs[0].runs, (std::vector<DocxRun>{{"b", true, false}, {"i", false, true}}));

  // The normalised copy keeps every entry in order; the others keep their compression and are not inflated.
  const auto normalized = normalize_docx_package(docx_package(body, {{"word/media/x.bin", std::string(5000, 'z')}}));
  auto zip = ZipArchive::open(normalized);
  ASSERT_TRUE(zip);
  // The package has three entries besides the added one, which therefore stands last, at index 3.
  ASSERT_EQ(zip->size(), 4u);
  EXPECT_EQ(zip->name(3), "word/media/x.bin");
  EXPECT_EQ(zip->read("word/media/x.bin").value(), std::string(5000, 'z'));
  // The added entry alone is 5000 bytes when inflated, so a smaller total shows that it was copied
  // in compressed form.
  EXPECT_LT(normalized.size(), 5000u);
}

TEST(DocxReader, NormalisationNeverInflatesOtherEntries) {
  const std::string body = p({rb("bold"), ri("italic")});
  // Images beyond the whole read budget, and an entry whose compression method the ZIP reader cannot inflate:
  // neither is read, so the switches of the body still count.
  RawEntry odd = stored_entry("word/media/odd.bin", "data");
  odd.method = 6;
  // Two images of 130 MiB make 260 MiB, more than the 256 MiB that one archive may expand to.
  // Inflating both would use up the budget and make normalisation give up.
  const auto package = raw_zip({stored_entry("word/document.xml", document_xml(body)),
                                zeros_entry("word/media/image1.png", 130ull << 20),
                                zeros_entry("word/media/image2.png", 130ull << 20), odd});
  const auto normalized = normalize_docx_package(package);
  // The rewritten body may add a few bytes. Images written back without compression would add
  // hundreds of MiB.
  EXPECT_LT(normalized.size(), package.size() + 1000);
  auto doc = read_docx_document(normalized);
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_EQ(doc->paragraphs[0].runs, (std::vector<DocxRun>{{"bold", true, false}, {"italic", false, true}}));
  auto zip = ZipArchive::open(normalized);
  ASSERT_TRUE(zip);
  ASSERT_EQ(zip->size(), 4u);
  EXPECT_EQ(zip->name(3), "word/media/odd.bin");
  // The entry was carried over as it stood: it is still listed at index 3, and reading it is still
  // refused.
  EXPECT_EQ(zip->read("word/media/odd.bin").error().failure, ZipReadFailure::Refused);
}

TEST(DocxReader, NormalisationFallsBackToTheInput) {
  // A body that the ZIP reader refuses leaves the package as it came.
  RawEntry odd_body = stored_entry("word/document.xml", document_xml(p({rb("b")})));
  odd_body.method = 6;
  // The package is built twice and compared byte for byte, so raw_zip has to give the same output
  // for the same entries.
  EXPECT_EQ(normalize_docx_package(raw_zip({odd_body})), raw_zip({odd_body}));
  // An entry that cannot be copied (encrypted) also makes normalisation give up: the switches then go unseen.
  RawEntry locked = stored_entry("word/media/locked.bin", "data");
  // Bit 0 of the ZIP flags marks an entry as encrypted.
  locked.flags = 1;
  const auto package = raw_zip({stored_entry("word/document.xml", document_xml(p({rb("b")}))), locked});
  EXPECT_EQ(normalize_docx_package(package), package);
  auto doc = read_docx_document(normalize_docx_package(package));
  ASSERT_TRUE(doc) << doc.error().text();
  // The document still reads, since the locked image is not needed for it, but the bold run comes
  // out plain because its bare switch was not rewritten.
  EXPECT_EQ(doc->paragraphs[0].runs, (std::vector<DocxRun>{{"b", false, false}}));

  const std::string junk = "no zip at all";
  EXPECT_EQ(normalize_docx_package(bytes_of(junk)).size(), junk.size());
}

TEST(DocxReader, TablesCellsAndNesting) {
  DocxDocument doc = read(tbl({tr({tc({p("a"), p("b")}), tc("c")})}) + p("after"));
  ASSERT_EQ(doc.tables.size(), 1u);
  ASSERT_EQ(doc.tables[0].rows.size(), 1u);
  // The two paragraphs of the first cell are gathered into one paragraph with two runs. Text
  // inside tables does not appear in doc.paragraphs, which holds only "after".
  EXPECT_EQ(doc.tables[0].rows[0],
            (DocxRow{{para({{"a", false, false}, {"b", false, false}})}, {para({{"c", false, false}})}}));
  EXPECT_EQ(doc.paragraphs, (std::vector<DocxParagraph>{para({{"after", false, false}})}));

  // A table inside a cell is a table of its own, which ends first; the outer table keeps all its cells.
  doc = read(tbl({tr({tc({p("x"), tbl({tr({tc("inner"), tc("two")})}), p("tail")}), tc("kept")}),
                  tr({tc("next row")})}) +
             p("after"));
  ASSERT_EQ(doc.tables.size(), 2u);
  // Tables are listed in the order in which they end, so the inner one has index 0 and the outer
  // one index 1. "x" and "tail", which stand on either side of the inner table, join in one cell
  // paragraph.
  EXPECT_EQ(doc.tables[0].rows, (std::vector<DocxRow>{{{para({{"inner", false, false}})},
                                                       {para({{"two", false, false}})}}}));
  EXPECT_EQ(doc.tables[1].rows,
            (std::vector<DocxRow>{{{para({{"x", false, false}, {"tail", false, false}})},
                                   {para({{"kept", false, false}})}},
                                  {{para({{"next row", false, false}})}}}));
  EXPECT_EQ(doc.paragraphs, (std::vector<DocxParagraph>{para({{"after", false, false}})}));

  // Two levels deep, and a table after the nested ones.
  doc = read(tbl({tr({tc({tbl({tr({tc({tbl({tr({tc("c")})})}), tc("b")})}), p("a")})})}) + tbl({tr({tc("d")})}));
  std::vector<std::string> tables;  // each table's cells, "/" between them
  for (const DocxTable& t : doc.tables) {
    std::string cells;
    for (const DocxRow& row : t.rows) {
      for (const DocxCell& cell : row) {
        // A slash goes before a cell unless it is the first of its row and nothing has been
        // written yet. The middle table's first cell holds just a nested table and adds no text,
        // so its second cell gives "/b". Testing only for an empty string would give "b" and hide
        // the empty cell.
        if (!cells.empty() || &cell != &row.front()) cells += '/';
        for (const DocxParagraph& q : cell) cells += concat_docx_text(q);
      }
    }
    tables.push_back(cells);
  }
  EXPECT_EQ(tables, (std::vector<std::string>{"c", "/b", "a", "d"}));
}

TEST(DocxReader, DeeplyNestedBoxesKeepTheirWords) {
  // Paragraphs nested far deeper than any word processor writes: each level's words before the inner box
  // still come out, the innermost first.
  std::string body;
  // Each pass wraps the body built so far, so w19 ends up innermost and w0 outermost. Inner
  // paragraphs end first, which puts w19 at texts[0] and w0 at texts[19].
  for (int level = 19; level >= 0; --level) body = "<w:p>" + r("w" + std::to_string(level)) + body + "</w:p>";
  DocxDocument doc = read(body);
  std::vector<std::string> texts;
  for (const DocxParagraph& q : doc.paragraphs) texts.push_back(concat_docx_text(q));
  ASSERT_EQ(texts.size(), 20u);
  for (int level = 0; level < 20; ++level) EXPECT_EQ(texts[19 - level], "w" + std::to_string(level));

  // Beyond what is kept waiting, the read still ends, with the innermost words.
  body.clear();
  // This loop counts upwards, so d0 is the innermost paragraph. Only the first result is checked,
  // because how many outer levels survive depends on the reader's limit.
  for (int level = 0; level < 5000; ++level) body = "<w:p>" + r("d" + std::to_string(level)) + body + "</w:p>";
  doc = read(body);
  ASSERT_FALSE(doc.paragraphs.empty());
  EXPECT_EQ(concat_docx_text(doc.paragraphs.front()), "d0");
}

TEST(DocxReader, ListItemsNeedTheNumberingPart) {
  const std::string body = item({rb("one")}) + p("plain") + item({r("two")});
  // Without word/numbering.xml no list items are collected, although the paragraphs carry list
  // properties.
  EXPECT_TRUE(read(body).list_items.empty());
  DocxDocument doc = read(body, {{"word/numbering.xml", kNumbering}});
  // List items hold plain text, so the bold of "one" is lost in them. The paragraphs stay in
  // doc.paragraphs too, flagged as numbered, which the next two checks rely on.
  EXPECT_EQ(doc.list_items, (std::vector<DocxListItem>{{"one", 0, false, ""}, {"two", 0, false, ""}}));
  EXPECT_TRUE(doc.paragraphs[0].numbered);
  EXPECT_FALSE(doc.paragraphs[1].numbered);
}

TEST(DocxReader, HeadersFootersAndNotes) {
  DocxDocument doc = read(
      p("body"),
      {{"word/header2.xml", part_xml("w:hdr", p({rb("h2")}) + tbl({tr({tc("in table")})}))},
       {"word/footer3.xml", part_xml("w:ftr", p("f3"))},
       {"word/header4.xml", part_xml("w:hdr", p("h4"))},
       {"word/footnotes.xml",
        part_xml("w:footnotes", "<w:footnote w:id=\"-1\">" + p("sep") + "</w:footnote><w:footnote w:id=\"0\">" +
                                    p("cont") + "</w:footnote><w:footnote w:type=\"normal\" w:id=\"2\">" + p("fn") +
                                    p("more") + "</w:footnote><w:endnote w:id=\"7\">" + p("odd") + "</w:endnote>" +
                                    p("outside any note"))},
       {"word/endnotes.xml", part_xml("w:endnotes", "<w:endnote w:id=\"3\">" + p("en") + "</w:endnote>")}});
  // word/header4.xml is in the package but is not read, so header2 is the only header.
  ASSERT_EQ(doc.headers.size(), 1u);
  // Emphasis is not read in parts; a header table's paragraphs are plain paragraphs of the part.
  EXPECT_EQ(doc.headers[0].paragraphs,
            (std::vector<DocxParagraph>{para({{"h2", false, false}}), para({{"in table", false, false}})}));
  ASSERT_EQ(doc.footers.size(), 1u);
  EXPECT_EQ(concat_docx_text(doc.footers[0].paragraphs[0]), "f3");
  // The notes with ids -1 and 0 are dropped, and so is the paragraph outside any note. Ids 2 and 7
  // remain, in the order of the part.
  ASSERT_EQ(doc.footnotes.size(), 2u);
  EXPECT_EQ(doc.footnotes[0].id, "2");
  EXPECT_EQ(doc.footnotes[0].paragraphs.size(), 2u);
  EXPECT_EQ(doc.footnotes[1].id, "7");
  EXPECT_EQ(doc.footnotes[1].kind, DocxNoteKind::Footnote);  // by part, not by element name
  ASSERT_EQ(doc.endnotes.size(), 1u);
  EXPECT_EQ(doc.endnotes[0].kind, DocxNoteKind::Endnote);
  EXPECT_EQ(concat_docx_text(doc.endnotes[0].paragraphs[0]), "en");
}

TEST(DocxReader, UnreadableOptionalPartsAreSkipped) {
  RawEntry refused = stored_entry("word/header1.xml", part_xml("w:hdr", p("h")));
  refused.flags = 1;
  // Three optional parts are broken in different ways: an encrypted header, a footer that is not
  // UTF-8 and a numbering part with a mismatched end tag. Each is left out and the body still
  // reads.
  const auto package = raw_zip({stored_entry("word/document.xml", document_xml(p("body"))), refused,
                                stored_entry("word/footer1.xml", "\xff\xfe not UTF-8"),
                                stored_entry("word/numbering.xml", "<w:numbering><w:num></w:numbering>")});
  auto doc = read_docx_document(package);
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_TRUE(doc->headers.empty());
  EXPECT_TRUE(doc->footers.empty());
  EXPECT_EQ(doc->paragraphs.size(), 1u);
}

TEST(ZipArchive, BudgetCoversTheWholeArchive) {
  // Either entry fits the 256 MiB limit alone, but together they need 300 MiB. After a.bin only
  // 106 MiB are left, so b.bin is refused. The message names the full limit, not the remainder.
  const auto package = raw_zip({zeros_entry("a.bin", 150ull << 20), zeros_entry("b.bin", 150ull << 20)});
  auto zip = ZipArchive::open(package);
  ASSERT_TRUE(zip);
  auto a = zip->read("a.bin");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->size(), 150ull << 20);
  auto b = zip->read("b.bin");
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().failure, ZipReadFailure::TooLarge);
  EXPECT_EQ(b.error().message, "b.bin expands beyond the size limit of 256 MiB");
}

TEST(ZipArchive, DamagedDataIsUnreadable) {
  RawEntry entry = stored_entry("word/document.xml", document_xml(p("x")));
  // Flipping one bit of the stored checksum guarantees a mismatch with the intact data. It
  // surfaces as an IO error, whereas a refused entry gives a ZIP error.
  entry.crc ^= 1;
  auto doc = read_docx_document(raw_zip({entry}));
  ASSERT_FALSE(doc);
  EXPECT_EQ(doc.error().text(), "IO error: word/document.xml: CRC error");
}

}  // namespace
}  // namespace app
