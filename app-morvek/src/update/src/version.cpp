// Comparing the feed's version with the running one: semantic versions where both texts are, parts otherwise.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "app/update/update_check.hpp"
#include "engine/utf8.hpp"
#include "player/grading.hpp"

namespace app {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// An empty text counts as no number. Without that check to_u64 would read it as 0, so "1..2" could
// pass for "1.0.2".
bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!is_digit(c)) return false;
  return true;
}

// Expects digits only, which the callers establish with all_digits. Nothing comes back for a value
// above 64 bits, so an overflow can't wrap round to a small number.
std::optional<std::uint64_t> to_u64(std::string_view digits) {
  std::uint64_t n = 0;
  for (char c : digits) {
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before the multiplication, because n * 10 + d must not exceed 18446744073709551615.
    // With n = 1844674407370955161 a next digit of 5 still fits, as (max - 5) / 10 equals n; with
    // a 6 the quotient is one lower and the text is refused.
    if (n > (UINT64_MAX - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

// Digit strings of any length by value: fewer significant digits is smaller, then the digits themselves; equal
// values with more leading zeros (only possible in build metadata) sort after.
std::strong_ordering compare_digits(std::string_view a, std::string_view b) {
  auto significant = [](std::string_view s) {
    // Stops before the last digit, so "000" becomes "0" and not an empty text.
    std::size_t z = 0;
    while (z + 1 < s.size() && s[z] == '0') ++z;
    return s.substr(z);
  };
  const std::string_view sa = significant(a), sb = significant(b);
  if (auto c = sa.size() <=> sb.size(); c != 0) return c;
  if (auto c = sa.compare(sb) <=> 0; c != 0) return c;
  return a.size() <=> b.size();
}

// One dot-separated identifier list of a pre-release or of build metadata.
std::strong_ordering compare_identifiers(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const bool na = all_digits(a[i]), nb = all_digits(b[i]);
    if (na && nb) {
      if (auto c = compare_digits(a[i], b[i]); c != 0) return c;
    } else if (na != nb) {
      // A numeric identifier ranks below an alphanumeric one: in 1.0.0-alpha.1 against
      // 1.0.0-alpha.beta the second pair decides, and the first version is less.
      return na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a[i].compare(b[i]) <=> 0; c != 0) {
      return c;
    }
  }
  // All shared positions are equal, so the longer list is greater: alpha is below alpha.1.
  return a.size() <=> b.size();
}

// The identifiers are views into the text given to parse_semver, so a SemVer must not outlive that
// text.
struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string_view> pre;    // empty: a release
  std::vector<std::string_view> build;  // empty: no build metadata

  std::strong_ordering operator<=>(const SemVer& o) const {
    if (auto c = std::tie(major, minor, patch) <=> std::tie(o.major, o.minor, o.patch); c != 0) return c;
    // Decided before the lists are compared, since compare_identifiers would put the empty list of
    // a release below 1.0.0-rc.1 instead of above it.
    if (pre.empty() != o.pre.empty()) return pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    if (auto c = compare_identifiers(pre, o.pre); c != 0) return c;
    // Semantic Versioning gives build metadata no say in precedence; here it breaks the tie, with
    // the opposite sense to a pre-release: 0.1.5 is below 0.1.5+build.7.
    if (build.empty() != o.build.empty())
      return build.empty() ? std::strong_ordering::less : std::strong_ordering::greater;
    return compare_identifiers(build, o.build);
  }
};

// Keeps empty pieces and returns at least one: "1..2" gives "1", "" and "2", and an empty text
// gives one empty piece. That is how parse_semver notices doubled dots and a bare trailing '-' or
// '+'.
std::vector<std::string_view> split(std::string_view s, char at) {
  std::vector<std::string_view> out;
  for (std::size_t from = 0;;) {
    const std::size_t end = s.find(at, from);
    out.push_back(s.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    if (end == std::string_view::npos) return out;
    from = end + 1;
  }
}

// ASCII letters, digits and '-' are accepted. With the flag set, "01" is refused while "0" and
// "01a" pass; build metadata is checked without it, so +001 is valid.
bool valid_identifier(std::string_view id, bool numeric_without_leading_zero) {
  if (id.empty()) return false;
  for (char c : id)
    if (!is_digit(c) && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != '-') return false;
  return !(numeric_without_leading_zero && all_digits(id) && id.size() > 1 && id[0] == '0');
}

std::optional<std::uint64_t> core_number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  return to_u64(s);
}

// Semantic Versioning 2.0.0 text, nothing before or after it.
std::optional<SemVer> parse_semver(std::string_view text) {
  SemVer v;
  std::string_view rest = text;
  // Build metadata comes off first because it may hold a dash: in 1.0.0+a-b the dash starts no
  // pre-release.
  if (auto plus = rest.find('+'); plus != std::string_view::npos) {
    v.build = split(rest.substr(plus + 1), '.');
    for (auto id : v.build)
      if (!valid_identifier(id, false)) return std::nullopt;
    rest = rest.substr(0, plus);
  }
  // The first dash ends the core, and later ones belong to the identifiers: 1.0.0-x-y has the one
  // identifier x-y.
  if (auto dash = rest.find('-'); dash != std::string_view::npos) {
    v.pre = split(rest.substr(dash + 1), '.');
    for (auto id : v.pre)
      if (!valid_identifier(id, true)) return std::nullopt;
    rest = rest.substr(0, dash);
  }
  const auto core = split(rest, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = core_number(core[0]), minor = core_number(core[1]), patch = core_number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

// A piece of a version that is not semantic: a number when it is one (trimmed, fitting 64 bits), else its text
// lower-cased. A number ranks below a text.
using Part = std::variant<std::uint64_t, std::string>;

std::vector<Part> parts_of(std::string_view text) {
  std::vector<Part> out;
  for (std::size_t from = 0;;) {
    const std::size_t end = text.find_first_of(".-_+", from);
    const std::string_view piece = text.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from);
    const std::string_view trimmed = engine::utf8::trim(piece);
    // A digit string too big for 64 bits falls through to the text branch and so ranks above the
    // numbers.
    std::optional<std::uint64_t> number = all_digits(trimmed) ? to_u64(trimmed) : std::nullopt;
    if (number) out.emplace_back(*number);
    else out.emplace_back(player::lower_unicode(piece));
    if (end == std::string_view::npos) return out;
    from = end + 1;
  }
}

// The second trim removes space that stood behind the v: " v 1.2.0" becomes "1.2.0". One v is
// dropped, so "vv1" becomes "v1".
std::string_view normalise(std::string_view text) {
  text = engine::utf8::trim(text);
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  return engine::utf8::trim(text);
}

}  // namespace

bool is_newer_version(std::string_view current, std::string_view candidate) {
  current = normalise(current);
  candidate = normalise(candidate);
  if (current == candidate) return false;
  const auto cand = parse_semver(candidate);
  if (cand) {
    const auto cur = parse_semver(current);
    // A semantic candidate wins over a current text that isn't semantic, whatever their numbers:
    // 0.1.0 is newer than "banana".
    return !cur || *cand > *cur;
  }
  // std::variant orders by alternative first: every number (index 0) below every text (index 1).
  return parts_of(candidate) > parts_of(current);
}

ReleaseComparison newer_release(std::string_view current, const LatestRelease& release,
                                const std::optional<std::string>& skipped) {
  ReleaseComparison out;
  out.latest = std::string(engine::utf8::trim(release.version));
  // The skip is tested before the versions are compared, so a skipped release is reported as
  // Skipped even when it is older. The match is on trimmed text with its v kept: "v0.2.0" doesn't
  // skip "0.2.0". Current, URL and notes stay empty in that result.
  if (skipped && engine::utf8::trim(*skipped) == out.latest) {
    out.kind = ReleaseComparison::Kind::Skipped;
    return out;
  }
  out.current = std::string(current);
  if (is_newer_version(current, out.latest)) {
    out.kind = ReleaseComparison::Kind::Available;
    out.download_url = release.download_url;
    out.notes = release.notes;
  }
  return out;
}

}  // namespace app
