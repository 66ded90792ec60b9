/*
 * Measures, cuts, escapes and lower-cases UTF-8 text. Counting and cutting go by code point, so a
 * character of several bytes is never split. Lower-casing tries a plain ASCII pass first and turns
 * to the generated tables only when other characters occur. Both kinds of table are searched by
 * bisection and so must be sorted.
 */
#include "learn/text.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

#include "engine/utf8.hpp"

namespace learn {

namespace utf8 = engine::utf8;

namespace {

struct LowerMapping {
  char32_t from;
  // Only the first `length` entries are meaningful, as one character can become several.
  char32_t lower[3];
  std::uint8_t length;
};

// Both ends belong to the range.
struct CodeRange {
  char32_t first;
  char32_t last;
};

// kLowerMappings, kCased, kCaseIgnorable: generated from ICU when the program is built.
#include "lower_table.inc"

// Capital sigma has two small forms, chosen by its neighbours, so to_lower handles it before
// looking at the table.
constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;

const LowerMapping* find_mapping(char32_t c) {
  auto it = std::lower_bound(std::begin(kLowerMappings), std::end(kLowerMappings), c,
                             [](const LowerMapping& m, char32_t key) { return m.from < key; });
  return it != std::end(kLowerMappings) && it->from == c ? &*it : nullptr;
}

bool in_ranges(std::span<const CodeRange> ranges, char32_t c) {
  // This finds the first range that starts after c, so only the one before it can contain c. With
  // ranges 10-20 and 30-40, 25 leads back to 10-20 and fails on its end. The ranges must not
  // overlap.
  auto it = std::upper_bound(ranges.begin(), ranges.end(), c,
                             [](char32_t key, const CodeRange& r) { return key < r.first; });
  return it != ranges.begin() && c <= std::prev(it)->last;
}

// Unicode's Final_Sigma condition: a cased letter comes before (case-ignorable characters may stand between)
// and no cased letter comes after (the same way).
bool is_final_sigma(const std::vector<char32_t>& cps, std::size_t at) {
  auto cased = [](char32_t c) { return in_ranges(kCased, c); };
  auto ignorable = [](char32_t c) { return in_ranges(kCaseIgnorable, c); };
  std::size_t i = at;
  while (i > 0 && ignorable(cps[i - 1])) --i;
  // A sigma with no letter before it, such as one standing alone, is not final.
  if (i == 0 || !cased(cps[i - 1])) return false;
  std::size_t j = at + 1;
  while (j < cps.size() && ignorable(cps[j])) ++j;
  return j == cps.size() || !cased(cps[j]);
}

}  // namespace

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are skipped, so a three-byte letter counts once,
  // by its first byte.
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  // decode moves i past one whole character.
  for (std::size_t k = 0; k < n && i < text.size(); ++k) utf8::decode(text, i);
  return text.substr(0, i);
}

std::string one_line(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  auto escape = [](std::string& out, unsigned char code) {
    out += "\\u00";
    out += kHex[code >> 4];
    out += kHex[code & 0xF];
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
      escape(out, c);
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // A C1 control (U+0080 to U+009F, two bytes in UTF-8): terminals take U+009B for the start of an escape
      // sequence and U+0085 for a line break.
      escape(out, static_cast<unsigned char>(text[++i]));
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string to_lower(std::string_view text) {
  std::string out(text);
  bool ascii = true;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  }
  if (ascii) return out;

  // The ASCII pass has already changed `out`, so the work starts again from the untouched `text`.
  std::vector<char32_t> cps;
  for (std::size_t i = 0; i < text.size();) cps.push_back(utf8::decode(text, i));
  out.clear();
  for (std::size_t i = 0; i < cps.size(); ++i) {
    char32_t c = cps[i];
    if (c == kCapitalSigma) {
      utf8::append(out, is_final_sigma(cps, i) ? kFinalSigma : kSmallSigma);
      continue;
    }
    const LowerMapping* m = find_mapping(c);
    if (!m) {
      utf8::append(out, c);
      continue;
    }
    // One character may grow: U+0130 becomes "i" followed by U+0307.
    for (std::uint8_t k = 0; k < m->length; ++k) utf8::append(out, m->lower[k]);
  }
  return out;
}

}  // namespace learn
