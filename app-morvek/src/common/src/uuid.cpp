/*
 * Parses UUID text, words the reason for a refusal, prints the lowercase hyphenated form and
 * generates version 4 and version 7 values. Parsing has a quick path for the plain hyphenated form
 * and a general loop for the bare, braced and urn forms. With SSE2 the quick path and the printing
 * work on sixteen characters at once; otherwise lookup tables do the same job. The generators fill
 * the value with random bytes and stamp version and variant last; version 7 also keeps a time and
 * a counter under a mutex, so its values rise within the process.
 */
#include <algorithm>
// UUID text forms and the version 7 and version 4 generators.
#include "app/common/uuid.hpp"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/common/io.hpp"

namespace app {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Only a is lowered, so b must be given in lower case.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The version goes into the high half of byte 6 and the variant into the top two bits of byte 8;
// the bits below are kept. It must run after the bytes are filled: for version 7, 0x0A in byte 6
// becomes 0x7A.
void set_version(Uuid& u, int version) {
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0F) | (version << 4));
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3F) | 0x80);  // RFC 9562 variant
}

}  // namespace

// The hexadecimal digit values, 0xFF for every other byte.
constexpr auto kHexValues = [] {
  std::array<std::uint8_t, 256> t{};
  t.fill(0xFF);
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
  return t;
}();

#if defined(__SSE2__)
namespace {

// Sixteen hexadecimal digits to their eight bytes; false when one of them is no digit. A byte from 0x80 on is
// negative to the signed comparisons, so it is below '0' and below 'a'.
bool hex_to_bytes(const char* digits, std::uint8_t* out) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits));
  const __m128i decimal = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
  // Setting this bit turns A-F into a-f, and no character other than those twelve letters lands in
  // the range tested next.
  const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i letter =
      _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
  if (_mm_movemask_epi8(_mm_or_si128(decimal, letter)) != 0xFFFF) return false;
  // At most one mask is set for each character, so the OR picks one value: '7' gives 55 - 48 = 7,
  // and 'B', lowered to 98, gives 98 - 87 = 11.
  const __m128i nibbles = _mm_or_si128(_mm_and_si128(decimal, _mm_sub_epi8(v, _mm_set1_epi8('0'))),
                                       _mm_and_si128(letter, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
  // Each 16-bit lane holds a byte's two digits, the first in its low half.
  const __m128i bytes = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(nibbles, _mm_set1_epi16(0x00FF)), 4),
                                     _mm_srli_epi16(nibbles, 8));
  // Each lane is at most 255, so the saturating pack changes no value, and only the low eight
  // bytes are written to out.
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(bytes, bytes));
  return true;
}

}  // namespace
#endif

