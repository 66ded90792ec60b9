/*
 * Tests the pull reader and xml_unescape as two separate steps: the reader hands out text and
 * attribute values raw, and unescaping resolves references and rejects characters XML does not
 * allow. The reader cases flatten the event stream into short lines, so one table row can state a
 * document's whole sequence, including the errors after which reading goes on.
 */
#include "app/ingest/xml_pull.hpp"

#include <gtest/gtest.h>

namespace app {
namespace {

// Each event written as a short line: kind, then name or text.
std::vector<std::string> events(std::string_view xml) {
  // Indexed by the numeric value of XmlEventKind, so the order here must match the enumerators.
  static const char* kNames[] = {"start", "end", "empty", "text", "cdata", "comment", "decl", "pi", "doctype",
                                 "error", "eof"};
  std::vector<std::string> out;
  XmlPullReader reader(xml);
  for (;;) {
    XmlEvent e = reader.next();
    std::string line = kNames[static_cast<int>(e.kind)];
    // A line shows one detail, with the name first. Processing instructions and doctypes carry
    // theirs as text, hence "pi pi x".
    if (!e.name.empty()) line += " " + std::string(e.name);
    else if (e.kind == XmlEventKind::Error) line += " " + e.error;
    else if (!e.text.empty()) line += " " + std::string(e.text);
    out.push_back(line);
    // Errors do not end the loop; only Eof does, so every expected list closes with "eof".
    if (e.kind == XmlEventKind::Eof) break;
  }
  return out;
}

TEST(XmlPullReader, Events) {
  using V = std::vector<std::string>;
  // Byte offsets in the errors differ by kind. For a wrong end tag it is the position after the
  // tag: "<a><b></c>" is 10 bytes long, and "</a>" is 4. For unterminated markup it is where the
  // markup begins, 3 after "<a>". For an unclosed element it is the end of the input. A mismatched
  // end tag leaves the open element in place, so the later </b> still closes it.
  struct Row {
    const char* name;
    std::string xml;
    V expected;
  } rows[] = {
      {"prolog and markup kinds",
       "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY e \"x>\">]><!-- a -- b --><?pi x?><d><![CDATA[<&>]]></d>",
       V{"decl xml version=\"1.0\"", "doctype DOCTYPE d [<!ENTITY e \"x>\">]", "comment  a -- b ", "pi pi x", "start d",
         "cdata <&>", "end d", "eof"}},
      {"empty element is one event", "<a><b/><c x=\"1\" /></a>", V{"start a", "empty b", "empty c", "end a", "eof"}},
      {"text stays raw", "<a> x &bogus; </a>", V{"start a", "text  x &bogus; ", "end a", "eof"}},
      {"end tag name may carry trailing space", "<a></a \n>", V{"start a", "end a", "eof"}},
      {"'>' inside a quoted attribute", "<a t=\"x>y\"></a>", V{"start a", "end a", "eof"}},
      {"mismatched end tag is reported and skipped", "<a><b></c></b></a>",
       V{"start a", "start b", "error mismatched end tag: expected </b>, found </c> at byte 10", "end b", "end a",
         "eof"}},
      {"stray end tag", "</a><b/>", V{"error unexpected end tag </a> at byte 4", "empty b", "eof"}},
      {"unterminated comment ends the input", "<a><!-- x", V{"start a", "error unterminated markup at byte 3", "eof"}},
      {"unterminated tag ends the input", "<a><b x=\"1\"", V{"start a", "error unterminated tag at byte 3", "eof"}},
      {"unclosed element at the end", "<a><b></b>", V{"start a", "start b", "end b",
                                                     "error unexpected end of input: element <a> is not closed at byte 10",
                                                     "eof"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(events(row.xml), row.expected);
  }
}

TEST(XmlPullReader, AttributesAreRawAndLastWins) {
  // Mixes two w:id values and a single-quoted value with three malformed pieces: a bare word, a
  // value without a name and a value without quotes.
  XmlPullReader reader("<w:footnote w:id=\"1\" junk w:type='x&amp;y' w:id=\"2\" =\"v\" a=b/>");
  XmlEvent e = reader.next();
  ASSERT_EQ(e.kind, XmlEventKind::Empty);
  EXPECT_EQ(e.attribute("w:id"), "2");
  EXPECT_EQ(e.attribute("w:type"), "x&amp;y");
  EXPECT_EQ(e.attribute("a"), std::nullopt);
  // The malformed pieces are dropped, but both w:id entries stay in the list; only the lookup by
  // name prefers the last.
  EXPECT_EQ(e.attributes().size(), 3u);
}

TEST(XmlUnescape, References) {
  using namespace std::string_literals;
  // The literal with the null character needs its s suffix, or the string would end there. "a\x01"
  // is split from "b" because the hex escape would otherwise take the b as another digit. The
  // numeric references include one just past U+10FFFF and a surrogate, neither of which is a
  // character.
  struct Row {
    std::string raw;
    std::string expected;  // or the error text
    bool ok;
  } rows[] = {
      {"plain", "plain", true},
      {"tab\t, line\n, return\r, \xEF\xBF\xBD", "tab\t, line\n, return\r, \xEF\xBF\xBD", true},
      {"a\x01" "b", "character U+0001 is not allowed in XML text", false},
      {"nul \0 here"s, "character U+0000 is not allowed in XML text", false},
      {"&amp;\x1F", "character U+001F is not allowed in XML text", false},
      {"\xEF\xBF\xBE", "character U+FFFE is not allowed in XML text", false},
      {"x\xEF\xBF\xBF", "character U+FFFF is not allowed in XML text", false},
      {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'", true},
      {"&#65;&#x42;&#x1F600;", "AB\U0001F600", true},
      {"&#;", "invalid character reference '&#;'", false},
      {"&#x110000;", "invalid character reference '&#x110000;'", false},
      {"&#xDFFF;", "invalid character reference '&#xDFFF;'", false},
      {"&#12a;", "invalid character reference '&#12a;'", false},
      {"&copy;", "unknown entity reference '&copy;'", false},
      {"a & b", "unterminated entity reference '& b'", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.raw);
    std::string out;
    auto r = xml_unescape(row.raw, out);
    // Must stop the test on a mismatch, since the next line reads r.error(), which exists only
    // when the call failed.
    ASSERT_EQ(r.has_value(), row.ok);
    EXPECT_EQ(row.ok ? out : r.error(), row.expected);
  }
}

}  // namespace
}  // namespace app
