// The feed's record read from the response body.

#include "app/update/update_check.hpp"
#include "engine/json_codec.hpp"
#include "engine/utf8.hpp"

// Must stand before parse_update_feed, whose from_text call uses it. The tuple's order is also the
// order of values in the header's array form, so moving a field changes how such a feed is read.
template <>
struct engine::json::Record<app::LatestRelease> {
  using R = app::LatestRelease;
  static constexpr std::string_view name = "LatestRelease";
  static constexpr RecordPolicy policy{UnknownKeys::Skip, AbsentOptional::Omit};
  static constexpr auto fields = std::tuple{required("version", &R::version),
                                            defaulted("download_url", &R::download_url),
                                            defaulted("notes", &R::notes),
                                            optional_field("published_at", &R::published_at)};
};

namespace app {

std::expected<LatestRelease, FeedError> parse_update_feed(std::string_view body) {
  auto release = engine::json::from_text<LatestRelease>(body);
  if (!release) return std::unexpected(FeedError{FeedError::Kind::Json, release.error().text()});
  // Trimming serves the test only; the version is returned as the feed gave it, and newer_release
  // trims it for the comparison.
  if (engine::utf8::trim(release->version).empty()) return std::unexpected(FeedError{FeedError::Kind::BlankVersion, {}});
  return std::move(*release);
}

}  // namespace app
