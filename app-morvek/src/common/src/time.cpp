// RFC 3339 reading and writing over std::chrono civil dates.
#include "app/common/time.hpp"

#include <fmt/format.h>

namespace app {

namespace {

// Reads exactly count decimal digits starting at position at; a sign or space fails. Text that is
// too short returns false, and out is written only on success.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

}  // namespace

std::optional<UtcTime> parse_rfc3339(std::string_view t) {
  using namespace std::chrono;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The length test comes before the first direct index, so the separators up to t[16] can be read
  // without further checks.
  if (!digits(t, 0, 4, year) || t.size() < 19 || t[4] != '-' || !digits(t, 5, 2, month) || t[7] != '-' ||
      !digits(t, 8, 2, day))
    return std::nullopt;
  if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return std::nullopt;
  if (!digits(t, 11, 2, hour) || t[13] != ':' || !digits(t, 14, 2, minute) || t[16] != ':' ||
      !digits(t, 17, 2, second))
    return std::nullopt;
  std::size_t i = 19;
  std::int64_t nanos = 0;
  if (i < t.size() && t[i] == '.') {
    ++i;
    std::size_t start = i;
    // The first fraction digit is worth 100,000,000 ns and each next one a tenth of that: .25
    // gives 200,000,000 + 50,000,000. After nine digits scale is 0, so further digits are accepted
    // but add nothing.
    std::int64_t scale = 100'000'000;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
      nanos += (t[i] - '0') * scale;
      scale /= 10;
      ++i;
    }
    if (i == start) return std::nullopt;
  }
  int offset_minutes = 0;
  if (i < t.size() && (t[i] == 'Z' || t[i] == 'z')) {
    ++i;
  } else if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    int oh = 0, om = 0;
    // digits checks its own bounds, but the colon is indexed directly and needs the separate
    // length test.
    if (!digits(t, i + 1, 2, oh) || i + 3 >= t.size() || t[i + 3] != ':' || !digits(t, i + 4, 2, om) || oh > 23 ||
        om > 59)
      return std::nullopt;
    offset_minutes = (oh * 60 + om) * (t[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return std::nullopt;
  }
  // Text after the zone makes the whole input invalid.
  if (i != t.size()) return std::nullopt;

  year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                      std::chrono::day(static_cast<unsigned>(day))};
  // date.ok() refuses days such as 30 February; a leap second written as 60 is refused too.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59) return std::nullopt;
  // sys_time<nanoseconds> spans the years 1677 to 2262; check in seconds before converting.
  sys_seconds secs = sys_days(date) + hours(hour) + minutes(minute) + seconds(second) - minutes(offset_minutes);
  // The division gives 9,223,372,036 whole seconds; one less leaves room for the fraction added
  // afterwards.
  constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max() / 1'000'000'000 - 1;
  if (secs.time_since_epoch().count() > kLimit || secs.time_since_epoch().count() < -kLimit) return std::nullopt;
  return UtcTime(duration_cast<nanoseconds>(secs.time_since_epoch()) + nanoseconds(nanos));
}

std::string format_rfc3339(UtcTime time, UtcSuffix suffix) {
  using namespace std::chrono;
  // floor rounds towards the past, so the clock part is not negative before 1970: one nanosecond
  // before the epoch is 1969-12-31 at 23:59:59.999999999.
  auto day_start = floor<days>(time);
  year_month_day date(day_start);
  hh_mm_ss<nanoseconds> clock(time - day_start);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", static_cast<int>(date.year()),
                                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                                clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  auto nanos = clock.subseconds().count();
  if (nanos != 0) {
    // Takes the shortest of three, six or nine digits that loses nothing: 250,000,000 ns prints
    // .250, 2,000 ns prints .000002 and 1,500 ns prints .000001500.
    if (nanos % 1'000'000 == 0) out += fmt::format(".{:03}", nanos / 1'000'000);
    else if (nanos % 1'000 == 0) out += fmt::format(".{:06}", nanos / 1'000);
    else out += fmt::format(".{:09}", nanos);
  }
  out += suffix == UtcSuffix::Z ? "Z" : "+00:00";
  return out;
}

UtcTime now_utc() { return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now()); }

std::uint64_t now_ms() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
  // A clock before 1970 gives 0 instead of wrapping to a huge unsigned number.
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

}  // namespace app
