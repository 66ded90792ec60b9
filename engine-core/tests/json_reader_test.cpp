// The generic reader: every syntax message with its position, the number forms, nesting and the byte-level rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <string_view>

#include "engine/json.hpp"

namespace engine::json {
namespace {

using namespace std::string_literals;

// One malformed text with the error it must give. Lines count from 1; the column is the number of
// bytes read on that line, the offending byte included, so `[1 2]` fails at column 4 and an empty
// text at column 0. The input is a std::string because some rows contain a NUL byte, where a
// character pointer would end.
struct SyntaxRow {
  const char* name;
  std::string input;
  const char* message;
  std::size_t line;
  std::size_t column;
};

// The rows also pin when an error is noticed: a wrong byte counts as read, a number out of range
// is reported once its last digit is in, and bad UTF-8 only after the closing quote.
TEST(JsonSyntax, EveryMessageWithItsPosition) {
  const SyntaxRow rows[] = {
      {"empty text", "", "EOF while parsing a value", 1, 0},
      {"only whitespace", " \n\t ", "EOF while parsing a value", 2, 2},
      {"byte order mark", "\xEF\xBB\xBF{}", "expected value", 1, 1},
      {"unclosed array", "[1", "EOF while parsing a list", 1, 2},
      {"open bracket only", "[", "EOF while parsing a list", 1, 1},
      {"unclosed object", "{\"a\":1", "EOF while parsing an object", 1, 6},
      {"object ends after key", "{\"a\"", "EOF while parsing an object", 1, 4},
      {"object ends after colon", "{\"a\":", "EOF while parsing a value", 1, 5},
      {"unclosed string", "\"abc", "EOF while parsing a string", 1, 4},
      {"string ends after backslash", "\"\\", "EOF while parsing a string", 1, 2},
      {"truncated unicode escape", "\"\\u12", "EOF while parsing a string", 1, 5},
      {"truncated after leading surrogate", "\"\\uD800", "EOF while parsing a string", 1, 7},
      {"array ends after comma", "[1,", "EOF while parsing a value", 1, 3},
      {"object ends after comma", "{\"a\":1,", "EOF while parsing a value", 1, 7},
      {"missing colon", "{\"a\" 1}", "expected `:`", 1, 6},
      {"missing comma in array", "[1 2]", "expected `,` or `]`", 1, 4},
      {"missing comma in object", "{\"a\":1 \"b\":2}", "expected `,` or `}`", 1, 8},
      {"misspelt true", "tru e", "expected ident", 1, 4},
      {"misspelt null", "nUll", "expected ident", 1, 2},
      {"truncated false", "fals", "EOF while parsing a value", 1, 4},
      {"bare word", "hello", "expected value", 1, 1},
      {"closing bracket first", "]", "expected value", 1, 1},
      {"leading comma", "[,1]", "expected value", 1, 2},
      {"plus sign", "+1", "expected value", 1, 1},
      {"leading point", ".5", "expected value", 1, 1},
      {"single quotes", "'a'", "expected value", 1, 1},
      {"NUL byte as value", "\0"s, "expected value", 1, 1},
      {"invalid escape", "\"\\x\"", "invalid escape", 1, 3},
      {"bad hex digit", "\"\\u12G4\"", "invalid escape", 1, 6},
      {"leading zero", "01", "invalid number", 1, 2},
      {"minus without digits", "-a", "invalid number", 1, 2},
      {"point without digits", "1.e5", "invalid number", 1, 3},
      {"exponent without digits", "1ex", "invalid number", 1, 3},
      {"point at end", "1.", "EOF while parsing a value", 1, 2},
      {"exponent at end", "1e+", "EOF while parsing a value", 1, 3},
      {"minus at end", "-", "EOF while parsing a value", 1, 1},
      {"beyond the double range", "1e400", "number out of range", 1, 5},
      {"negative beyond the double range", "[-1.5e309]", "number out of range", 1, 9},
      {"huge integer literal with exponent", "123456789012345678901234567890e300", "number out of range", 1, 34},
      {"invalid UTF-8 in a string", "\"a\xFF\"", "invalid unicode code point", 1, 4},
      {"overlong UTF-8", "\"\xC0\xAF\"", "invalid unicode code point", 1, 4},
      {"UTF-8 encoded surrogate", "\"\xED\xA0\x80\"", "invalid unicode code point", 1, 5},
      {"truncated UTF-8 sequence", "[\"\xE2\x82\"]", "invalid unicode code point", 1, 5},
      {"UTF-8 beyond U+10FFFF", "\"\xF4\x90\x80\x80\"", "invalid unicode code point", 1, 6},
      {"raw line feed in a string", "\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string", 2, 0},
      {"raw tab in a string", "[\"\t\"]", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
      {"NUL byte in a string", "\"a\0b\""s, "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
      {"number as key", "{1:2}", "key must be a string", 1, 2},
      {"number as second key", "{\"a\":1,2:3}", "key must be a string", 1, 8},
      {"lone trailing surrogate", "\"\\uDC00\"", "lone leading surrogate in hex escape", 1, 7},
      {"leading surrogate before a non-surrogate", "\"\\uD800\\u0041\"", "lone leading surrogate in hex escape", 1,
       13},
      {"leading surrogate before a plain character", "\"\\uD800x\"", "unexpected end of hex escape", 1, 8},
      {"leading surrogate before another escape", "\"\\uD800\\n\"", "unexpected end of hex escape", 1, 9},
      {"trailing comma in array", "[1,]", "trailing comma", 1, 4},
      {"trailing comma in object", "{\"a\":1,}", "trailing comma", 1, 8},
      {"trailing comma with spaces", "[1 , ]", "trailing comma", 1, 6},
      {"second value", "1 2", "trailing characters", 1, 3},
      {"second object", "{} {}", "trailing characters", 1, 4},
      {"extra closing brace", "{\"a\":1}}", "trailing characters", 1, 8},
      {"NUL byte after the value", "[]\0"s, "trailing characters", 1, 3},
      {"form feed is no whitespace", "1\f", "trailing characters", 1, 2},
      {"misspelt literal consumes the line feed", "{\n  \"a\": tru\n}", "expected ident", 3, 0},
  };
  for (const SyntaxRow& row : rows) {
    SCOPED_TRACE(row.name);
    auto v = parse(row.input);
    // An accepted row ends the test here, because error() below may be read only when the parse
    // failed; the written value shows what the reader made of the text.
    ASSERT_FALSE(v) << write(*v);
    EXPECT_EQ(v.error().message, row.message);
    ASSERT_TRUE(v.error().position);
    EXPECT_EQ(*v.error().position, (Position{row.line, row.column}));
    EXPECT_EQ(v.error().text(), std::string(row.message) + " at line " + std::to_string(row.line) + " column " +
                                    std::to_string(row.column));
  }
}

// Builds `depth` opening characters followed by as many closing ones: depth 2 with brackets gives
// `[[]]`.
std::string nested(int depth, char open, char close) {
  return std::string(static_cast<std::size_t>(depth), open) + std::string(static_cast<std::size_t>(depth), close);
}

// Pins the limit from both sides: 127 open levels are read and the 128th opening is refused. With
// only brackets on one line the level equals the column.
TEST(JsonSyntax, NestingStopsAtLevel128) {
  EXPECT_TRUE(parse(nested(127, '[', ']')));
  auto arrays = parse(nested(128, '[', ']'));
  ASSERT_FALSE(arrays);
  EXPECT_EQ(arrays.error().text(), "recursion limit exceeded at line 1 column 128");

  std::string objects;
  for (int i = 0; i < 127; ++i) objects += "{\"a\":";
  objects += "1" + std::string(127, '}');
  EXPECT_TRUE(parse(objects));
  // One array around the 127 objects makes 128 levels, so both kinds of container share one count.
  // The innermost brace stands at column 1 + 126 * 5 + 1 = 632 here, so only the message is
  // compared.
  std::string deeper = "[" + objects + "]";
  auto too_deep = parse(deeper);
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().message, "recursion limit exceeded");

  // Far deeper input fails the same way without exhausting the stack.
  auto very_deep = parse(std::string(1'000'000, '['));
  ASSERT_FALSE(very_deep);
  EXPECT_EQ(very_deep.error().text(), "recursion limit exceeded at line 1 column 128");
}

// Shows which kind the reader picks for a number. Non-negative integers up to 2^64 - 1 become U64,
// negative ones down to -2^63 become I64, and whatever has a fraction, an exponent or a larger
// size becomes F64.
TEST(JsonValue, NumberForms) {
  struct Row {
    const char* name;
    const char* input;
    Value::Kind kind;
    const char* written;
  };
  // 18446744073709551615 still fits U64; one more becomes a double and loses its last digits. `-0`
  // is a double because an integer zero has no sign. Too small a number turns into zero, while one
  // too large is an error, as `1e400` in the syntax rows shows.
  const Row rows[] = {
      {"small integer", "5", Value::Kind::U64, "5"},
      {"largest u64", "18446744073709551615", Value::Kind::U64, "18446744073709551615"},
      {"beyond u64", "18446744073709551616", Value::Kind::F64, "1.8446744073709552e+19"},
      {"negative integer", "-5", Value::Kind::I64, "-5"},
      {"smallest i64", "-9223372036854775808", Value::Kind::I64, "-9223372036854775808"},
      {"below i64", "-9223372036854775809", Value::Kind::F64, "-9.223372036854776e+18"},
      {"minus zero", "-0", Value::Kind::F64, "-0.0"},
      {"zero", "0", Value::Kind::U64, "0"},
      {"exponent makes a double", "1e2", Value::Kind::F64, "100.0"},
      {"fraction makes a double", "100.0", Value::Kind::F64, "100.0"},
      {"one tenth", "0.1", Value::Kind::F64, "0.1"},
      {"capital exponent", "2E-3", Value::Kind::F64, "0.002"},
      {"underflow becomes zero", "1e-400", Value::Kind::F64, "0.0"},
      {"negative underflow", "-1e-400", Value::Kind::F64, "-0.0"},
      {"zero with a huge exponent", "0e999999999999", Value::Kind::F64, "0.0"},
      {"smallest subnormal", "5e-324", Value::Kind::F64, "5e-324"},
      {"largest double", "1.7976931348623157e308", Value::Kind::F64, "1.7976931348623157e+308"},
      {"long integer literal", "123456789012345678901234567890", Value::Kind::F64, "1.2345678901234568e+29"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto v = parse(row.input);
    ASSERT_TRUE(v) << v.error().text();
    EXPECT_EQ(v->kind(), row.kind);
    EXPECT_EQ(write(*v), row.written);
  }
}

// Zero and magnitudes from 1e-5 up to just below 1e16 are written in plain decimals, with `.0`
// added to whole numbers; the rest take an exponent with its sign. The rows sit on both sides of
// each switch: 0.00001 stays plain and 0.000001 becomes `1e-6`; 9999999999999998.0 stays plain and
// 1e16 becomes `1e+16`.
TEST(JsonWriter, DoubleLayout) {
  struct Row {
    double value;
    const char* written;
  };
  const Row rows[] = {
      {12.5, "12.5"},
      {100.0, "100.0"},
      {0.00125, "0.00125"},
      {0.00001, "0.00001"},
      {0.000025, "0.000025"},
      {0.000001, "1e-6"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e+16"},
      {1.5e-7, "1.5e-7"},
      {1.2345678901234568e17, "1.2345678901234568e+17"},
      {123456.789, "123456.789"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-1.5, "-1.5"},
      {-1e-7, "-1e-7"},
      {1e300, "1e+300"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.written);
    EXPECT_EQ(format_double(row.value), row.written);
    // JSON has no infinity or NaN, so these are written as `null` and cannot be read back as a
    // number.
    if (std::isfinite(row.value)) {
      auto back = parse(row.written);
      ASSERT_TRUE(back) << back.error().text();
      // Compared exactly, not within a tolerance: the digits must give the same double. Zero and
      // minus zero compare equal here, so the sign of zero is covered by the text comparison
      // above.
      EXPECT_EQ(back->to_f64(), row.value);
    }
  }
}

TEST(JsonWriter, StringsEscapeOnlyWhatTheyMust) {
  struct Row {
    const char* name;
    std::string text;
    const char* written;
  };
  const Row rows[] = {
      {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
      {"short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {"other control characters", "\x01\x1f"s + '\0', R"("\u0001\u001f\u0000")"},
      {"slash, DEL and non-ASCII unchanged", "a/b\x7f é 😀 tiếng", "\"a/b\x7f é 😀 tiếng\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(write(Value(row.text)), row.written);
    auto back = parse(row.written);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, Value(row.text));
  }
}

TEST(JsonReader, EscapesDecodeToUtf8) {
  auto v = parse(R"(["\u00e9\u4e2d\ud83d\ude00", "\/\"\\\b\f\n\r\t", "\u0000"])");
  ASSERT_TRUE(v) << v.error().text();
  const Array& a = *v->as_array();
  EXPECT_EQ(*a[0].as_string(), "é中😀");
  EXPECT_EQ(*a[1].as_string(), "/\"\\\b\f\n\r\t");
  // Built from a count and a character, since a literal holding only a NUL would convert to an
  // empty string.
  EXPECT_EQ(*a[2].as_string(), std::string(1, '\0'));
}

// The later value replaces the earlier one without an error, so `b` is 3. Keys come out by their
// decoded bytes: `Z` is 0x5A, `a` 0x61, `b` 0x62, and `é` starts with 0xC3.
TEST(JsonReader, ObjectsKeepTheLastOfRepeatedKeysInByteOrder) {
  auto v = parse(R"({"b":1,"a":2,"b":3,"\u00e9":4,"Z":5})");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(write(*v), "{\"Z\":5,\"a\":2,\"b\":3,\"é\":4}");
}

TEST(JsonReader, WhitespaceAroundTheValue) {
  auto v = parse(" \t\r\n [ 1 ,\r\n 2 ] \n");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(write(*v), "[1,2]");
}

// The compact form has no whitespace between tokens. The pretty form indents by two spaces a
// level, puts each member on its own line, keeps empty containers as `[]` and `{}` and ends
// without a line feed.
TEST(JsonWriter, PrettyAndCompactLayouts) {
  auto v = parse(R"({"b":{},"a":[],"c":[1,{"d":null,"e":[true,false]}],"f":"x"})");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(write(*v), R"({"a":[],"b":{},"c":[1,{"d":null,"e":[true,false]}],"f":"x"})");
  EXPECT_EQ(write(*v, Style::Pretty),
            "{\n"
            "  \"a\": [],\n"
            "  \"b\": {},\n"
            "  \"c\": [\n"
            "    1,\n"
            "    {\n"
            "      \"d\": null,\n"
            "      \"e\": [\n"
            "        true,\n"
            "        false\n"
            "      ]\n"
            "    }\n"
            "  ],\n"
            "  \"f\": \"x\"\n"
            "}");
  EXPECT_EQ(write(Value(Array{}), Style::Pretty), "[]");
  EXPECT_EQ(write(Value(Object{}), Style::Pretty), "{}");
  EXPECT_EQ(write(Value("a b"), Style::Pretty), "\"a b\"");
}

// One byte to escape at every place of texts of every length around the widths the writer scans at a time, among
// plain ASCII and multi-byte characters, in values and in keys.
TEST(JsonWriter, EscapesFoundAtEveryPlace) {
  // An independent escaper that goes byte by byte, to check the writer against. It knows only the
  // four bytes this test inserts; another byte added to the list below needs a branch here.
  const auto reference = [](const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
      if (c == '"') out += "\\\"";
      else if (c == '\\') out += "\\\\";
      else if (c == 0x01) out += "\\u0001";
      else if (c == 0x1f) out += "\\u001f";
      else out += static_cast<char>(c);
    }
    return out + "\"";
  };
  for (const std::string filler : {"a", "\xc3\xa9"}) {
    for (std::size_t units = 0; units <= 40; ++units) {
      std::string plain;
      while (plain.size() < units) plain += filler;
      // Cuts the text back to whole characters. With the two-byte filler and 5 units the loop
      // stops at 6 bytes and this leaves 4, since 5 would split a character.
      plain.resize(units - units % filler.size());
      EXPECT_EQ(write(Value(plain)), reference(plain));
      // Steps by whole characters so that an insertion never lands inside a multi-byte one; the
      // last step, at the full size, appends.
      for (std::size_t at = 0; at <= plain.size(); at += filler.size()) {
        for (char c : {'"', '\\', '\x01', '\x1f'}) {
          std::string s = plain;
          s.insert(at, 1, c);
          SCOPED_TRACE(testing::Message() << "length " << s.size() << " at " << at << " byte " << int(c));
          EXPECT_EQ(write(Value(s)), reference(s));
          EXPECT_EQ(write(Value(Object{{s, Value()}})), "{" + reference(s) + ":null}");
        }
      }
    }
  }
}

// Keys that need escapes beside plain ones, escapes at either end of a string and in a row, and levels deeper
// than a few indents: each written in both layouts.
TEST(JsonWriter, EscapedKeysAndDeepLevelsKeepTheLayout) {
  Value deep = Value(Array{Value(1)});
  for (int i = 0; i < 20; ++i) deep = Value(Array{deep});
  const std::string deep_compact = std::string(20, '[') + "[1]" + std::string(20, ']');
  std::string deep_pretty;
  // The 21 opening brackets stand at indents 0, 2, up to 40, and the number one step deeper at 42.
  for (int i = 0; i <= 20; ++i) deep_pretty += std::string(static_cast<std::size_t>(2 * i), ' ') + "[\n";
  deep_pretty += std::string(42, ' ') + "1\n";
  for (int i = 20; i >= 0; --i) deep_pretty += std::string(static_cast<std::size_t>(2 * i), ' ') + (i ? "]\n" : "]");
  struct Case {
    Value value;
    std::string compact;
    std::string pretty;
  };
  const Case cases[] = {
      {Value(Object{{"a\"b", Value(1)}, {"plain", Value("x")}, {"t\tab\n", Value(Object{{"\\", Value()}})}}),
       R"({"a\"b":1,"plain":"x","t\tab\n":{"\\":null}})",
       "{\n  \"a\\\"b\": 1,\n  \"plain\": \"x\",\n  \"t\\tab\\n\": {\n    \"\\\\\": null\n  }\n}"},
      {Value(Array{Value("\"start"), Value("end\\"), Value("\x01\x1f\"\"mid"), Value("")}),
       R"(["\"start","end\\","\u0001\u001f\"\"mid",""])",
       "[\n  \"\\\"start\",\n  \"end\\\\\",\n  \"\\u0001\\u001f\\\"\\\"mid\",\n  \"\"\n]"},
      {Value(Object{{"", Value(Array{})}, {"k", Value(Object{})}}), R"({"":[],"k":{}})",
       "{\n  \"\": [],\n  \"k\": {}\n}"},
      {deep, deep_compact, deep_pretty},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(write(c.value), c.compact);
    EXPECT_EQ(write(c.value, Style::Pretty), c.pretty);
  }
}

// Writes, reads and writes again in each layout. The text holds the ends of both integer ranges, a
// negative zero, an empty key and nested empty containers.
TEST(JsonWriter, RoundTripsBothForms) {
  const char* text =
      R"({"k":[0,-1,18446744073709551615,-9223372036854775808,0.5,-0.0,1e+100,"s\u0001\"",null,true,[[]],{"":{}}]})";
  auto v = parse(text);
  ASSERT_TRUE(v) << v.error().text();
  for (Style style : {Style::Compact, Style::Pretty}) {
    std::string once = write(*v, style);
    auto back = parse(once);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, *v);
    EXPECT_EQ(write(*back, style), once);
  }
}

}  // namespace
}  // namespace engine::json

