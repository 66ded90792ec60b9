/*
 * Checks app::percent_encoded against a table: letters, digits and "-._~" stay, and other bytes
 * become "%" and two upper-case hex digits, so "á", two bytes in UTF-8, gives "%C3%A1".
 */
#include "app/common/percent_encoding.hpp"

#include <gtest/gtest.h>

namespace {

TEST(PercentEncoding, KeepsOnlyTheUnreservedCharacters) {
  struct Row {
    const char* name;
    std::string input;
    std::string expected;
  };
  // The row with controls states its length, because its last byte is a NUL.
  const Row rows[] = {
      {"empty", "", ""},
      {"unreserved kept", "AZaz09-._~", "AZaz09-._~"},
      {"delimiters of a path and a query", "a/b?c&d=e#f", "a%2Fb%3Fc%26d%3De%23f"},
      {"space and percent", "a b%", "a%20b%25"},
      {"every other printable ASCII", "!\"$'()*+,:;<>@[\\]^`{|}", "%21%22%24%27%28%29%2A%2B%2C%3A%3B%3C%3E%40%5B%5C%5D%5E%60%7B%7C%7D"},
      {"controls and NUL", std::string("\n\x7F\0", 3), "%0A%7F%00"},
      {"UTF-8, byte by byte, upper-case hex", "Toán", "To%C3%A1n"},
      {"bytes that are no UTF-8", "\xff\xfe", "%FF%FE"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(app::percent_encoded(row.input), row.expected);
  }
}

}  // namespace
