#pragma once
// UUID values as the generation records hold them, with their JSON codec.

#include <array>
#include <compare>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "engine/json_codec.hpp"

namespace app {

// A 128-bit UUID. Read from the hyphenated, plain 32-digit, braced or URN text in either case; written as
// 36-character lower-case hyphenated text.
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  static Uuid nil() { return {}; }
  // A new time-ordered (version 7) UUID.
  static Uuid new_v7();
  // The UUID of `text`, or the parser's reason ("invalid length: ...", "invalid character: ...").
  [[nodiscard]] static std::expected<Uuid, std::string> parse(std::string_view text);

  std::string str() const;
  bool is_nil() const { return *this == Uuid{}; }
  auto operator<=>(const Uuid&) const = default;
};

}  // namespace app

namespace engine::json {

// A UUID field: a string that parses as a UUID; failures read "UUID parsing failed: {reason}".
template <>
struct Codec<app::Uuid> {
  template <class S>
  static bool read(S& s, app::Uuid& out) {
    static constexpr detail::Expect exp{"", "a formatted UUID string"};
    std::string text;
    if (!s.read_string(text, exp)) return false;
    return parse(s.err(), text, out);
  }
  static void write(Writer& w, const app::Uuid& v) { w.string(v.str()); }
  static bool parse(detail::ErrorState& err, std::string_view text, app::Uuid& out);
};

}  // namespace engine::json