std::optional<Uuid> Uuid::parse(std::string_view text) {
  // The form every writer of the program uses first: 36 characters, hyphens at 8, 13, 18 and 23.
  if (text.size() == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' && text[23] == '-') {
#if defined(__SSE2__)
    // The digits are gathered without hyphens, because hex_to_bytes needs sixteen in a row.
    char digits[32];
    std::memcpy(digits, text.data(), 8);
    std::memcpy(digits + 8, text.data() + 9, 4);
    std::memcpy(digits + 12, text.data() + 14, 4);
    std::memcpy(digits + 16, text.data() + 19, 4);
    std::memcpy(digits + 20, text.data() + 24, 12);
    Uuid u;
    // A bad digit can end the parse here, since the general loop would refuse the same text.
    if (!hex_to_bytes(digits, u.bytes.data()) || !hex_to_bytes(digits + 16, u.bytes.data() + 8)) return std::nullopt;
    return u;
#else
    static constexpr std::array<std::uint8_t, 16> kAt{0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
    Uuid u;
    unsigned bad = 0;
    for (std::size_t i = 0; i < 16; ++i) {
      const std::uint8_t hi = kHexValues[static_cast<unsigned char>(text[kAt[i]])];
      const std::uint8_t lo = kHexValues[static_cast<unsigned char>(text[kAt[i] + 1])];
      // A digit's value fits in the low four bits and the 0xFF of any other character does not, so
      // one test after the loop covers all 32 characters.
      bad |= hi | lo;
      u.bytes[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    if (bad & 0xF0) return std::nullopt;
    return u;
#endif
  }
  // 45 is the nine-character prefix plus 36, and 38 is 36 plus two braces, so 32 bare digits
  // inside either wrapping are refused.
  if (text.size() == 45 && iequals(text.substr(0, 9), "urn:uuid:")) text.remove_prefix(9);
  else if (text.size() == 38 && text.front() == '{' && text.back() == '}') text = text.substr(1, 36);
  bool hyphenated = text.size() == 36;
  if (!hyphenated && text.size() != 32) return std::nullopt;
  Uuid u;
  std::size_t digit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (hyphenated && (i == 8 || i == 13 || i == 18 || i == 23)) {
      if (text[i] != '-') return std::nullopt;
      continue;
    }
    int v = hex_value(text[i]);
    if (v < 0) return std::nullopt;
    // The first digit of a pair is the high half: '4' then 'f' give 0x40, then 0x4F. The OR needs
    // the bytes to start at zero.
    u.bytes[digit / 2] = static_cast<std::uint8_t>(u.bytes[digit / 2] | (digit % 2 == 0 ? v << 4 : v));
    ++digit;
  }
  return u;
}

// Meant for text that parse has refused: it does not check for a valid one and returns a message
// in every case. The order of the tests decides which fault is named: a bad character first, then
// the length without hyphens, the group count and the group lengths.
std::string Uuid::parse_error(std::string_view text) {
  std::string_view body = text;
  std::size_t offset = 0;
  if (body.size() >= 9 && iequals(body.substr(0, 9), "urn:uuid:")) {
    body.remove_prefix(9);
    offset = 9;
  } else if (!body.empty() && body.front() == '{') {
    body.remove_prefix(1);
    // Positions are counted from 1 in the text as given, so the offset restores what was cut off:
    // in "{zz" the first z is at 2.
    offset = 1;
    if (!body.empty() && body.back() == '}') body.remove_suffix(1);
  }
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (c != '-' && hex_value(c) < 0) {
      // The character as written, one whole UTF-8 sequence.
      std::size_t n = 1;
      while (i + n < body.size() && (static_cast<unsigned char>(body[i + n]) & 0xC0) == 0x80) ++n;
      return "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `" +
             std::string(body.substr(i, n)) + "` at " + std::to_string(offset + i + 1);
    }
  }
  // Only hex digits and hyphens are left at this point; empty text also ends here, with length 0.
  if (body.find('-') == std::string_view::npos)
    return "invalid length: expected length 32 for simple format, found " + std::to_string(body.size());
  static constexpr std::size_t kGroups[] = {8, 4, 4, 4, 12};
  std::size_t groups = 1 + static_cast<std::size_t>(std::count(body.begin(), body.end(), '-'));
  if (groups != 5) return "invalid group count: expected 5, found " + std::to_string(groups);
  std::size_t start = 0;
  for (std::size_t g = 0; g < 5; ++g) {
    // Four hyphens were counted above, so find succeeds for the first four groups. Groups are
    // numbered from 0 in the message.
    std::size_t end = g < 4 ? body.find('-', start) : body.size();
    if (end - start != kGroups[g])
      return "invalid group length in group " + std::to_string(g) + ": expected " + std::to_string(kGroups[g]) +
             ", found " + std::to_string(end - start);
    start = end + 1;
  }
  // Reached when the groups are right but the wrapping is not, such as an opening brace without
  // its closing one, which reports 37.
  return "invalid length: expected length 36 for hyphenated format, found " + std::to_string(text.size());
}

std::array<char, 36> Uuid::chars() const {
  // The two hex digits of every byte value, and where each byte's digits go in the hyphenated form.
  static constexpr auto kDigits = [] {
    constexpr char hex[] = "0123456789abcdef";
    std::array<char, 512> t{};
    for (std::size_t b = 0; b < 256; ++b) {
      t[2 * b] = hex[b >> 4];
      t[2 * b + 1] = hex[b & 0x0F];
    }
    return t;
  }();
  std::array<char, 36> out;
  out[8] = out[13] = out[18] = out[23] = '-';
#if defined(__SSE2__)
  // Both digits of all sixteen bytes at once: high and low halves interleaved, each made a character.
  (void)kDigits;
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data()));
  const __m128i low_half = _mm_set1_epi8(0x0F);
  // SSE2 has no shift for single bytes, so the 16-bit shift drags in bits of the neighbouring byte
  // and the mask removes them.
  const __m128i high = _mm_and_si128(_mm_srli_epi16(b, 4), low_half), low = _mm_and_si128(b, low_half);
  const auto text_of = [](__m128i n) {
    // Values above 9 get 39 more to skip from the digits to the letters: 11 becomes 11 + 48 + 39 =
    // 98, 'b'.
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(n, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
    return _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')), letters);
  };
  char digits[32];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digits), text_of(_mm_unpacklo_epi8(high, low)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(digits + 16), text_of(_mm_unpackhi_epi8(high, low)));
  std::memcpy(&out[0], digits, 8);
  std::memcpy(&out[9], digits + 8, 4);
  std::memcpy(&out[14], digits + 12, 4);
  std::memcpy(&out[19], digits + 16, 4);
  std::memcpy(&out[24], digits + 20, 12);
