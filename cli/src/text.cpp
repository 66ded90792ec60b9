#include "learn/text.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <span>
#include <vector>

namespace learn {

bool is_valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 3;
      if (c == 0xE0) lo = 0xA0;  // overlong
      if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 4;
      if (c == 0xF0) lo = 0x90;  // overlong
      if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) < n) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (std::size_t k = 2; k < n; ++k)
      if ((p[k] & 0xC0) != 0x80) return false;
    p += n;
  }
  return true;
}

char32_t next_code_point(std::string_view text, std::size_t& i) {
  auto c = static_cast<unsigned char>(text[i]);
  std::size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < n && i + k < text.size(); ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  i += n;
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {

// Offset just past the last non-white-space character of `text`, 0 when there is none.
std::size_t content_end(std::string_view text) {
  std::size_t end = 0;
  for (std::size_t i = 0; i < text.size();)
    if (!is_white_space(next_code_point(text, i))) end = i;
  return end;
}

struct LowerMapping {
  char32_t from;
  char32_t lower[3];
  std::uint8_t length;
};

struct CodeRange {
  char32_t first;
  char32_t last;
};

// kLowerMappings, kCased, kCaseIgnorable: generated from ICU when the program is built.
#include "lower_table.inc"

constexpr char32_t kCapitalSigma = 0x03A3;
constexpr char32_t kSmallSigma = 0x03C3;
constexpr char32_t kFinalSigma = 0x03C2;

const LowerMapping* find_mapping(char32_t c) {
  auto it = std::lower_bound(std::begin(kLowerMappings), std::end(kLowerMappings), c,
                             [](const LowerMapping& m, char32_t key) { return m.from < key; });
  return it != std::end(kLowerMappings) && it->from == c ? &*it : nullptr;
}

bool in_ranges(std::span<const CodeRange> ranges, char32_t c) {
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
  if (i == 0 || !cased(cps[i - 1])) return false;
  std::size_t j = at + 1;
  while (j < cps.size() && ignorable(cps[j])) ++j;
  return j == cps.size() || !cased(cps[j]);
}

void push_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string_view trim_end(std::string_view text) {
  // Fast path for the common case of ASCII text ending in a plain character.
  if (!text.empty()) {
    auto last = static_cast<unsigned char>(text.back());
    if (last < 0x80 && !is_white_space(last)) return text;
  }
  return text.substr(0, content_end(text));
}

std::string_view trim(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t at = i;
    if (!is_white_space(next_code_point(text, i))) {
      i = at;
      break;
    }
  }
  return trim_end(text.substr(i));
}

std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string_view first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0;
  for (std::size_t k = 0; k < n && i < text.size(); ++k) next_code_point(text, i);
  return text.substr(0, i);
}

std::size_t word_count(std::string_view text) {
  std::size_t words = 0;
  bool in_word = false;
  for (std::size_t i = 0; i < text.size();) {
    bool space = is_white_space(next_code_point(text, i));
    if (!space && !in_word) ++words;
    in_word = !space;
  }
  return words;
}

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if ((c < 0x20 && c != '\t') || c == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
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

  std::vector<char32_t> cps;
  for (std::size_t i = 0; i < text.size();) cps.push_back(next_code_point(text, i));
  out.clear();
  for (std::size_t i = 0; i < cps.size(); ++i) {
    char32_t c = cps[i];
    if (c == kCapitalSigma) {
      push_utf8(out, is_final_sigma(cps, i) ? kFinalSigma : kSmallSigma);
      continue;
    }
    const LowerMapping* m = find_mapping(c);
    if (!m) {
      push_utf8(out, c);
      continue;
    }
    for (std::uint8_t k = 0; k < m->length; ++k) push_utf8(out, m->lower[k]);
  }
  return out;
}

}  // namespace learn
