#pragma once
// The strip under the header that shows the update check: a blue bar while it runs, a red bar when it failed, a
// yellow banner with the new release, and nothing otherwise. It keeps no state.

#include <string_view>

#include "app/state/update_status.hpp"
#include "ui/component.hpp"

namespace app {

struct UpdateBannerProps {
  UpdateStatus status;           // a copy of the App's update status
  ui::Callback<void()> on_later;  // the banner's "Để sau" button

  bool operator==(const UpdateBannerProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// True for an absolute http or https URL (the scheme in any case): the only download links the banner shows,
// since the page must never follow a script or local URL.
bool is_web_url(std::string_view url);

}  // namespace app
