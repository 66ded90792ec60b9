#pragma once
// The feed's GET on libsoup 3.

#include <expected>
#include <string>

#include "app/update/update_check.hpp"
#include "ui/task.hpp"

namespace app::detail {

// The body of the feed's answer as text (invalid UTF-8 replaced), or the failure text the user is shown.
using FeedBody = std::expected<std::string, std::string>;

// Starts one GET of `url` on the thread's main context with its own client, redirects followed; `resolve`
// receives the outcome once. A URL that is not http or https is refused at once.
void start_feed_get(const std::string& url, FeedLimits limits, ui::Resolver<FeedBody> resolve);

}  // namespace app::detail
