/*
 * Checks parsing, writing, creation and JSON reading of UUIDs. Fixed tables cover the accepted
 * forms and the error messages; the later tests go through byte values and places systematically
 * and compare with a result worked out independently in the test. The last one compares two routes
 * through the JSON reader, which must agree in value, message and position.
 */
#include "app/common/uuid.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

namespace {

TEST(Uuid, ReadsTheStandardFormsInEitherCase) {
  const std::string canonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  struct Row {
    const char* name;
    std::string text;
    bool ok;
  };
  // Braces and the urn prefix are accepted only around the hyphenated form, which is why "braced
  // simple" is refused.
  const Row rows[] = {
      {"hyphenated", canonical, true},
      {"upper case", "67E55044-10B1-426F-9247-BB680E5FE0C8", true},
      {"simple", "67e5504410b1426f9247bb680e5fe0c8", true},
      {"braced", "{67e55044-10b1-426f-9247-bb680e5fe0c8}", true},
      {"urn", "urn:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8", true},
      {"urn upper prefix", "URN:UUID:67e55044-10b1-426f-9247-bb680e5fe0c8", true},
      {"hyphen misplaced", "67e5504-410b1-426f-9247-bb680e5fe0c8", false},
      {"non-hex digit", "67e55044-10b1-426f-9247-bb680e5fe0cg", false},
      {"too short", "67e55044-10b1-426f-9247-bb680e5fe0c", false},
      {"braced simple", "{67e5504410b1426f9247bb680e5fe0c8}", false},
      {"empty", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto u = app::Uuid::parse(row.text);
    ASSERT_EQ(u.has_value(), row.ok);
    if (u) {
      // Whatever form was read, the text written is the lower-case hyphenated one.
      EXPECT_EQ(u->text(), canonical);
    }
  }
}

TEST(Uuid, NewOnesCarryTheirVersionAndV7SortsInCreationOrder) {
  std::vector<std::string> texts;
  // So many in a tight loop will often share a millisecond, the resolution of a version 7
  // timestamp, so the order has to hold within one as well.
  for (int i = 0; i < 5000; ++i) {
    app::Uuid u = app::Uuid::new_v7();
    ASSERT_EQ(u.version(), 7);
    // The top two bits of byte 8 are the variant and must be 10.
    ASSERT_EQ(u.bytes[8] & 0xC0, 0x80);
    texts.push_back(u.text());
  }
  // Sorting the texts is the same as sorting the bytes: the hyphens stand at fixed places, and in
  // ASCII the digits come before the lower-case letters.
  EXPECT_TRUE(std::is_sorted(texts.begin(), texts.end()));
  // is_sorted also accepts equal neighbours, so the set is needed to show that no two are the
  // same.
  EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()).size(), texts.size());
  app::Uuid v4 = app::Uuid::new_v4();
  EXPECT_EQ(v4.version(), 4);
  EXPECT_EQ(v4.text().size(), 36u);
  EXPECT_NE(v4, app::Uuid::new_v4());
}

