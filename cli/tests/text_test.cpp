// The text helpers, and lower-casing checked against ICU itself.
#include <gtest/gtest.h>
#include <unicode/casemap.h>

#include "engine/utf8.hpp"
#include "learn/text.hpp"

namespace learn {
namespace {

// Three bytes of room for each input byte leave space for characters that grow in lower case, such
// as Ⱥ, from two bytes to three; the extra 8 keep the buffer from being empty. If it were still
// too small, ICU would report a failure status and the check below would fail.
std::string icu_lower(std::string_view s) {
  std::string out(s.size() * 3 + 8, '\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t n = icu::CaseMap::utf8ToLower("", 0, s.data(), static_cast<int32_t>(s.size()), out.data(),
                                        static_cast<int32_t>(out.size()), nullptr, status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  // Cuts the buffer from its spare size to the byte count ICU returned, so the comparison sees no
  // trailing zeros.
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string utf8(char32_t c) {
  std::string s;
  engine::utf8::append(s, c);
  return s;
}

TEST(ToLower, EveryCodePointAsIcu) {
  int mismatches = 0;
  for (char32_t c = 0; c < 0x110000 && mismatches < 10; ++c) {
    // Surrogates are not characters and have no valid UTF-8 form.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string s = "x" + utf8(c) + "x";  // Σ between letters is not final, as in ICU
    if (to_lower(s) != icu_lower(s)) {
      ++mismatches;
      ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c);
    }
  }
}

// Sigma becomes ς only after a letter and not before one, looking past marks such as U+0301 and
// the soft hyphen: ΑΣ gives ας, ΑΣΑ gives ασα, 1Σ gives 1σ.
TEST(ToLower, FinalSigmaAndContexts) {
  for (std::string s : {
           "ΟΔΟΣ", "Σ", "ΣΑ", "ΑΣ", "ΑΣΑ", "ΑΣ ΒΣ", "ΑΣ.", "Α'Σ", "ΑΣ'", "ΑΣ'Α", "ΑΣ\u0301", "ΑΣ\u0301Α", "1Σ", "Σ1",
           "ΑΣΣ", "İSTANBUL", "ÀÉÎÕÜ", "ẞ", "Ⱥ", "ǅ", "ΌΣΟΣ ΚΑΙ ΤΌΣΟΣ", "Tiếng Việt", "ADVANCED", "",
           "\U00010400\U00010401", "A\u00adΣ", "ΑΣ\u00ad",
       }) {
    EXPECT_EQ(to_lower(s), icu_lower(s)) << s;
  }
}

TEST(Text, Helpers) {
  // Characters are counted, not bytes: ệ alone takes three bytes.
  EXPECT_EQ(first_chars("Việt Nam", 3), "Việ");
  EXPECT_EQ(first_chars("ab", 5), "ab");
  EXPECT_EQ(char_count("Việt\U0001F600"), 5u);
}

TEST(Text, OneLineEscapesEveryControlCharacter) {
  struct Row {
    const char* name;
    std::string text;
    std::string shown;
  };
  for (const Row& row : std::vector<Row>{
           {"line breaks", "a\nb\rc", "a\\nb\\rc"},
           {"escape and delete", "\x1b[2J\x7f", "\\u001b[2J\\u007f"},
           {"NUL", std::string("a\0b", 3), "a\\u0000b"},
           // C1 controls: terminals take U+009B for an escape sequence's start and U+0085 for a line break.
           {"C1 controls", "x\u009b2J\u0085y\u0080\u009f", "x\\u009b2J\\u0085y\\u0080\\u009f"},
           {"tab and printable text stay", "a\tb \u00a0\u00a1 Vi\u1ec7t \U0001F600", "a\tb \u00a0\u00a1 Vi\u1ec7t \U0001F600"},
       }) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(one_line(row.text), row.shown);
  }
}

}  // namespace
}  // namespace learn
