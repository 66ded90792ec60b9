/*
 * Runs the whole conversion on packages built in memory and compares the complete text or the
 * complete error message. Two tables of cases drive it: one gives body XML and extra parts with
 * the text they must produce, the other gives whole packages with the error they must cause. The
 * output has a fixed order that the expected strings depend on: header text, then paragraphs and
 * list lines, then all tables. A last test calls the table row writer directly.
 */
#include "app/ingest/docx_text.hpp"

#include <gtest/gtest.h>

#include "docx_fixture.hpp"
#include "docx_xml.hpp"

namespace app {
namespace {

using namespace app::testing;

// The body holds only the XML inside the document body, as docx_package supplies the rest of the
// package. Entries in extra are added as further parts, such as styles, numbering or headers. The
// expected string is the entire output, trailing line feeds included.
struct TextCase {
  const char* name;
  std::string body;
  std::vector<ZipEntry> extra;
  std::string expected;
};

// Paragraphs and headings end in two line feeds, list items in one, and a table in an empty line.
// Ordered levels keep a counter each, and a return to a higher level restarts those below. In the
// case with levels, a, b, c, d, e give 1, 1, 2, 2, 1, because d closes the nested list that held b
// and c. Each level indents by two spaces, and lettered levels are written as numbers too. A level
// that starts at 3 gives 3 and then 4.
TEST(IngestDocx, WritesMarkdownLikeText) {
  // A style's name in the styles part can make it a heading whatever its id, but only for
  // paragraph styles. When the name says nothing, the id still counts: Heading3, named "Custom",
  // gives three hashes. Levels end at 6, so Heading7 is plain text. The widest row sets a table's
  // column count: rows of 2, 3 and 2 cells all get three columns. Text boxes are stored twice, as
  // choice and fallback, and must come out once, before the paragraph they stand in.
  const std::vector<TextCase> cases = {
      {"one word", p("Hello"), {}, "Hello\n\n"},
      {"paragraphs are separated by an empty line", p("One") + p("Two"), {}, "One\n\nTwo\n\n"},
      {"bold then plain", p({rb("Bold"), r("plain")}), {}, "**Bold**plain\n\n"},
      {"italic, and bold italic gets three asterisks", p({ri("it"), r(" "), rbi("both")}), {}, "*it* ***both***\n\n"},
      {"an empty bold run writes nothing", p({rb(""), r("x")}), {}, "x\n\n"},
      {"spaces at run edges are kept, so words do not join", p({r("Hello "), r("world"), r(" again")}), {},
       "Hello world again\n\n"},
      {"empty switch with a space counts", p({"<w:r><w:rPr><w:b /></w:rPr><w:t>b</w:t></w:r>"}), {}, "**b**\n\n"},
      {"empty switch with an attribute is not seen", p({"<w:r><w:rPr><w:b w:val=\"1\"/></w:rPr><w:t>b</w:t></w:r>"}),
       {}, "b\n\n"},
      {"start-end switch counts whatever its value",
       p({"<w:r><w:rPr><w:b w:val=\"0\"></w:b></w:rPr><w:t>b</w:t></w:r>"}), {}, "**b**\n\n"},
      {"asterisks and hashes are written as they are", p("*a* #b"), {}, "*a* #b\n\n"},
      {"entities and character references", p("A &amp; B &lt;&gt; &#233;&#x1F600; &quot;q&apos;"), {},
       "A & B <> \u00e9\U0001F600 \"q'\n\n"},
      {"tab and break add nothing", p({"<w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t></w:r>"}), {},
       "abc\n\n"},
      {"text outside w:t is ignored, bad reference and all", p({"<w:r>&bogus;<w:t>ok</w:t></w:r>"}) + "&bogus;", {},
       "ok\n\n"},
      {"CDATA is ignored", p({"<w:r><w:t><![CDATA[hidden]]>shown</w:t></w:r>"}), {}, "shown\n\n"},
      {"runs inside hyperlinks are read", p({"<w:hyperlink r:id=\"x\">" + r("link") + "</w:hyperlink>"}), {},
       "link\n\n"},
      {"heading levels from the paragraph style",
       styled("Heading2", {r("A")}) + styled("heading 2", {r("B")}) + styled("HEADING2", {r("C")}) +
           styled("Title", {r("D")}) + styled("Heading6", {r("E")}) + styled("Heading7", {r("F")}) +
           styled("Normal", {r("G")}),
       {}, "## A\n\n## B\n\n## C\n\n# D\n\n###### E\n\nF\n\nG\n\n"},
      {"the style a tracked change replaced does not count",
       "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:pPrChange w:id=\"1\"><w:pPr><w:pStyle w:val=\"Normal\"/>"
       "</w:pPr></w:pPrChange></w:pPr>" + r("Now a heading") + "</w:p>",
       {}, "# Now a heading\n\n"},
      {"localised style ids are headings through the names in the styles part",
       styled("u1", {r("Ch\u01b0\u01a1ng 1")}) + styled("u2", {r("M\u1ee5c")}) + styled("Tiu", {r("T")}) +
           styled("Char1", {r("not a heading")}) + styled("Heading3", {r("by id")}),
       {{"word/styles.xml",
         part_xml("w:styles",
                  "<w:style w:type=\"paragraph\" w:styleId=\"u1\"><w:name w:val=\"heading 1\"/></w:style>"
                  "<w:style w:type=\"paragraph\" w:styleId=\"u2\"><w:name w:val=\"heading 2\"/></w:style>"
                  "<w:style w:type=\"paragraph\" w:styleId=\"Tiu\"><w:name w:val=\"Title\"/></w:style>"
                  "<w:style w:type=\"character\" w:styleId=\"Char1\"><w:name w:val=\"heading 1\"/></w:style>"
                  "<w:style w:type=\"paragraph\" w:styleId=\"Heading3\"><w:name w:val=\"Custom\"/></w:style>")}},
       "# Ch\u01b0\u01a1ng 1\n\n## M\u1ee5c\n\n# T\n\nnot a heading\n\n### by id\n\n"},
      {"a heading without text writes no line", styled("Heading1", {}) + p("body"), {}, "body\n\n"},
      {"headings keep emphasis", styled("Heading1", {rb("Big")}), {}, "# **Big**\n\n"},
      {"list lines follow each other, emphasis kept without numbering part",
       item({rb("a")}) + item({r("b")}) + p("after"), {}, "\u2022 **a**\n\u2022 b\nafter\n\n"},
      {"list items are plain text with a numbering part", item({rb("a")}) + item({r("b")}),
       {{"word/numbering.xml", kNumbering}}, "\u2022 a\n\u2022 b\n"},
      {"numbered heading is a heading, the items after it keep their own text",
       "<w:p><w:pPr><w:pStyle w:val=\"Heading1\"/><w:numPr/></w:pPr>" + r("H") + "</w:p>" +
           "<w:p><w:pPr><w:numPr></w:numPr></w:pPr>" + r("H") + "</w:p>" + item({r("x")}) + item({r("y")}),
       {{"word/numbering.xml", kNumbering}}, "# H\n\n\u2022 H\n\u2022 x\n\u2022 y\n"},
      {"levels indent, ordered levels count per level and restart below",
       item_at(0, 1, "a") + item_at(1, 1, "b") + item_at(1, 1, "c") + item_at(0, 1, "d") + item_at(1, 1, "e") +
           item_at(2, 1, "f"),
       {{"word/numbering.xml", numbering({{"decimal", 1}, {"lowerLetter", 1}, {"bullet", 1}})}},
       "1. a\n  1. b\n  2. c\n2. d\n  1. e\n    \u2022 f\n"},
      {"numbering starts where the level says", item_at(0, 1, "x") + item_at(0, 1, "y"),
       {{"word/numbering.xml", numbering({{"decimal", 3}})}}, "3. x\n4. y\n"},
      {"instances without a definition are bullets", item_at(0, 2, "x") + item_at(0, 7, "y"),
       {{"word/numbering.xml", numbering({{"decimal", 1}})}}, "\u2022 x\n\u2022 y\n"},
      {"tables come after the paragraphs",
       p("Before") + tbl({tr({tc("a"), tc("b")}), tr({tc("c"), tc("d")})}) + p("After"), {},
       "Before\n\nAfter\n\n| a | b |\n| --- | --- |\n| c | d |\n\n"},
      {"short rows are padded to the widest",
       tbl({tr({tc("a"), tc("b")}), tr({tc("c"), tc("d"), tc("e")}), tr({tc("f"), tc("g")})}), {},
       "| a | b |  |\n| --- | --- | --- |\n| c | d | e |\n| f | g |  |\n\n"},
      {"single row table", p("x") + tbl({tr({tc("only")})}), {}, "x\n\n| only |\n| --- |\n\n"},
      {"table without rows writes a line feed", p("x") + tbl({}), {}, "x\n\n\n"},
      {"tables keep their order", tbl({tr({tc("1")})}) + tbl({tr({tc("2")})}), {},
       "| 1 |\n| --- |\n\n| 2 |\n| --- |\n\n"},
      {"a bar is escaped in a cell, not in a paragraph", p("a|b") + tbl({tr({tc("c|d")})}), {},
       "a|b\n\n| c\\|d |\n| --- |\n\n"},
      {"the paragraphs of a cell gather in one", tbl({tr({tc({p("one"), p("two")})})}), {},
       "| onetwo |\n| --- |\n\n"},
      {"a table in a cell is written before the table it stands in, which loses nothing",
       tbl({tr({tc({p("Term"), tbl({tr({tc("a"), tc("b")})})}), tc("Meaning")})}), {},
       "| a | b |\n| --- | --- |\n\n| Term | Meaning |\n| --- | --- |\n\n"},
      {"emphasis in cells", tbl({tr({tc({p({rb("B"), ri("i")})})})}), {}, "| **B***i* |\n| --- |\n\n"},
      {"a paragraph inside a paragraph comes first, the outer one keeps its runs",
       "<w:p>" + r("outer ") + p("inner") + r("kept") + "</w:p>", {}, "inner\n\nouter kept\n\n"},
      {"a text box is read once, and the paragraph it stands in keeps its words",
       "<w:p>" + r("Before ") +
           "<w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor><a:graphic><a:graphicData>"
           "<wps:wsp><wps:txbx><w:txbxContent>" + p("Box one") + p({rb("Box"), r(" two")}) +
           "</w:txbxContent></wps:txbx></wps:wsp></a:graphicData></a:graphic></wp:anchor></w:drawing>"
           "</mc:Choice><mc:Fallback><w:pict><v:shape><v:textbox><w:txbxContent>" + p("Box one") +
           p({rb("Box"), r(" two")}) +
           "</w:txbxContent></v:textbox></v:shape></w:pict></mc:Fallback></mc:AlternateContent></w:r>" +
           r("after.") + "</w:p>" + p("Next"),
       {}, "Box one\n\n**Box** two\n\nBefore after.\n\nNext\n\n"},
      {"a text box inside a run that has text of its own",
       "<w:p><w:r><w:t xml:space=\"preserve\">x </w:t><w:pict><v:textbox><w:txbxContent>" + p("box") +
           "</w:txbxContent></v:textbox></w:pict><w:t>y</w:t></w:r></w:p>",
       {}, "box\n\nx y\n\n"},
      {"a tracked move is read at its new place only",
       "<w:p><w:moveFrom w:id=\"1\" w:author=\"A\">" + r("moved ") + "</w:moveFrom>" + r("stays") + "</w:p>" +
           "<w:p><w:moveTo w:id=\"2\" w:author=\"A\">" + r("moved") + "</w:moveTo></w:p>" +
           "<w:p><w:del w:id=\"3\"><w:r><w:delText>gone</w:delText></w:r></w:del><w:ins w:id=\"4\">" + r("new") +
           "</w:ins></w:p>",
       {}, "stays\n\nmoved\n\nnew\n\n"},
      {"a text box in a header is read once", p("Body"),
       {{"word/header1.xml",
         part_xml("w:hdr", "<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:txbxContent>" +
                               p("Logo") + "</w:txbxContent></mc:Choice><mc:Fallback><w:txbxContent>" + p("Logo") +
                               "</w:txbxContent></mc:Fallback></mc:AlternateContent></w:r></w:p>")}},
       "Logo\n\nBody\n\n"},
      {"header parts open the text, footers are not written", p("Body"),
       {{"word/header2.xml", part_xml("w:hdr", p("Head two"))},
        {"word/header1.xml", part_xml("w:hdr", p({rb("Head"), r(" one")}) + p(""))},
        {"word/footer1.xml", part_xml("w:ftr", p("Foot"))},
        {"word/header4.xml", part_xml("w:hdr", p("never read"))}},
       "Head one Head two\n\nBody\n\n"},
      {"ill-formed tags in a header are skipped", p("Body"),
       {{"word/header1.xml", part_xml("w:hdr", "<w:p>" + r("H") + "</w:x></w:p>")}}, "H\n\nBody\n\n"},
      {"footnotes are read, not written", p("Body"),
       {{"word/footnotes.xml", part_xml("w:footnotes", "<w:footnote w:id=\"1\">" + p("note") + "</w:footnote>")}},
       "Body\n\n"},
      {"Vietnamese text passes through", p("Ti\u1ebfng Vi\u1ec7t"), {}, "Ti\u1ebfng Vi\u1ec7t\n\n"},
  };
  for (const TextCase& c : cases) {
    // The rows share the checks below, so the trace is what tells which case a failure belongs to.
    SCOPED_TRACE(c.name);
    const auto package = docx_package(c.body, c.extra);
    // The package goes in as built. The bold and italic cases pass only because ingest_docx
    // normalises it before reading.
    auto text = ingest_docx(package);
    // A failed assertion ends the test and skips the remaining rows, which is needed because the
    // next line dereferences the result. A wrong text there is only recorded, and the loop goes
    // on.
    ASSERT_TRUE(text) << text.error().text();
    EXPECT_EQ(*text, c.expected);
  }
}

// Each case owns a whole package rather than a body, because many of the faults lie in the ZIP
// entries and not in the XML.
struct ErrorCase {
  const char* name;
  std::vector<std::byte> package;
  std::string expected;
};

// Puts the given entry into a minimal package as it stands, so a test can first change its flags,
// method or declared size. The entry's own name decides whether it is found as the document.
std::vector<std::byte> with_document(RawEntry document) {
  return raw_zip({stored_entry("[Content_Types].xml", "<Types/>"), std::move(document)});
}

// Errors from reading carry the prefix "Failed to parse DOCX: " before the reader's own message.
// The last three cases parse without error and yield only white space, so their message has no
// prefix.
TEST(IngestDocx, BadInputGivesItsErrorText) {
  // The text starts with the signature of a ZIP entry but has no central directory, so the
  // signature alone must not be enough. It needs to be a named string: the first case takes its
  // begin and end from two separate bytes_of calls, and both must point into the same storage.
  const std::string not_zip = "PK\x03\x04 but not really a zip archive";
  RawEntry encrypted = stored_entry("word/document.xml", document_xml(p("secret")));
  // Bit 0 of the flags marks the entry as encrypted. For the document this is an error, while an
  // optional part in the same state is skipped.
  encrypted.flags = 1;
  RawEntry unknown_method = stored_entry("word/document.xml", document_xml(p("x")));
  unknown_method.method = 6;  // implode, which libzip does not read
  // A check of the declared size alone would let this entry pass with its 1000 bytes. The limit of
  // 256 MiB therefore has to hold against the bytes that actually come out, and both bomb cases
  // must end in the same message.
  RawEntry lying = zeros_entry("word/document.xml", 300ull << 20);
  lying.uncompressed = 1000;  // declares a small size, expands to 300 MiB
  // Byte positions count from the start of the part. The unclosed body is 12 + 8 + 5 = 25 bytes
  // long, so its error stands at the end of the input. Positions 175 and 186 include the XML that
  // the helpers put around the body, and shift when that changes. A bad reference in a footer or
  // footnote run stops the conversion, though neither is written. The NUL case gives its length
  // because a plain literal would end at the NUL. A table without rows writes a line feed, which
  // still counts as no text.
  const std::vector<ErrorCase> cases = {
      {"not a ZIP archive", {bytes_of(not_zip).begin(), bytes_of(not_zip).end()},
       "Failed to parse DOCX: ZIP error: Not a zip archive"},
      {"no word/document.xml", raw_zip({stored_entry("word/other.xml", "<x/>")}),
       "Failed to parse DOCX: Required file not found in DOCX: word/document.xml"},
      {"letter case counts", raw_zip({stored_entry("Word/Document.xml", document_xml(p("x")))}),
       "Failed to parse DOCX: Required file not found in DOCX: word/document.xml"},
      {"mismatched end tag in the body", docx_package("<w:p><w:r><w:t>x</w:t></w:p>"),
       "Failed to parse DOCX: XML parsing error: mismatched end tag: expected </w:r>, found </w:p> at byte 175"},
      {"unclosed body", with_document(stored_entry("word/document.xml", "<w:document><w:body><w:p>")),
       "Failed to parse DOCX: XML parsing error: unexpected end of input: element <w:p> is not closed at byte 25"},
      {"unknown entity in a run", docx_package(p("a &nbsp; b")),
       "Failed to parse DOCX: XML parsing error: unknown entity reference '&nbsp;'"},
      {"character reference to no character", docx_package(p("&#0;")),
       "Failed to parse DOCX: XML parsing error: invalid character reference '&#0;'"},
      {"unterminated reference", docx_package(p("AT&T")),
       "Failed to parse DOCX: XML parsing error: unterminated entity reference '&T'"},
      {"control character in a run", docx_package(p("bell\x07")),
       "Failed to parse DOCX: XML parsing error: character U+0007 is not allowed in XML text"},
      {"NUL in a footer run", docx_package(p("x"), {{"word/footer1.xml", part_xml("w:ftr", p(std::string("a\0b", 3)))}}),
       "Failed to parse DOCX: XML parsing error: character U+0000 is not allowed in XML text"},
      {"bad entity in a header run", docx_package(p("x"), {{"word/header1.xml", part_xml("w:hdr", p("&bad;"))}}),
       "Failed to parse DOCX: XML parsing error: unknown entity reference '&bad;'"},
      {"bad entity in a footnote run",
       docx_package(p("x"), {{"word/footnotes.xml",
                              part_xml("w:footnotes", "<w:footnote w:id=\"2\">" + p("&#xD800;") + "</w:footnote>")}}),
       "Failed to parse DOCX: XML parsing error: invalid character reference '&#xD800;'"},
      {"invalid UTF-8", with_document(stored_entry("word/document.xml", document_xml(p("caf\xe9")))),
       "Failed to parse DOCX: IO error: word/document.xml: stream did not contain valid UTF-8 (byte 186)"},
      {"encrypted entry", with_document(encrypted),
       "Failed to parse DOCX: ZIP error: word/document.xml: No password provided"},
      {"unsupported compression", with_document(unknown_method),
       "Failed to parse DOCX: ZIP error: word/document.xml: Compression method not supported"},
      {"ZIP bomb", with_document(zeros_entry("word/document.xml", 300ull << 20)),
       "Failed to parse DOCX: ZIP error: word/document.xml expands beyond the size limit of 256 MiB"},
      {"ZIP bomb that lies about its size", with_document(lying),
       "Failed to parse DOCX: ZIP error: word/document.xml expands beyond the size limit of 256 MiB"},
      {"no text", docx_package(p("") + styled("Heading1", {}) + tbl({})), "DOCX contained no extractable text"},
      {"only white space", docx_package(p(" \t") + p("\u00a0\u3000")), "DOCX contained no extractable text"},
      {"empty body", docx_package(""), "DOCX contained no extractable text"},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto text = ingest_docx(c.package);
    // If a bad package converts after all, the text it produced is printed. The return also keeps
    // error() from being called on a result that holds a value.
    ASSERT_FALSE(text) << *text;
    // The whole message is compared, including the parts worded by libzip, such as "No password
    // provided". A libzip that words them differently fails these rows.
    EXPECT_EQ(text.error().text(), c.expected);
  }
}

TEST(DocxHelpers, TableRows) {
  const std::vector<std::string> cells = {"a", "b"};
  // The first argument is the column count. With three columns and two cells the missing one is
  // written empty, which leaves two spaces between its bars. With two columns nothing is added.
  EXPECT_EQ(table_row_markdown(3, cells), "| a | b |  |\n");
  EXPECT_EQ(table_row_markdown(2, cells), "| a | b |\n");
}

}  // namespace
}  // namespace app
