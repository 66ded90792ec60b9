// The page encoding of edit batches and the dialog's extension patterns.

#include <gtest/gtest.h>

#include "ui-webkit/host.hpp"

namespace {

TEST(EncodeBatch, EveryOpHasItsCompactForm) {
  ui::EditBatch b = {
      {.op = ui::Op::CreateElement, .id = 3, .flags = 1, .name = "svg"},
      {.op = ui::Op::CreateText, .id = 4, .value = "a\"b\\c\n"},
      {.op = ui::Op::SetAttribute, .id = 3, .name = "class", .value = "x"},
      {.op = ui::Op::Insert, .id = 3, .parent = 0, .before = 7},
      {.op = ui::Op::Listen, .id = 3, .flags = 3, .name = "click"},
      {.op = ui::Op::Remove, .id = 9},
  };
  // Each edit is an array led by its op's number, then the id, then just the fields that op uses:
  // Insert with parent 0 and before 7 becomes [7,3,0,7]. Names come before flags, and the Listen
  // here, with no value, ends at its flags.
  EXPECT_EQ(ui::webkit::encode_batch(b),
            "__zelk.apply([[0,3,\"svg\",1],[1,4,\"a\\\"b\\\\c\\n\"],[3,3,\"class\",\"x\"],[7,3,0,7],"
            "[10,3,\"click\",3],[8,9]]);");
}

TEST(EncodeBatch, TheJsonFormIsTheArrayTheScriptPasses) {
  ui::EditBatch b = {
      {.op = ui::Op::CreateText, .id = 4, .value = "</x>"},
      {.op = ui::Op::Listen, .id = 0, .flags = 1, .name = "keydown", .value = "Ctrl+S"},
  };
  const std::string json = ui::webkit::encode_batch_json(b);
  // A Listen that has a value carries it as a fifth element, after the flags. Escaping "<" alone
  // is enough to break up a closing tag, so ">" stays as it is.
  EXPECT_EQ(json, "[[1,4,\"\\u003c/x>\"],[10,0,\"keydown\",1,\"Ctrl+S\"]]");
  EXPECT_EQ(ui::webkit::encode_batch(b), "__zelk.apply(" + json + ");");
  EXPECT_EQ(ui::webkit::encode_batch_json({}), "[]");
}

TEST(EncodeBatch, TextStaysValidUtf8AndScriptSafe) {
  struct Row {
    const char* name;
    std::string in;
    std::string out;
  };
  // Malformed UTF-8 yields one U+FFFD per bad byte, not one per sequence: E1 80 cut short gives
  // two, the surrogate ED A0 80 three. U+2028 and U+2029 are escaped because older JavaScript
  // engines end a line at them inside a string literal.
  const Row rows[] = {
      {"vietnamese", "Tạo bộ bài học 📦", "\"Tạo bộ bài học 📦\""},
      {"closing script tag", "</script>", "\"\\u003c/script>\""},
      {"control byte", std::string("a\x01") + "b", "\"a\\u0001b\""},
      {"line separators", "\xE2\x80\xA8|\xE2\x80\xA9", "\"\\u2028|\\u2029\""},
      {"stray continuation byte", "a\x80z", "\"a\\ufffdz\""},
      {"truncated sequence", "a\xE1\x80", "\"a\\ufffd\\ufffd\""},
      {"overlong slash", "\xC0\xAF", "\"\\ufffd\\ufffd\""},
      {"surrogate", "\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string js = ui::webkit::encode_batch({{.op = ui::Op::SetText, .id = 1, .value = row.in}});
    EXPECT_EQ(js, "__zelk.apply([[6,1," + row.out + "]]);");
  }
}

TEST(FilePattern, ExtensionsMatchInAnyCase) {
  EXPECT_EQ(ui::webkit::case_insensitive_pattern("docx"), "*.[dD][oO][cC][xX]");
  EXPECT_EQ(ui::webkit::case_insensitive_pattern("MD"), "*.[mM][dD]");
  EXPECT_EQ(ui::webkit::case_insensitive_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  // A lone star stays bare, without the "*." prefix, so names with no extension match too.
  EXPECT_EQ(ui::webkit::case_insensitive_pattern("*"), "*");
  // Brackets are glob syntax, so each is wrapped in a class of its own to match literally; digits
  // and dots pass through unchanged.
  EXPECT_EQ(ui::webkit::case_insensitive_pattern("a[1]"), "*.[aA][[]1[]]");
}

}  // namespace
