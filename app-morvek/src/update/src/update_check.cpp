// The update check's task and its two triggers.

#include "app/update/update_check.hpp"
#include "engine/utf8.hpp"
#include "feed_request.hpp"

namespace app {

namespace {

// Builds the one status shape shared by every failure: the kind and the user's message, with the
// other fields left at their defaults.
UpdateStatus failed(std::string message) {
  UpdateStatus s;
  s.kind = UpdateStatus::Kind::Failed;
  s.message = std::move(message);
  return s;
}

}  // namespace

// Suspends until the GET resolves, then parses and compares. Each failure on the way becomes a
// Failed status, so the caller has one result type to handle. The parameters are taken by value
// because they must live in the coroutine's frame across the wait.
ui::Task<UpdateStatus> fetch_update_feed(std::string url, std::string current, std::optional<std::string> skipped,
                                         FeedLimits limits) {
  // Capturing url by reference works because it belongs to this coroutine's frame, which stays
  // alive while suspended.
  auto request = ui::wait_for<detail::FeedBody>([&url, limits](ui::Resolver<detail::FeedBody> resolve) {
    detail::start_feed_get(url, limits, std::move(resolve));
  });
  detail::FeedBody body = co_await request;
  if (!body) co_return failed(std::move(body.error()));

  auto release = parse_update_feed(*body);
  if (!release) {
    if (release.error().kind == FeedError::Kind::BlankVersion) co_return failed("feed cập nhật thiếu trường version");
    co_return failed("feed cập nhật không phải JSON hợp lệ: " + release.error().message);
  }
  ReleaseComparison verdict = newer_release(current, *release, skipped);
  UpdateStatus out;
  switch (verdict.kind) {
    case ReleaseComparison::Kind::UpToDate:
      out.kind = UpdateStatus::Kind::UpToDate;
      out.latest = std::move(verdict.latest);
      break;
    case ReleaseComparison::Kind::Available:
      out.kind = UpdateStatus::Kind::Available;
      out.current = std::move(verdict.current);
      out.latest = std::move(verdict.latest);
      out.download_url = std::move(verdict.download_url);
      out.notes = std::move(verdict.notes);
      break;
    // Carries no version or notes, unlike the other two verdicts.
    case ReleaseComparison::Kind::Skipped: out.kind = UpdateStatus::Kind::Dismissed; break;
  }
  co_return out;
}

ui::Task<void> update_check_task(ui::Signal<UpdateStatus> status, std::string url,
                                 std::optional<std::string> skipped, FeedLimits limits) {
  auto fetch = fetch_update_feed(std::move(url), std::string(kAppVersion), std::move(skipped), limits);
  UpdateStatus result = co_await fetch;
  status.set(std::move(result));
}

namespace {

// Checking is set before the task is spawned; in the other order a task that finished at once
// would have its result overwritten. The URL and skipped version are copied into the task, so
// later changes to the settings do not affect a running check.
void start_check(const ui::Spawner& tasks, const Settings& settings, ui::Signal<UpdateStatus> status,
                 FeedLimits limits) {
  UpdateStatus checking;
  checking.kind = UpdateStatus::Kind::Checking;
  status.set(checking);
  tasks.spawn(update_check_task(status, settings.update_feed_url, settings.skipped_update_version, limits));
}

}  // namespace

void check_updates_on_start(const ui::Spawner& tasks, ui::Signal<Settings> settings, ui::Signal<UpdateStatus> status,
                            FeedLimits limits) {
  const Settings& s = settings.peek();
  // Trimming makes a URL of nothing but white space count as absent. Status is left untouched
  // here, whereas check_updates_now reports the same case as Failed.
  if (engine::utf8::trim(s.update_feed_url).empty()) return;
  start_check(tasks, s, status, limits);
}

void check_updates_now(const ui::Spawner& tasks, ui::Signal<Settings> settings, ui::Signal<UpdateStatus> status,
                       FeedLimits limits) {
  const Settings& s = settings.peek();
  if (engine::utf8::trim(s.update_feed_url).empty()) {
    status.set(failed("Chưa cấu hình URL feed cập nhật (thiếu QUORBIT_UPDATE_URL trong .env)."));
    return;
  }
  start_check(tasks, s, status, limits);
}

}  // namespace app
