/*
 * Pins down how an answer in JSON form is judged against each kind of block, and the helpers that
 * parse, trim, lower, normalize and encode text for it. A grade has three outcomes: right, wrong,
 * or none when the answer has a form that the block cannot judge. Most tests build a block, list
 * named answers with the expected grade and pass both to one runner. The boundary between wrong
 * and none differs from block to block, so the rows on malformed answers matter as much as those
 * on correct ones.
 */
#include "player/grading.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace player {
namespace {

namespace json = engine::json;
using engine::Block;

// Grade behaves as an optional bool. An empty one means that no verdict was possible, which must
// not be mixed up with false.
constexpr Grade kRight = true;
constexpr Grade kWrong = false;
constexpr Grade kNone = std::nullopt;

struct Row {
  const char* name;
  json::Value answer;
  Grade expected;
};

// Grades each answer against the same block. The trace adds the row's name to a failure, since all
// rows share one expectation.
void run(const Block& block, const std::vector<Row>& rows) {
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(grade_answer(block, r.answer), r.expected);
  }
}

json::Value arr(std::initializer_list<json::Value> v) { return json::Array(v); }
// Builds the object form of a link, the one that a match-pairs answer needs to be graded.
json::Value pair_obj(const char* l, const char* r) { return json::Object{{"left", l}, {"right", r}}; }

