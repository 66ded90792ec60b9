/*
 * Pins the player's built-in Vietnamese interface texts and the filling of {name} marks in them.
 * One test compares fields of the default text set with literals written as Unicode escapes; the
 * other runs templates through fill_placeholders, starting with the default progress text, which
 * the first test's table leaves out.
 */
#include "player/texts.hpp"

#include <gtest/gtest.h>

namespace player {
namespace {

TEST(EngineTexts, DefaultsByteForByte) {
  const EngineTexts t = EngineTexts::defaults();
  // Rows point into t instead of copying its strings, so t must outlive the table. Marks such as
  // {min} and {level} are expected unfilled, since defaults() returns templates.
  const std::pair<const std::string*, const char*> rows[] = {
      {&t.check_answer, "Ki\u1EC3m tra \u0111\u00E1p \u00E1n"},
      {&t.check_again, "Ki\u1EC3m tra l\u1EA1i"},
      {&t.drag_hint, "K\u00E9o th\u1EBB (ho\u1EB7c \u2191\u2193) \u0111\u1EC3 s\u1EAFp th\u1EE9 t\u1EF1 \u00B7 r\u1ED3i b\u1EA5m Ki\u1EC3m tra."},
      {&t.drag_wrong, "Ch\u01B0a \u0111\u00FAng \u2014 k\u00E9o ho\u1EB7c \u2191\u2193 \u0111\u1EC3 s\u1EAFp l\u1EA1i, r\u1ED3i ki\u1EC3m tra."},
      {&t.slider_hint, "K\u00E9o thanh tr\u01B0\u1EE3t \u00B7 m\u1EE5c ti\u00EAu n\u1EB1m trong kho\u1EA3ng {min} \u2013 {max}"},
      {&t.numeric_placeholder, "Nh\u1EADp s\u1ED1\u2026"},
      {&t.math_placeholder, "Nh\u1EADp bi\u1EC3u th\u1EE9c\u2026"},
      {&t.rule_dismiss, "\u0110\u00E3 hi\u1EC3u \u2014 Th\u1EED l\u1EA1i \u2192"},
      {&t.wrong_line, "Ch\u01B0a \u0111\u00FAng \u2014 th\u1EED l\u1EA1i nh\u00E9."},
      {&t.correct_title, "Ch\u00EDnh x\u00E1c!"},
      {&t.reveal_locked_level, "B\u1EADc {level} \u00B7 ch\u01B0a t\u1EDBi"},
  };
  for (const auto& [field, expected] : rows) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(*field, expected);
  }
}

TEST(FillPlaceholders, Rules) {
  struct Row {
    const char* name;
    std::string tmpl;
    std::string expected;
  };
  const Row rows[] = {
      {"default progress", EngineTexts{}.reveal_progress,
       "\u0110\u00E3 m\u1EDF 2 / 5 b\u1EADc \u00B7 ch\u1EA1m \u0111\u1EC3 m\u1EDF b\u1EADc ti\u1EBFp."},
      {"one placeholder twice", "{revealed}+{revealed}", "2+2"},
      {"no placeholder", "fixed", "fixed"},
      {"unknown name stays", "{level} of {total}", "{level} of 5"},
      {"value is not rescanned", "{total}", "5"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The same two pairs go to each row, so a pair without a mark is ignored ("fixed") and a mark
    // without a pair stays: "{level} of {total}" gives "{level} of 5".
    EXPECT_EQ(fill_placeholders(r.tmpl, {{"revealed", "2"}, {"total", "5"}}), r.expected);
  }
  // Pairs apply in order: a value that looks like a later placeholder is replaced by that later pair.
  EXPECT_EQ(fill_placeholders("{a}", {{"a", "{b}"}, {"b", "x"}}), "x");
}

}  // namespace
}  // namespace player