#else
  static constexpr std::array<std::uint8_t, 16> kAt{0, 2, 4, 6, 9, 11, 14, 16, 19, 21, 24, 26, 28, 30, 32, 34};
  for (std::size_t i = 0; i < 16; ++i) std::memcpy(&out[kAt[i]], &kDigits[2 * bytes[i]], 2);
#endif
  return out;
}

std::string Uuid::text() const {
  const auto c = chars();
  return std::string(c.data(), c.size());
}

Uuid Uuid::new_v4() {
  Uuid u;
  random_bytes(u.bytes.data(), u.bytes.size());
  set_version(u, 4);
  return u;
}

Uuid Uuid::new_v7() {
  // The 12 bits after the version hold a counter that starts at a random value below 2048 in each new
  // millisecond and counts up within it; when it runs out, the time field moves one millisecond ahead.
  static std::mutex mutex;
  static std::uint64_t last_ms = 0;
  static std::uint16_t counter = 0;

  Uuid u;
  // The random bytes are drawn before the lock is taken, which keeps the locked part short.
  random_bytes(u.bytes.data(), u.bytes.size());
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
                 .count();
  std::uint64_t ms = now > 0 ? static_cast<std::uint64_t>(now) : 0;
  {
    std::lock_guard lock(mutex);
    // A clock that stands still or is set back takes the other branch and keeps last_ms, so the
    // values do not go backwards.
    if (ms > last_ms) {
      last_ms = ms;
      // Starting below 2048 leaves at least 2048 further steps before the counter passes 0x0FFF.
      counter = static_cast<std::uint16_t>(((u.bytes[6] << 8) | u.bytes[7]) & 0x07FF);
    } else if (++counter > 0x0FFF) {
      ++last_ms;
      counter = 0;
    }
    ms = last_ms;
    // The counter fits in 12 bits, so its top part fills only the low half of byte 6, which
    // set_version keeps.
    u.bytes[6] = static_cast<std::uint8_t>(counter >> 8);
    u.bytes[7] = static_cast<std::uint8_t>(counter & 0xFF);
  }
  // The 48-bit time is stored highest byte first, with shifts from 40 down to 0, so comparing the
  // bytes in order compares the times.
  for (int i = 0; i < 6; ++i) u.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ms >> (40 - 8 * i));
  set_version(u, 7);
  return u;
}

}  // namespace app