TEST(ParseNumber, AcceptsTheDecimalGrammarOnly) {
  const double inf = std::numeric_limits<double>::infinity();
  struct NumRow {
    const char* text;
    std::optional<double> expected;
  };
  // Empty braces mean that the text must be refused. Values too large become infinity and values
  // too small become zero, so `1e400` parses while `1e` does not. A zero mantissa stays zero under
  // a huge exponent. The bytes around the 7 are U+00A0 and U+3000, and the literal is split there
  // because a hex escape would otherwise swallow the digit.
  const NumRow rows[] = {
      {"5", 5},          {"5.", 5},           {".5", 0.5},        {"+2.5", 2.5},      {"-2.5", -2.5},
      {"1e3", 1000},     {"1E+3", 1000},      {"25e-1", 2.5},     {" 3.14 ", 3.14},   {"\xC2\xA0" "7\xE3\x80\x80", 7},
      {"inf", inf},      {"-Infinity", -inf}, {"+INF", inf},      {"1e400", inf},     {"-1e400", -inf},
      {"1e-400", 0},     {"0.000e999999999999999", 0},
      {"", {}},          {".", {}},           {"+", {}},          {"1 000", {}},      {"3,14", {}},
      {"1/2", {}},       {"nan(1)", {}},      {"0x10", {}},       {"1.5abc", {}},     {"1e", {}},
      {"1e+", {}},       {"++1", {}},         {"+-1", {}},        {"infinit", {}},    {"1..2", {}},
      {"٣", {}},         {"1_000", {}},       {"e5", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    auto v = parse_number(r.text);
    // This must stop the test on a mismatch, because the comparison below reads both optionals.
    ASSERT_EQ(v.has_value(), r.expected.has_value());
    if (v) {
      EXPECT_EQ(*v, *r.expected);
    }
  }
  // NaN is unequal to itself, so these texts cannot go through the table's equality check.
  for (const char* t : {"nan", "NaN", "-nan", "+NAN"}) {
    SCOPED_TRACE(t);
    auto v = parse_number(t);
    ASSERT_TRUE(v);
    EXPECT_TRUE(std::isnan(*v));
  }
  // Minus zero compares equal to zero, so only the sign bit shows that the sign survives the
  // underflow.
  EXPECT_TRUE(std::signbit(*parse_number("-1e-400")));
}

TEST(TrimAndLower, UnicodeRules) {
  EXPECT_EQ(trim_unicode("\t\u2003 a b \u3000\u205F\u0085"), "a b");
  EXPECT_EQ(trim_unicode("\u200B x"), "\u200B x");  // a zero-width space is not white space
  // A text made up of white space alone trims to nothing.
  EXPECT_EQ(trim_unicode("\u2000\u200A\u2028\u2029\u202F\u1680"), "");
  EXPECT_EQ(lower_unicode("PARIS"), "paris");
  EXPECT_EQ(lower_unicode("ĐÀ NẴNG"), "đà nẵng");
  EXPECT_EQ(lower_unicode("ΟΔΟΣ"), "οδος");                 // final capital sigma becomes ς
  EXPECT_EQ(lower_unicode("İ"), "i\u0307");                  // full mapping, not the Turkish one
}

TEST(Grade, NeverGradableKinds) {
  const Block blocks[] = {engine::TextBlock{.id = "t", .content = "x"}, engine::MathDisplayBlock{.id = "m"},
                          engine::FlashcardBlock{.id = "f"}, engine::RevealLadderBlock{.id = "r"}};
  for (const auto& b : blocks) {
    SCOPED_TRACE(b.tag());
    // These kinds give no verdict for any of the three answer types, even when the string equals
    // the block's own content, as `x` does for the text block.
    run(b, {{"string", "x", kNone}, {"number", 1, kNone}, {"array", arr({"x"}), kNone}});
  }
}

TEST(Grade, MultipleChoice) {
  // The id is compared exactly, without trimming or case folding. Any other string is wrong, while
  // a value that is not a string gets no verdict.
  run(engine::MultipleChoiceBlock{.id = "q", .correct_id = "b"},
      {{"right id", "b", kRight},
       {"other id", "a", kWrong},
       {"leading space", " b", kWrong},
       {"other case", "B", kWrong},
       {"number", 1, kNone},
       {"null", nullptr, kNone}});
}

TEST(Grade, NumericInput) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Numbers and numeric strings are both accepted. Text that does not parse gives no verdict, but
  // `nan` does parse and is therefore wrong. The default tolerance applies here: 3.1400005 is off
  // by 0.0000005 and passes, 3.1401 is off by 0.0001 and fails.
  run(engine::NumericInputBlock{.id = "n", .expected = 3.14},
      {{"within default tolerance", 3.1400005, kRight},
       {"outside default tolerance", 3.1401, kWrong},
       {"padded string", " 3.14 ", kRight},
       {"decimal comma", "3,14", kNone},
       {"bool", true, kNone},
       {"null (non-finite input)", nullptr, kNone},
       {"NaN number", nan, kWrong},
       {"nan string", "nan", kWrong},
       {"infinity", inf, kWrong}});
  // With zero tolerance only the same double passes, whichever JSON number type carries it. The
  // last row holds the next double above 3.
  run(engine::NumericInputBlock{.id = "n", .expected = 3, .tolerance = 0},
      {{"integer exact", 3, kRight}, {"unsigned exact", std::uint64_t{3}, kRight}, {"off by ulp", 3.0000000000000004, kWrong}});
  // Both ends of the range belong to it. 0.5, 1 and 1.5 are exact in binary, so no rounding is
  // involved in these rows.
  run(engine::NumericInputBlock{.id = "n", .expected = 1, .tolerance = 0.5},
      {{"upper edge", 1.5, kRight}, {"lower edge", 0.5, kRight}, {"beyond", 1.5000001, kWrong}, {"negative int", -1, kWrong}});
  // No distance is below zero, so a negative tolerance rejects even the expected value itself.
  run(engine::NumericInputBlock{.id = "n", .expected = 1, .tolerance = -1}, {{"negative tolerance", 1, kWrong}});
  // The difference of two infinities is NaN, which lies within no tolerance.
  run(engine::NumericInputBlock{.id = "n", .expected = inf, .tolerance = 1}, {{"inf minus inf", inf, kWrong}});
}

