#include "player/grading.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace player {

namespace json = engine::json;

namespace {

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// `text` lower-cased by the root locale, which keeps the language-neutral mapping (no Turkish dotless i); toLower
// applies the full mapping with its context rules, final sigma among them.
icu::UnicodeString lowered_text(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  return u;
}

// Byte length of the Unicode white-space character that starts at `s[i]`, or 0. The set is the White_Space
// property; matching whole UTF-8 sequences is safe because a lead byte never occurs inside another sequence.
std::size_t space_at(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const std::size_t left = s.size() - i;
  const unsigned char c = b(0);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (c == 0xC2 && left >= 2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (left < 3) return 0;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;                   // U+1680
  if (c == 0xE2 && b(1) == 0x80 &&
      ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) {
    return 3;                                                                 // U+2000..200A, 2028, 2029, 202F
  }
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;                   // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;                   // U+3000
  return 0;
}

// Byte length of the white-space character that ends right before `end`, or 0.
std::size_t space_before(std::string_view s, std::size_t end) {
  for (std::size_t len = 1; len <= 3 && len <= end; ++len) {
    if (space_at(s, end - len) == len) return len;
  }
  return 0;
}

bool ieq(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool within(double value, double expected, double tolerance) {
  // NaN on either side, or infinity minus infinity, compares false: wrong.
  const double diff = std::fabs(value - expected);
  if (diff <= tolerance) return true;
  // The learner and the author write decimals, which doubles only approximate: 2.6 against 2.5 within 0.1 differs
  // by 0.10000000000000009. Each of the three decimals and the subtraction is off by at most half an ulp, so a
  // difference within 2 epsilon of the largest magnitude above the tolerance is the edge itself, and belongs in.
  // A tolerance of 0 stays exact equality; infinities get no slack.
  if (!(tolerance > 0) || !std::isfinite(value) || !std::isfinite(expected) || !std::isfinite(tolerance)) {
    return false;
  }
  const double scale = std::max({std::fabs(value), std::fabs(expected), tolerance});
  return diff <= tolerance + 2 * std::numeric_limits<double>::epsilon() * scale;
}

Grade grade_numeric(double expected, std::optional<double> tolerance, const json::Value& answer) {
  if (!answer.is_number() && !answer.is_string()) return std::nullopt;
  auto v = answer_number(answer);
  if (!v) return std::nullopt;
  return within(*v, expected, tolerance.value_or(kDefaultTolerance));
}

Grade grade_math(const engine::MathInputBlock& b, const json::Value& answer) {
  const auto* text = answer.as_string();
  if (!text) return std::nullopt;
  if (b.grading.method == engine::GradingMethod::Numeric) {
    auto v = parse_number(*text);
    auto e = parse_number(b.expected);
    if (!v || !e) return std::nullopt;
    return within(*v, *e, b.grading.tolerance.value_or(kDefaultTolerance));
  }
  if (normalize_symbolic(*text) == normalize_symbolic(b.expected)) return true;
  return std::nullopt;
}

bool is_tone_mark(UChar c) { return c == 0x0300 || c == 0x0301 || c == 0x0303 || c == 0x0309 || c == 0x0323; }

// Vietnamese writes the tone of a word that ends in "oa", "oe" or "uy" on either vowel, as the keyboard is set:
// "hòa", "khỏe", "thủy" in the older style, "hoà", "khoẻ", "thuỷ" in the newer one. In a decomposed, lower-cased
// text this puts such a tone after the second vowel (the newer style). Only there is the place free: before a final
// consonant ("hoàng") both styles agree, the u of "qu" is no vowel, and a vowel with a mark of its own ("ọă") is
// another letter.
void tone_on_second_vowel(icu::UnicodeString& s) {
  for (int32_t i = 0; i + 2 < s.length(); ++i) {
    const UChar v = s[i], tone = s[i + 1], w = s[i + 2];
    const bool after_q = i > 0 && s[i - 1] == u'q';
    const bool pair = (v == u'o' && (w == u'a' || w == u'e')) || (v == u'u' && w == u'y' && !after_q);
    if (!pair || !is_tone_mark(tone)) continue;
    if (i + 3 < s.length()) {
      const UChar32 next = s.char32At(i + 3);
      if (u_isalpha(next) || (U_GET_GC_MASK(next) & U_GC_M_MASK) != 0) continue;
    }
    s.setCharAt(i + 1, w);
    s.setCharAt(i + 2, tone);
  }
}

// A blank's text as it is compared: trimmed, lower-cased and in composed form, a free tone in one place. A letter
// with its marks may reach the program precomposed or as a base letter followed by combining marks (some
// Vietnamese keyboards send the latter, pasted text may carry either); both spellings are the same word to the
// learner and must match, and so are the two styles of placing a tone.
std::string blank_form(std::string_view text) {
  std::string lowered = lower_unicode(trim_unicode(text));
  if (is_ascii(lowered)) return lowered;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return lowered;
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(lowered.data(), static_cast<int32_t>(lowered.size())));
  icu::UnicodeString decomposed = nfd->normalize(u, status);
  if (U_FAILURE(status)) return lowered;
  tone_on_second_vowel(decomposed);
  icu::UnicodeString composed = nfc->normalize(decomposed, status);
  if (U_FAILURE(status)) return lowered;
  std::string out;
  composed.toUTF8String(out);
  return out;
}

Grade grade_fill(const engine::FillInBlankBlock& b, const json::Value& answer) {
  const auto* arr = answer.as_array();
  if (!arr) return std::nullopt;
  if (arr->size() != b.answers.size()) return false;
  for (std::size_t i = 0; i < arr->size(); ++i) {
    const auto* s = (*arr)[i].as_string();
    if (!s) return false;
    if (blank_form(*s) != blank_form(b.answers[i])) return false;
  }
  return true;
}

Grade grade_order(const engine::DragOrderBlock& b, const json::Value& answer) {
  const auto* arr = answer.as_array();
  if (!arr) return std::nullopt;
  for (const auto& e : *arr) {
    if (!e.is_string()) return std::nullopt;
  }
  if (arr->size() != b.correct_order.size()) return false;
  for (std::size_t i = 0; i < arr->size(); ++i) {
    if (*(*arr)[i].as_string() != b.correct_order[i]) return false;
  }
  return true;
}

Grade grade_slider(const engine::SliderExploreBlock& b, const json::Value& answer) {
  if (!answer.is_number() && !answer.is_string()) return std::nullopt;
  auto v = answer_number(answer);
  if (!v) return std::nullopt;
  return b.target_range[0] <= *v && *v <= b.target_range[1];
}

Grade grade_pairs(const engine::MatchPairsBlock& b, const json::Value& answer) {
  const auto* arr = answer.as_array();
  if (!arr) return std::nullopt;
  if (arr->size() != b.pairs.size()) return false;
  std::vector<std::pair<std::string_view, std::string_view>> given, wanted;
  given.reserve(arr->size());
  wanted.reserve(b.pairs.size());
  for (const auto& e : *arr) {
    const json::Value* l = e.find("left");
    const json::Value* r = e.find("right");
    if (!l || !r || !l->is_string() || !r->is_string()) return std::nullopt;
    given.emplace_back(*l->as_string(), *r->as_string());
  }
  for (const auto& p : b.pairs) wanted.emplace_back(p.left, p.right);
  std::sort(given.begin(), given.end());
  std::sort(wanted.begin(), wanted.end());
  return given == wanted;
}

}  // namespace

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t n = space_at(text, begin);
    if (n == 0) break;
    begin += n;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t n = space_before(text, end);
    if (n == 0) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

std::string lower_unicode(std::string_view text) {
  std::string out;
  if (is_ascii(text)) {
    out.assign(text);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  lowered_text(text).toUTF8String(out);
  return out;
}

std::string lower_composed(std::string_view text) {
  if (is_ascii(text)) return lower_unicode(text);
  icu::UnicodeString u = lowered_text(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_SUCCESS(status) && !nfc->isNormalized(u, status) && U_SUCCESS(status)) {
    icu::UnicodeString composed = nfc->normalize(u, status);
    if (U_SUCCESS(status)) u = std::move(composed);
  }
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::string normalize_symbolic(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (std::size_t n = space_at(text, i)) {
      i += n;
      continue;
    }
    if (text.compare(i, 2, "\xC3\x97") == 0) {
      out += '*';
      i += 2;
    } else if (text.compare(i, 2, "\xC3\xB7") == 0) {
      out += '/';
      i += 2;
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::optional<double> parse_number(std::string_view text) {
  std::string_view s = trim_unicode(text);
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (ieq(s, "inf") || ieq(s, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (ieq(s, "nan")) return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();

  // Check the whole grammar first: std::from_chars alone would accept a prefix ("1.5abc"), "nan(...)" and
  // hexadecimal-looking input in other formats.
  std::size_t i = 0;
  std::size_t int_digits = 0, frac_digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++int_digits;
  const std::size_t point = i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++frac_digits;
  }
  if (int_digits + frac_digits == 0) return std::nullopt;
  long long exp10 = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exp_negative = s[i++] == '-';
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) {
      if (exp10 < 1'000'000'000) exp10 = exp10 * 10 + (s[i] - '0');
      ++i, ++exp_digits;
    }
    if (exp_digits == 0) return std::nullopt;
    if (exp_negative) exp10 = -exp10;
  }
  if (i != s.size()) return std::nullopt;

  double value = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value, std::chars_format::general);
  if (ec == std::errc::result_out_of_range) {
    // from_chars leaves `value` untouched here; decide between overflow and underflow by the decimal position of
    // the first non-zero digit.
    long long lead = 0;
    bool found = false;
    for (std::size_t k = 0; k < point; ++k) {
      if (s[k] != '0') {
        lead = static_cast<long long>(point - k);
        found = true;
        break;
      }
    }
    if (!found) {
      for (std::size_t k = point + 1; k < point + 1 + frac_digits; ++k) {
        if (s[k] != '0') {
          lead = -static_cast<long long>(k - point - 1);
          found = true;
          break;
        }
      }
    }
    value = (found && lead + exp10 > 0) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc() || ptr != s.data() + s.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<double> answer_number(const json::Value& answer) {
  if (answer.is_number()) return answer.to_f64();
  if (const auto* s = answer.as_string()) return parse_number(*s);
  return std::nullopt;
}

Grade grade_answer(const engine::Block& block, const json::Value& answer) {
  using K = engine::BlockKind;
  switch (block.kind()) {
    case K::MultipleChoice: {
      const auto* s = answer.as_string();
      if (!s) return std::nullopt;
      return *s == std::get<engine::MultipleChoiceBlock>(block).correct_id;
    }
    case K::NumericInput: {
      const auto& b = std::get<engine::NumericInputBlock>(block);
      return grade_numeric(b.expected, b.tolerance, answer);
    }
    case K::MathInput: return grade_math(std::get<engine::MathInputBlock>(block), answer);
    case K::FillInBlank: return grade_fill(std::get<engine::FillInBlankBlock>(block), answer);
    case K::DragOrder: return grade_order(std::get<engine::DragOrderBlock>(block), answer);
    case K::SliderExplore: return grade_slider(std::get<engine::SliderExploreBlock>(block), answer);
    case K::MatchPairs: return grade_pairs(std::get<engine::MatchPairsBlock>(block), answer);
    case K::Text:
    case K::MathDisplay:
    case K::Flashcard:
    case K::RevealLadder: return std::nullopt;
  }
  return std::nullopt;
}

json::Value encode_answer_list(std::span<const std::string> texts) {
  json::Array out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.emplace_back(t);
  return out;
}

json::Value encode_answer_list(std::span<const std::pair<std::string, std::string>> pairs) {
  json::Array out;
  out.reserve(pairs.size());
  for (const auto& [l, r] : pairs) out.emplace_back(json::Array{json::Value(l), json::Value(r)});
  return out;
}

json::Value encode_answer_list(const std::map<std::string, std::string>& links) {
  json::Array out;
  out.reserve(links.size());
  for (const auto& [l, r] : links) out.emplace_back(json::Object{{"left", json::Value(l)}, {"right", json::Value(r)}});
  return out;
}

}  // namespace player
