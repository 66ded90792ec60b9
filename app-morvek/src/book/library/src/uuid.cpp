/*
 * Turns UUID text into sixteen bytes and back, and makes new time-ordered ids. Parsing peels off a
 * URN prefix or braces, then one digit reader fills the bytes, counting error positions from the
 * start of the untouched text. Letter case and layout are lost on the way in, so writing gives a
 * single form, lower-case with hyphens. The JSON codec at the end sends strings through the same
 * parser and passes its message on to the reader's error state.
 */
#include "app/book/uuid.hpp"

#include <openssl/rand.h>

#include <chrono>
#include <stdexcept>

namespace app {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string invalid_character(std::string_view text, std::size_t at) {
  return "invalid character: expected an optional prefix of `urn:uuid:` followed by [0-9a-fA-F-], found `" +
         std::string(1, text[at]) + "` at " + std::to_string(at + 1);
}

// Reads 32 hex digits from `digits`, with hyphens after digit groups 8-4-4-4 when `hyphenated`.
std::expected<Uuid, std::string> parse_digits(std::string_view whole, std::size_t offset, std::string_view digits,
                                              bool hyphenated) {
  Uuid u;
  std::size_t nibble = 0;
  static constexpr std::size_t kHyphens[] = {8, 13, 18, 23};
  // The length is not checked here: callers must pass 36 characters or 32 digits, since a 33rd
  // digit would land past the 16th byte.
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (hyphenated && (i == kHyphens[0] || i == kHyphens[1] || i == kHyphens[2] || i == kHyphens[3])) {
      if (digits[i] != '-') {
        return std::unexpected("invalid group length: expected `-` at " + std::to_string(offset + i + 1) +
                               ", found `" + std::string(1, digits[i]) + "`");
      }
      continue;
    }
    int v = hex_value(digits[i]);
    if (v < 0) return std::unexpected(invalid_character(whole, offset + i));
    // An even nibble fills the high half and an odd one the low half, so "a1" gives 0xa0, then
    // 0xa1. The OR needs bytes that start at zero.
    u.bytes[nibble / 2] = static_cast<std::uint8_t>(u.bytes[nibble / 2] | (nibble % 2 ? v : v << 4));
    ++nibble;
  }
  return u;
}

}  // namespace

std::expected<Uuid, std::string> Uuid::parse(std::string_view text) {
  std::string_view body = text;
  std::size_t offset = 0;
  if (body.size() >= 9 && (body.substr(0, 9) == "urn:uuid:" || body.substr(0, 9) == "URN:UUID:")) {
    body.remove_prefix(9);
    offset = 9;
  } else if (body.size() >= 2 && body.front() == '{' && body.back() == '}') {
    body = body.substr(1, body.size() - 2);
    offset = 1;
    if (body.size() != 36) {
      return std::unexpected("invalid length: expected length 36 for hyphenated format, found " +
                             std::to_string(body.size()));
    }
  }
  if (body.size() == 36) return parse_digits(text, offset, body, true);
  if (body.size() == 32 && offset == 0) return parse_digits(text, offset, body, false);
  // A bad character is reported ahead of a bad length: "nope" fails on its n at 1, while "abc"
  // gets the length message with 3.
  for (std::size_t i = 0; i < body.size(); ++i)
    if (body[i] != '-' && hex_value(body[i]) < 0) return std::unexpected(invalid_character(text, offset + i));
  return std::unexpected("invalid length: expected length 32 for simple format, found " +
                         std::to_string(body.size()));
}

Uuid Uuid::new_v7() {
  Uuid u;
  if (RAND_bytes(u.bytes.data(), static_cast<int>(u.bytes.size())) != 1) throw std::runtime_error("RAND_bytes failed");
  auto ms = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count());
  // Most significant byte first (shifts 40, 32, down to 0), so ids from different milliseconds
  // sort by time. This and the two masks below must follow the random fill, which would overwrite
  // them.
  for (int i = 0; i < 6; ++i) u.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(ms >> (40 - 8 * i));
  u.bytes[6] = static_cast<std::uint8_t>(0x70 | (u.bytes[6] & 0x0F));
  u.bytes[8] = static_cast<std::uint8_t>(0x80 | (u.bytes[8] & 0x3F));
  return u;
}

std::string Uuid::str() const {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0x0F];
  }
  return out;
}

}  // namespace app

namespace engine::json {

bool Codec<app::Uuid>::parse(detail::ErrorState& err, std::string_view text, app::Uuid& out) {
  auto u = app::Uuid::parse(text);
  if (!u) {
    err.set("UUID parsing failed: " + u.error());
    return false;
  }
  out = *u;
  return true;
}

}  // namespace engine::json