// Answers at the very edge of a decimal tolerance, whose doubles differ by a hair more than the tolerance's double.
TEST(Grade, DecimalToleranceEdges) {
  const double inf = std::numeric_limits<double>::infinity();
  // In doubles 2.6 - 2.5 is about 0.10000000000000009, slightly more than 0.1, so a bare
  // comparison would reject an answer that is right in decimal. The slack that admits it must stay
  // far smaller than 0.0000001, the excess in the two rows that fail.
  run(engine::NumericInputBlock{.id = "n", .expected = 2.5, .tolerance = 0.1},
      {{"upper edge as text", "2.6", kRight},
       {"upper edge as number", 2.6, kRight},
       {"lower edge", "2.4", kRight},
       {"just beyond the upper edge", "2.6000001", kWrong},
       {"just beyond the lower edge", "2.3999999", kWrong}});
  run(engine::NumericInputBlock{.id = "n", .expected = -2.5, .tolerance = 0.1},
      {{"negative upper edge", "-2.6", kRight}, {"negative beyond", "-2.61", kWrong}});
  // An error of exactly 0.000001 still passes under the default tolerance and one of 0.0000011
  // does not.
  run(engine::NumericInputBlock{.id = "n", .expected = 3.14},
      {{"default tolerance, lower edge", "3.139999", kRight}, {"default tolerance, beyond", "3.1399989", kWrong}});
  // The answers differ by about 1e293. Slack that grows with the size of the numbers must still
  // not cover one part in ten million.
  run(engine::NumericInputBlock{.id = "n", .expected = 1e300, .tolerance = 0.1},
      {{"huge, far off", 1.0000001e300, kWrong}});
  // Slack scaled by an infinite answer would itself be infinite and accept it, so infinity has to
  // stay wrong here.
  run(engine::NumericInputBlock{.id = "n", .expected = 5, .tolerance = 0.1}, {{"infinity near nothing", inf, kWrong}});

  engine::MathInputBlock b{.id = "m", .expected = "0.3", .grading = {.method = engine::GradingMethod::Numeric}};
  // The same edge rule holds for math input: 0.4 - 0.3 also comes out slightly above 0.1 in
  // doubles.
  b.grading.tolerance = 0.1;
  run(b, {{"math upper edge", "0.4", kRight},
          {"math lower edge", "0.2", kRight},
          {"math beyond", "0.41", kWrong},
          {"math infinity", "inf", kWrong},
          {"math minus infinity", "-INF", kWrong}});
  // Zero tolerance gets no rounding slack, so even the neighbouring double of 0.3 is wrong.
  b.grading.tolerance = 0;
  run(b, {{"zero tolerance stays exact", "0.30000000000000004", kWrong}, {"zero tolerance, same", "0.3", kRight}});
}

TEST(Grade, MathInputSymbolic) {
  // Both sides are normalized and compared as text, here as `2*x`. A mismatch gives no verdict
  // instead of wrong, since `2x` may mean the same although its text differs.
  engine::MathInputBlock b{.id = "m", .expected = "2 \u00D7 x", .grading = {.method = engine::GradingMethod::Symbolic}};
  run(b, {{"asterisk", "2*x", kRight},
          {"spaces anywhere", " 2 *  x\u00A0", kRight},
          {"times sign", "2\u00D7x", kRight},
          {"juxtaposition", "2x", kNone},
          {"middle dot", "2\u00B7x", kNone},
          {"capital", "2*X", kNone},
          {"number", 2, kNone}});
  b.expected = "6 \u00F7 3";
  run(b, {{"division sign", "6/3", kRight}, {"minus sign is not hyphen", "6/3\u2212", kNone}});
}

TEST(Grade, MathInputNumeric) {
  // Numeric grading of math input takes strings only, so even the JSON number 0.5 gets no verdict.
  // A fraction is not evaluated and gets none either.
  engine::MathInputBlock b{.id = "m", .expected = "0.5", .grading = {.method = engine::GradingMethod::Numeric}};
  run(b, {{"leading point", ".5", kRight},
          {"fraction", "1/2", kNone},
          {"outside", "0.51", kWrong},
          {"nan", "NaN", kWrong},
          {"number value", 0.5, kNone}});
  b.grading.tolerance = 0.1;
  run(b, {{"own tolerance", "0.6", kRight}, {"beyond own tolerance", "0.61", kWrong}});
  b.grading.tolerance = -0.1;
  run(b, {{"negative tolerance", "0.5", kWrong}});
  // If the block's own expected text is not a number, no answer can be judged, however well formed
  // it is.
  b.expected = "half";
  run(b, {{"expected does not parse", "0.5", kNone}});
}

