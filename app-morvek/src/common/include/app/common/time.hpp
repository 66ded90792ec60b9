#pragma once
// RFC 3339 times as the records write them, and the milliseconds clock of learner state.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/json_codec.hpp"

namespace app {

using UtcTime = std::chrono::sys_time<std::chrono::nanoseconds>;

// How a written time ends: "Z" (lesson files) or "+00:00" (pack manifests).
enum class UtcSuffix : std::uint8_t { Z, Offset };

// Reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|±HH:MM)" ("T" may also be "t" or a space, "Z" may be "z"; up to nine
// fraction digits count, further ones are dropped) and converts it to UTC. Nothing else is accepted.
std::optional<UtcTime> parse_rfc3339(std::string_view text);

// Writes a time in UTC with seconds always and a fraction only when it is not zero, in 3, 6 or 9 digits (as few
// as represent it exactly): "2026-12-21T18:30:00Z", "2026-12-21T18:30:00.500Z", "...00.000001+00:00".
std::string format_rfc3339(UtcTime time, UtcSuffix suffix = UtcSuffix::Z);

// The current time.
UtcTime now_utc();

// Milliseconds since the Unix epoch; 0 when the clock reads before the epoch.
std::uint64_t now_ms();

// A time that JSON records hold as RFC 3339 text, written with `Suffix`.
template <UtcSuffix Suffix>
struct Rfc3339 {
  UtcTime time{};
  auto operator<=>(const Rfc3339&) const = default;
};
using Timestamp = Rfc3339<UtcSuffix::Z>;
using OffsetTimestamp = Rfc3339<UtcSuffix::Offset>;

}  // namespace app

namespace engine::json {

// Read from any RFC 3339 text; anything else fails with
// "invalid value: string \"...\", expected an RFC 3339 date and time".
template <app::UtcSuffix Suffix>
struct Codec<app::Rfc3339<Suffix>> {
  template <class S>
  static bool read(S& s, app::Rfc3339<Suffix>& out) {
    std::string text;
    if (!s.read_string(text)) return false;
    auto parsed = app::parse_rfc3339(text);
    if (!parsed) {
      s.err().set(detail::msg_invalid_value(detail::Unexpected::str(text),
                                            detail::Expect{"", "an RFC 3339 date and time"}));
      return false;
    }
    out.time = *parsed;
    return true;
  }
  static void write(Writer& w, const app::Rfc3339<Suffix>& v) { w.string(app::format_rfc3339(v.time, Suffix)); }
};

}  // namespace engine::json
