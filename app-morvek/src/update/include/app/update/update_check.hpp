#pragma once
// The update check: the feed's record, the comparison of its version with the running one, the HTTP fetch of the
// feed, and the two triggers (once at start-up, and whenever the user asks).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "app/settings/settings.hpp"
#include "app/state/update_status.hpp"
#include "ui/component.hpp"

namespace app {

// The latest release as the feed describes it. Absent texts are empty; "published_at" is read and not used.
struct LatestRelease {
  std::string version;
  std::string download_url;
  std::string notes;
  std::optional<std::string> published_at;
  bool operator==(const LatestRelease&) const = default;
};

// Why a feed body was refused: it is not the JSON the feed must give (`message` is the reader's text), or its
// "version" is blank.
struct FeedError {
  enum class Kind : std::uint8_t { Json, BlankVersion };
  Kind kind = Kind::Json;
  std::string message;
  bool operator==(const FeedError&) const = default;
};

// Reads the body as one JSON object ("version" required; "download_url", "notes" and "published_at" optional;
// other keys ignored; a repeated known key, a null text and trailing characters refused), or as an array of one
// to four values in that order. A "version" that is empty after trimming white space is BlankVersion.
[[nodiscard]] std::expected<LatestRelease, FeedError> parse_update_feed(std::string_view body);

// The verdict on a feed's release. `latest` is the feed's version trimmed; `current`, `download_url` and `notes`
// are set for Available (`current` also for UpToDate).
struct ReleaseComparison {
  enum class Kind : std::uint8_t { UpToDate, Available, Skipped };
  Kind kind = Kind::UpToDate;
  std::string current;
  std::string latest;
  std::string download_url;
  std::string notes;
  bool operator==(const ReleaseComparison&) const = default;
};

// Skipped when `skipped`, trimmed, equals the trimmed feed version byte for byte (tested first); Available when
// that version is newer than `current`; otherwise UpToDate.
ReleaseComparison newer_release(std::string_view current, const LatestRelease& release,
                                const std::optional<std::string>& skipped);

// True when `candidate` names a newer version than `current`. Both lose surrounding white space and one leading
// "v" or "V". Equal texts are never newer; two semantic versions compare in semantic-version order (build
// metadata breaking a tie, a version with it above one without); a semantic candidate against a current that is
// not one is newer; otherwise both are cut at ".", "-", "_" and "+" and compared part by part (numbers below
// texts, a longer list above its own prefix).
bool is_newer_version(std::string_view current, std::string_view candidate);

// How long one feed request may take: to connect (and between reads), and in all; and how large its body may be
// (a feed is a few hundred bytes, so a longer body is refused unread rather than held in memory).
struct FeedLimits {
  std::chrono::milliseconds connect{10'000};
  std::chrono::milliseconds total{30'000};
  std::size_t max_body = 64 * 1024;
};

// GETs the feed on the UI loop (redirects followed) and turns the answer into the status to show: UpToDate,
// Available, Dismissed (the skipped version) or Failed with the user's message. Never fails otherwise.
ui::Task<UpdateStatus> fetch_update_feed(std::string url, std::string current, std::optional<std::string> skipped,
                                         FeedLimits limits = {});

// Fetches the feed against kAppVersion and writes the result into `status`, once.
ui::Task<void> update_check_task(ui::Signal<UpdateStatus> status, std::string url,
                                 std::optional<std::string> skipped, FeedLimits limits = {});

// The check at start-up: nothing at all without a feed URL; otherwise Checking and a check task on `tasks`.
// Reads the settings without subscribing.
void check_updates_on_start(const ui::Spawner& tasks, ui::Signal<Settings> settings,
                            ui::Signal<UpdateStatus> status, FeedLimits limits = {});

// The check the user asks for: without a feed URL, Failed with the message that it is not configured; otherwise
// Checking and a check task on `tasks`, also while another check runs.
void check_updates_now(const ui::Spawner& tasks, ui::Signal<Settings> settings, ui::Signal<UpdateStatus> status,
                       FeedLimits limits = {});

}  // namespace app
