// Encoding, checking and decoding UTF-8, and Unicode white space with the words it separates.
#include "engine/utf8.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace engine::utf8 {
namespace {

TEST(Utf8, AppendAndDecodeEachLength) {
  struct Row {
    const char* name;
    char32_t cp;
    std::string bytes;
  };
  // The rows sit on the edges where the encoded length changes, such as 0x7F and 0x80 or 0x7FF and
  // 0x800. NUL needs the counted string constructor, because a plain "\0" literal would give an
  // empty string.
  const Row rows[] = {
      {"NUL", 0x0, std::string(1, '\0')},
      {"largest one byte", 0x7F, "\x7f"},
      {"smallest two bytes", 0x80, "\xc2\x80"},
      {"e acute", 0xE9, "\xc3\xa9"},
      {"largest two bytes", 0x7FF, "\xdf\xbf"},
      {"smallest three bytes", 0x800, "\xe0\xa0\x80"},
      {"ideographic space", 0x3000, "\xe3\x80\x80"},
      {"replacement character", 0xFFFD, "\xef\xbf\xbd"},
      {"smallest four bytes", 0x10000, "\xf0\x90\x80\x80"},
      {"emoji", 0x1F600, "\xf0\x9f\x98\x80"},
      {"largest code point", 0x10FFFF, "\xf4\x8f\xbf\xbf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The leading "x" shows that append keeps what is already there, and it makes decode start
    // inside the string rather than at offset 0.
    std::string out = "x";
    append(out, row.cp);
    EXPECT_EQ(out, "x" + row.bytes);
    std::size_t i = 1;
    EXPECT_EQ(decode(out, i), row.cp);
    // decode moves i past the sequence it read: for the four-byte emoji it goes from 1 to 5, the
    // full size.
    EXPECT_EQ(i, out.size());
  }
}

TEST(Utf8, WellFormedAndMalformedSequences) {
  struct Row {
    const char* name;
    std::string bytes;
    std::optional<std::size_t> bad;  // offset of the first ill-formed sequence
  };
  // The offset is where the bad sequence starts, not the byte that breaks it: "\xe2\x82\x28" gives
  // 0 although its third byte is the wrong one. The block rows place a sequence so that the fault
  // shows up only in the next sixteen bytes. With 15 letters before a surrogate, its lead is byte
  // 15 and the rest are bytes 16 and 17, yet the answer must point back to 15.
  const Row rows[] = {
      {"empty", "", std::nullopt},
      {"ascii", "plain", std::nullopt},
      {"vietnamese", "Tiếng Việt", std::nullopt},
      {"vietnamese, short", "Phân số", std::nullopt},
      {"emoji", "\xf0\x9f\x98\x80", std::nullopt},
      {"largest code point", "\xf4\x8f\xbf\xbf", std::nullopt},
      {"NUL is valid", std::string(1, '\0'), std::nullopt},
      {"lone continuation", "\x80", 0},
      {"latin-1", "caf\xe9", 3},
      {"overlong slash", "\xc0\xaf", 0},
      {"overlong three bytes", "\xe0\x80\xaf", 0},
      {"surrogate", "\xed\xa0\x80", 0},
      {"above U+10FFFF", "\xf4\x90\x80\x80", 0},
      {"lead byte above F4", "\xf5\x80\x80\x80", 0},
      {"truncated", "\xe2\x82", 0},
      {"truncated two of three", "\xe1\xba", 0},
      {"bad second byte", "\xe2\x28\xa1", 0},
      {"bad third byte", "\xe2\x82\x28", 0},
      {"0xFF", "\xff", 0},
      {"after a long ASCII run", "0123456789abcdef\xc3\x28", 16},
      {"after a valid sequence", "ok \xc3\xa9 \xc3\x28 bad", 6},
      // Sequences across the sixteen-byte blocks of the vector check, and at the very end.
      {"three bytes across a block edge", std::string(15, 'a') + "\xe1\xba\xbf" + std::string(20, 'b'), std::nullopt},
      {"four bytes across a block edge", std::string(14, 'a') + "\xf0\x9f\x98\x80", std::nullopt},
      {"surrogate across a block edge", std::string(15, 'a') + "\xed\xa0\x80" + std::string(20, 'b'), 15},
      {"cut off at the end of a full block", std::string(14, 'a') + "\xe1\xba", 14},
      {"lone continuation in the third block", std::string(40, 'a') + "\x80", 40},
      // A block of ASCII after a sequence that the block before left open.
      {"two-byte lead before an ASCII block", std::string(15, 'a') + "\xc3" + std::string(16, 'b'), 15},
      {"three-byte sequence cut before an ASCII block", std::string(14, 'a') + "\xe1\xba" + std::string(16, 'b'), 14},
      {"four-byte sequence cut before an ASCII block", std::string(13, 'a') + "\xf0\x9f\x98" + std::string(16, 'b'), 13},
      {"sequence closed before an ASCII block", std::string(14, 'a') + "\xc3\xa9" + std::string(32, 'b'), std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(first_invalid(row.bytes), row.bad);
    // Both functions must agree on each row: no offset means valid.
    EXPECT_EQ(is_valid(row.bytes), !row.bad);
    // Read in place within a larger buffer, the bytes after the text are never judged.
    const std::string buffer = row.bytes + std::string(16, '\xff');
    // The second argument is the end of the readable memory, not of the text. A 0xFF byte can't
    // occur in UTF-8, so a valid row would turn invalid if the padding were judged. The view must
    // point into buffer itself, since both pointers have to belong to the same storage.
    EXPECT_EQ(is_valid_within(std::string_view(buffer).substr(0, row.bytes.size()), buffer.data() + buffer.size()),
              !row.bad);
  }
}

TEST(Utf8, ReplaceInvalidBytes) {
  struct Row {
    const char* name;
    std::string bytes;
    std::string expected;
  };
  // Each byte of a bad sequence gets its own U+FFFD, so the three surrogate bytes become three
  // marks, and reading resumes at the very next byte, which keeps the good pair after 0xFF. The
  // literal before "b" is split because a hex escape takes in every hex digit that follows, and b
  // is one.
  const Row rows[] = {
      {"well formed stays", "Tiếng Việt", "Tiếng Việt"},
      {"empty", "", ""},
      {"latin-1 byte", "caf\xe9!", "caf\uFFFD!"},
      {"one per byte of a bad sequence", "a\xc0\xaf" "b", "a\uFFFD\uFFFDb"},
      {"cut-off sequence at the end", "x\xe2\x82", "x\uFFFD\uFFFD"},
      {"surrogate", "\xed\xa0\x80", "\uFFFD\uFFFD\uFFFD"},
      {"bad byte then a good sequence", "\xff\xc3\xa9", "\uFFFD\u00e9"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(replace_invalid(row.bytes), row.expected);
  }
}

TEST(Utf8, WhiteSpaceAndTrim) {
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00a0', U'\u1680', U'\u2000',
                     U'\u200a', U'\u2028', U'\u2029', U'\u202f', U'\u205f', U'\u3000'})
    EXPECT_TRUE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);
  // Several of these are direct neighbours of white space: U+0008 comes just before tab, U+200B
  // just after U+200A and U+3001 just after U+3000. A range that is one too wide fails here.
  for (char32_t c : {U'a', U'\0', U'\u0008', U'\u200b', U'\u180e', U'\ufeff', U'\u3001'})
    EXPECT_FALSE(is_white_space(c)) << std::hex << static_cast<unsigned>(c);

  struct Row {
    const char* name;
    std::string_view text;
    std::string_view trimmed;
    std::string_view trimmed_end;
  };
  // trim_end leaves the front alone, so both results differ whenever a row starts with white
  // space. The end has to be judged by whole characters, since U+3000 and the last letter of
  // "Việt" or " ệ" don't fit the one-byte case.
  const Row rows[] = {
      {"mixed white space", " \u00a0\t a b \u3000\r\n", "a b", " \u00a0\t a b"},
      {"line separator at the end", "  x \u2028", "x", "  x"},
      {"only white space", "\u2003", "", ""},
      {"nothing to trim", "Việt", "Việt", "Việt"},
      {"empty", "", "", ""},
      {"ends in a non-ASCII letter", " ệ", "ệ", " ệ"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(trim(row.text), row.trimmed);
    EXPECT_EQ(trim_end(row.text), row.trimmed_end);
  }

  // Words are runs between white space, so leading, trailing and doubled separators add none:
  // three runs here give 3, and text of white space alone gives 0.
  EXPECT_EQ(word_count(" one\u00a0two\u3000three  "), 3u);
  EXPECT_EQ(word_count("one  two\nthree"), 3u);
  EXPECT_EQ(word_count("\u200b"), 1u);  // a zero-width space is no white space
  EXPECT_EQ(word_count(" \u2028 "), 0u);
  // Not well formed, so the result is unspecified, but a cut-off sequence that decodes as NBSP must not throw.
  EXPECT_NO_THROW((void)trim(" \xe2\xa0"));
}

}  // namespace
}  // namespace engine::utf8
