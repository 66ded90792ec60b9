#pragma once
// UUIDs: read in the hyphenated, 32-digit, braced or URN form in either case, written as 36-character
// lower-case hyphenated text.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/json_codec.hpp"

namespace app {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // A new time-ordered UUID (version 7): the Unix time in milliseconds, then random bits. UUIDs made by one
  // process sort in the order they were made, also within one millisecond.
  static Uuid new_v7();
  // A new random UUID (version 4).
  static Uuid new_v4();
  // Reads "67e55044-10b1-426f-9247-bb680e5fe0c8", "67e5504410b1426f9247bb680e5fe0c8",
  // "{67e55044-...}" or "urn:uuid:67e55044-..." in either case; nothing else.
  static std::optional<Uuid> parse(std::string_view text);
  // Why `text` is no UUID, in the words of the reader's error ("invalid character: ...", "invalid length: ...",
  // "invalid group count: ...", "invalid group length in group N: ...").
  static std::string parse_error(std::string_view text);

  // The 36-character lower-case hyphenated text.
  std::string text() const;
  // The same characters, without a string to hold them.
  std::array<char, 36> chars() const;
  // The version digit (7 for new_v7, 4 for new_v4).
  int version() const { return bytes[6] >> 4; }

  auto operator<=>(const Uuid&) const = default;
};

}  // namespace app

namespace engine::json {

// A UUID as an object key, read and written as the value below is.
template <>
struct MapKey<app::Uuid> {
  static bool read(detail::ErrorState& err, std::string_view text, app::Uuid& out) {
    auto parsed = app::Uuid::parse(text);
    if (!parsed) {
      err.set("UUID parsing failed: " + app::Uuid::parse_error(text));
      return false;
    }
    out = *parsed;
    return true;
  }
  static std::string text(const app::Uuid& key) { return key.text(); }
};

// A UUID in JSON: a string in one of the forms Uuid::parse reads. Another JSON type fails with the type error
// expecting "a formatted UUID string"; a string that is no UUID with "UUID parsing failed: <reason>".
template <>
struct Codec<app::Uuid> {
  template <class S>
  static bool read(S& s, app::Uuid& out) {
    static constexpr detail::Expect kExpect{"", "a formatted UUID string"};
    if constexpr (std::is_same_v<S, detail::TextReader>) {
      // The text is only parsed: read from JSON text it is looked at where it lies (a library holds tens of
      // thousands). The written form, 36 characters in quotes, is parsed before the string is scanned: when it
      // parses, its characters are digits and hyphens, so the string holds nothing else; any other text takes the
      // string reader.
      std::string_view text;
      if (s.template peek_quoted<36>(text)) {
        if (auto parsed = app::Uuid::parse(text)) {
          s.take_quoted(text);
          out = *parsed;
          return true;
        }
      }
      if (!s.read_text(text, kExpect)) return false;
      return MapKey<app::Uuid>::read(s.err(), text, out);
    } else {
      // One buffer per thread serves the other sources.
      thread_local std::string text;
      if (!s.read_string(text, kExpect)) return false;
      return MapKey<app::Uuid>::read(s.err(), text, out);
    }
  }
  static void write(Writer& w, const app::Uuid& v) {
    const auto c = v.chars();
    w.plain_string(std::string_view(c.data(), c.size()));  // hexadecimal digits and hyphens
  }
};

}  // namespace engine::json