namespace engine::json {
namespace {

// Well-formed UTF-8 by the definition: decode each sequence and refuse overlong forms, surrogates, values above
// U+10FFFF and cut-off sequences.
bool reference_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the length: `0xxxxxxx` one byte, `110xxxxx` two, `1110xxxx` three,
    // `11110xxx` four. Length 0 marks a byte that cannot start a sequence, such as a stray
    // continuation byte or 0xF8 and above.
    std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    // Keeps the payload bits of the lead byte; each continuation byte then adds six. For `é`, 0xC3
    // 0xA9, that is 3 shifted left by 6 plus 0x29, which makes 0xE9.
    std::uint32_t cp = n == 1 ? c : n == 2 ? (c & 0x1Fu) : n == 3 ? (c & 0x0Fu) : (c & 0x07u);
    for (std::size_t k = 1; k < n; ++k) {
      unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3Fu);
    }
    // The smallest code point that needs `n` bytes, indexed by `n`. 0xC0 0x80 decodes to 0, below
    // the 0x80 for two bytes, and is refused as overlong.
    static constexpr std::uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

TEST(JsonReader, Utf8ValidationAgreesWithTheDefinition) {
  // Random strings built from pieces of well-formed and malformed sequences, at every alignment.
  const std::string pieces[] = {"a", "~", "é", "ệ", "中", "😀", "\xC3", "\xA9", "\xE1\xBB", "\xF0\x9F\x98",
                                "\xC0\x80", "\xC1\xBF", "\xE0\x9F\xBF", "\xE0\xA0\x80", "\xED\x9F\xBF", "\xED\xA0\x80",
                                "\xEF\xBF\xBF", "\xF0\x8F\xBF\xBF", "\xF0\x90\x80\x80", "\xF4\x8F\xBF\xBF",
                                "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xFF", "\x80\x80",
                                "\x7F", "0123456789abcdef"};
  // A fixed seed, and remainders instead of the library's distributions, give the same strings in
  // each run.
  std::mt19937 rng(7);
  int accepted = 0, rejected = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    // Joins 0 to 11 pieces. Two malformed pieces can form a valid character together, as 0xC3
    // followed by 0xA9 does, so the verdict has to come from the whole string.
    for (std::size_t n = rng() % 12; n > 0; --n) s += pieces[rng() % std::size(pieces)];
    std::string text = std::string(rng() % 17, ' ') + "\"" + s + "\"";
    auto v = parse(text);
    bool ok = reference_utf8(s);
    ASSERT_EQ(v.has_value(), ok) << testing::PrintToString(s);
    if (ok) {
      EXPECT_EQ(*v->as_string(), s);
      ++accepted;
    } else {
      // No piece holds a quote, a backslash or a byte below 0x20, so bad UTF-8 is the one fault
      // the text can have.
      EXPECT_EQ(v.error().message, "invalid unicode code point");
      ++rejected;
    }
  }
  // Guards the mix: if almost all strings fell on one side, the comparison above would prove
  // little.
  EXPECT_GT(accepted, 1000);
  EXPECT_GT(rejected, 1000);
}

}  // namespace
}  // namespace engine::json