TEST(Grade, FillInBlank) {
  // Each blank is compared after trimming and lowering. Only an answer that is not an array gets
  // no verdict; a wrong count or a number among the elements counts as wrong.
  run(engine::FillInBlankBlock{.id = "f", .answers = {"Paris"}},
      {{"padded lower case", arr({" paris "}), kRight},
       {"other word", arr({"Lyon"}), kWrong},
       {"number element", arr({1}), kWrong},
       {"bare string", "Paris", kNone},
       {"two strings", arr({"Paris", "Paris"}), kWrong},
       {"empty array", arr({}), kWrong}});
  // Lowering turns the final capital sigma into ς, so an answer typed with σ at the end does not
  // match.
  run(engine::FillInBlankBlock{.id = "f", .answers = {"  Đà Nẵng", "ΟΔΟΣ"}},
      {{"unicode case and trim", arr({"đà nẵng\u3000", "οδος"}), kRight}, {"sigma stays distinct", arr({"đà nẵng", "οδοσ"}), kWrong}});
  // "Hà Nội" stored precomposed and typed as base letters with combining marks (and the reverse): the same word.
  run(engine::FillInBlankBlock{.id = "f", .answers = {"H\u00E0 N\u1ED9i"}},
      {{"combining marks", arr({"Ha\u0300 No\u0323\u0302i"}), kRight},
       {"combining marks, capitals", arr({"HA\u0300 NO\u0323\u0302I"}), kRight},
       {"marks in the other canonical order", arr({"ha\u0300 no\u0302\u0323i"}), kRight},
       {"another tone", arr({"Ha\u0300 No\u0302\u0309i"}), kWrong},
       {"mark missing", arr({"Ha\u0300 No\u0302i"}), kWrong}});
  // Both the stored answer and the typed one are brought to a common form, so it does not matter
  // which side is decomposed.
  run(engine::FillInBlankBlock{.id = "f", .answers = {"Ha\u0300 No\u0323\u0302i"}},
      {{"precomposed against a decomposed answer", arr({"H\u00C0 N\u1ED8I"}), kRight}});
  run(engine::FillInBlankBlock{.id = "f"}, {{"empty against empty", arr({}), kRight}});
}

// A word ending in "oa", "oe" or "uy" carries its tone on either vowel, as the keyboard is set: "hòa" in the
// older style, "hoà" in the newer one. Both spell the same word; elsewhere the tone's place is not free.
TEST(Grade, FillInBlankTakesEitherPlaceOfTheTone) {
  // The choice of style is made word by word: in `hoá học` only the first word has two spellings.
  // The tone itself must still agree, so neither `hòa` nor a bare `hoa` is accepted for `hoá`.
  run(engine::FillInBlankBlock{.id = "f", .answers = {"ho\u00E1 h\u1ECDc", "Thu\u1EF7 \u0111i\u1EC7n", "kho\u1EBB"}},
      {{"older style", arr({"h\u00F3a h\u1ECDc", "th\u1EE7y \u0111i\u1EC7n", "kh\u1ECFe"}), kRight},
       {"newer style, as stored", arr({"ho\u00E1 h\u1ECDc", "thu\u1EF7 \u0111i\u1EC7n", "kho\u1EBB"}), kRight},
       {"older style typed with combining marks, capitals",
        arr({"HO\u0301A HO\u0323C", "THU\u0309Y \u0110IE\u0323\u0302N", "KHO\u0309E"}), kRight},
       {"another tone", arr({"h\u00F2a h\u1ECDc", "th\u1EE7y \u0111i\u1EC7n", "kh\u1ECFe"}), kWrong},
       {"no tone", arr({"hoa h\u1ECDc", "thuy \u0111i\u1EC7n", "khoe"}), kWrong}});
  run(engine::FillInBlankBlock{.id = "f", .answers = {"h\u00F2a", "Th\u1EE5y S\u0129"}},
      {{"newer style against an older answer", arr({"ho\u00E0", "Thu\u1EF5 S\u0129"}), kRight}});
  // With a final consonant both styles write the tone on the second vowel, and "qu" is a consonant.
  run(engine::FillInBlankBlock{.id = "f", .answers = {"ho\u00E0ng", "qu\u00FD"}},
      {{"tone moved before a final consonant", arr({"h\u00F2ang", "qu\u00FD"}), kWrong},
       {"tone on the u of qu", arr({"ho\u00E0ng", "q\u00FAy"}), kWrong},
       {"as stored", arr({"ho\u00E0ng", "qu\u00FD"}), kRight}});
  // Vowels that carry a mark of their own are other letters: "ọa" is no "oạ" of another style.
  run(engine::FillInBlankBlock{.id = "f", .answers = {"ho\u1EB7c"}},
      {{"breve vowel", arr({"h\u1ECD\u0103c"}), kWrong}});
}

