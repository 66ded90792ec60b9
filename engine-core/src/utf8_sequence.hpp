#pragma once
// The check of one UTF-8 sequence, shared by utf8::first_invalid and the JSON string scanner. It has its body
// here so that it inlines into the scanner's inner loop.

#include <cstddef>

namespace engine::utf8::detail {

// The length (2 to 4) of the well-formed sequence that starts at p (a byte >= 0x80), or 0 when it is ill-formed
// or cut off by `end`. The range of the second byte rules out overlong forms, surrogates and code points above
// U+10FFFF.
inline std::size_t sequence_length(const unsigned char* p, const unsigned char* end) {
  const unsigned char c = p[0];
  std::size_t n;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < n) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (std::size_t i = 2; i < n; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return n;
}

}  // namespace engine::utf8::detail