TEST(Uuid, JsonFormAndItsError) {
  auto u = engine::json::from_text<app::Uuid>("\"{67E55044-10B1-426F-9247-BB680E5FE0C8}\"");
  ASSERT_TRUE(u);
  EXPECT_EQ(engine::json::to_text(*u), "\"67e55044-10b1-426f-9247-bb680e5fe0c8\"");
  auto bad = engine::json::from_value<app::Uuid>(engine::json::Value("nope"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().text(), "UUID parsing failed: invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `n` at 1");
}

TEST(Uuid, ParseErrorReasons) {
  struct Row {
    const char* name;
    const char* text;
    const char* reason;
  };
  // Text without hyphens is measured against the simple form, hence length 32 for "abc".
  // Characters are counted from 1, so the "x" at index 7 is reported at 8, while groups are
  // counted from 0, so group 4 is the fifth.
  const Row rows[] = {
      {"short simple form", "abc", "invalid length: expected length 32 for simple format, found 3"},
      {"foreign character", "67e5504x-10b1-426f-9247-bb680e5fe0c8",
       "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `x` at 8"},
      {"three groups", "67e55044-10b1-426f9247bb680e5fe0c8", "invalid group count: expected 5, found 3"},
      {"short last group", "67e55044-10b1-426f-9247-bb680e5fe0", "invalid group length in group 4: expected 12, found 10"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_FALSE(app::Uuid::parse(row.text));
    EXPECT_EQ(app::Uuid::parse_error(row.text), row.reason);
  }
  auto wrong_type = engine::json::from_text<app::Uuid>("7");
  ASSERT_FALSE(wrong_type);
  // Reading from text adds the line and column, which the error from a value above lacks.
  EXPECT_EQ(wrong_type.error().text(), "invalid type: integer `7`, expected a formatted UUID string at line 1 column 1");
}

}  // namespace

// Every byte value in every place of the hyphenated form, lower-case, and back again.
TEST(Uuid, TextOfEveryByteValueInEveryPlace) {
  for (int first = 0; first < 256; ++first) {
    app::Uuid u;
    std::string expected;
    for (int i = 0; i < 16; ++i) {
      // The step of 17 gives the 16 bytes distinct values: first = 0 yields 00 11 22 up to ff. As
      // first runs through 256 values, each place sees each byte value once.
      u.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((first + i * 17) % 256);
      // Hyphens stand before bytes 4, 6, 8 and 10, which makes groups of 8, 4, 4, 4 and 12 digits.
      if (i == 4 || i == 6 || i == 8 || i == 10) expected += '-';
      // Two digits and the closing NUL.
      char digits[3];
      std::snprintf(digits, sizeof digits, "%02x", (first + i * 17) % 256);
      expected += digits;
    }
    EXPECT_EQ(u.text(), expected);
    EXPECT_EQ(app::Uuid::parse(expected), u);
  }
}

// Every byte value at every digit's place of the hyphenated form: read when it is a hexadecimal digit of either
// case, as that digit, and refused otherwise.
TEST(Uuid, EveryByteAtEveryDigitOfTheHyphenatedForm) {
  const std::string canonical = "67e55044-10b1-426f-9247-bb680e5fe0c8";
  // A separate reading of one hex digit to compare the parser with; -1 means that the byte is
  // none.
  const auto value = [](unsigned c) -> int {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
  };
  const auto original = *app::Uuid::parse(canonical);
  for (std::size_t at = 0; at < canonical.size(); ++at) {
    if (canonical[at] == '-') continue;
    // Turns a place in the text into a digit number by taking off the hyphens before it: place 9
    // is digit 8, the high half of byte 4, and place 35 is digit 31, the low half of byte 15.
    const std::size_t digit = at - (at > 8) - (at > 13) - (at > 18) - (at > 23);
    for (unsigned c = 0; c < 256; ++c) {
      std::string text = canonical;
      text[at] = static_cast<char>(c);
      SCOPED_TRACE(testing::Message() << "place " << at << " byte " << c);
      const auto u = app::Uuid::parse(text);
      ASSERT_EQ(u.has_value(), value(c) >= 0);
      if (!u) continue;
      app::Uuid expected = original;
      auto& byte = expected.bytes[digit / 2];
      // Even digits replace the high half of the byte and odd ones the low half. An "a" at place 0
      // turns 0x67 into 0xA7, at place 1 into 0x6A.
      byte = static_cast<std::uint8_t>(digit % 2 == 0 ? (byte & 0x0F) | value(c) << 4 : (byte & 0xF0) | value(c));
      EXPECT_EQ(*u, expected);
    }
  }
}

namespace {

// Read from JSON text, the written form is parsed before its string is scanned; every text reads as its
// generic value does (the same UUID or the same error), whatever byte stands at any place of it.
TEST(Uuid, JsonTextReadsAsItsValueWithAnyByteAnywhere) {
  const std::string canonical = "\"67e55044-10b1-426f-9247-bb680e5fe0c8\"";
  // Beside spaces and the other accepted forms, the list has a string whose first two digits are
  // written as JSON escapes, one that is a digit short, one without its closing quote, and a
  // number.
  std::vector<std::string> texts = {canonical, " " + canonical, "  " + canonical, canonical + " ",
                                    "\"67E55044-10B1-426F-9247-BB680E5FE0C8\"", "\"{67e55044-10b1-426f-9247-bb680e5fe0c8}\"",
                                    "\"67e5504410b1426f9247bb680e5fe0c8\"", "\"\\u0036\\u0037e55044-10b1-426f-9247-bb680e5fe0c8\"",
                                    "\"67e55044-10b1-426f-9247-bb680e5fe0c\"", "\"67e55044-10b1-426f-9247-bb680e5fe0c8", "17"};
  // The quotes are part of the text, so they are replaced too: 38 places with 10 characters each.
  for (std::size_t at = 0; at < canonical.size(); ++at)
    for (char c : {'"', '\\', '\n', '-', 'g', 'A', '0', '\x80', ' ', '}'}) {
      std::string text = canonical;
      text[at] = c;
      texts.push_back(text);
    }
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const auto typed = engine::json::from_text<app::Uuid>(text);
    // Two spaces before it keep the text from the quick route, and only move what follows on the first line.
    const auto plain = engine::json::from_text<app::Uuid>("  " + text);
    ASSERT_EQ(typed.has_value(), plain.has_value());
    if (typed) {
      EXPECT_EQ(*typed, *plain);
      // Parsed into a generic value only after success, since the text of a failed read may not be
      // JSON at all.
      EXPECT_EQ(*typed, *engine::json::from_value<app::Uuid>(*engine::json::parse(text)));
      continue;
    }
    EXPECT_EQ(typed.error().message, plain.error().message);
    ASSERT_EQ(typed.error().position.has_value(), plain.error().position.has_value());
    if (!typed.error().position) continue;
    engine::json::Position moved = *typed.error().position;
    if (moved.line == 1) moved.column += 2;
    EXPECT_EQ(*plain.error().position, moved);
  }
}

}  // namespace