TEST(Grade, DragOrder) {
  // Elements are checked for type before the lengths are compared: `a` with a number gets no
  // verdict although it is also too short, while two proper strings are wrong.
  run(engine::DragOrderBlock{.id = "d", .correct_order = {"a", "b", "c"}},
      {{"same order", arr({"a", "b", "c"}), kRight},
       {"swapped", arr({"b", "a", "c"}), kWrong},
       {"too short", arr({"a", "b"}), kWrong},
       {"non-string element, other length", arr({"a", 1}), kNone},
       {"not an array", "a", kNone}});
}

TEST(Grade, Slider) {
  engine::SliderExploreBlock b{.id = "s"};
  // Both ends count as inside. Strings go through number parsing, so `3` is judged and `three` is
  // not.
  b.target_range = {2, 4};
  run(b, {{"low end", 2, kRight},
          {"high end", 4.0, kRight},
          {"above", 4.0001, kWrong},
          {"below", 1.9999, kWrong},
          {"string", "3", kRight},
          {"bad string", "three", kNone},
          {"nan", std::numeric_limits<double>::quiet_NaN(), kWrong},
          {"null", nullptr, kNone}});
}

TEST(Grade, MatchPairs) {
  // Links match in any order and unknown keys are ignored. Two copies of a right pair have the
  // right length but leave the other pair uncovered, so they are wrong. An element of another
  // shape, or a side that is not a string, withholds the verdict.
  run(engine::MatchPairsBlock{.id = "p", .pairs = {{"a", "1"}, {"b", "2"}}},
      {{"any order", arr({pair_obj("b", "2"), pair_obj("a", "1")}), kRight},
       {"extra key", arr({json::Object{{"left", "a"}, {"right", "1"}, {"x", 0}}, pair_obj("b", "2")}), kRight},
       {"only one", arr({pair_obj("a", "1")}), kWrong},
       {"same pair twice", arr({pair_obj("a", "1"), pair_obj("a", "1")}), kWrong},
       {"crossed", arr({pair_obj("a", "2"), pair_obj("b", "1")}), kWrong},
       {"arrays in place of objects", arr({arr({"a", "1"}), arr({"b", "2"})}), kNone},
       {"number under right", arr({json::Object{{"left", "a"}, {"right", 1}}, pair_obj("b", "2")}), kNone},
       {"not an array", pair_obj("a", "1"), kNone}});
  run(engine::MatchPairsBlock{.id = "p"}, {{"empty against empty", arr({}), kRight}});
}

TEST(NormalizeSymbolic, DropsSpaceAndMapsOperators) {
  EXPECT_EQ(normalize_symbolic("a\u00A0+\u2003b"), "a+b");
  EXPECT_EQ(normalize_symbolic("6 \u00F7 3 \u00D7 x"), "6/3*x");
  // Letter case and the U+2212 minus sign pass through unchanged; only spaces, × and ÷ are
  // touched.
  EXPECT_EQ(normalize_symbolic("X \u2212 1"), "X\u22121");
}

TEST(EncodeAnswerList, ThreeForms) {
  std::vector<std::string> texts{"b", "a"};
  EXPECT_EQ(json::write(encode_answer_list(texts)), R"(["b","a"])");
  std::vector<std::pair<std::string, std::string>> pairs{{"x", "1"}, {"a", "2"}};
  // A vector of pairs keeps its order and becomes arrays of two, a form that the match-pairs
  // grading above gives no verdict for.
  EXPECT_EQ(json::write(encode_answer_list(pairs)), R"([["x","1"],["a","2"]])");
  std::map<std::string, std::string> links{{"x", "1"}, {"a", "2"}};
  // The map form yields the left and right objects, sorted by key, so `a` comes before `x`
  // although it was listed second.
  EXPECT_EQ(json::write(encode_answer_list(links)), R"([{"left":"a","right":"2"},{"left":"x","right":"1"}])");
  EXPECT_EQ(json::write(encode_answer_list(std::vector<std::string>{})), "[]");
}

}  // namespace
}  // namespace player
