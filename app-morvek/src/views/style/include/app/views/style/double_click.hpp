#pragma once
// Whether the second click of a double click may still be on its way: a click that changes what shows under the
// pointer (a surface opened over it, the next step drawn in its place) is often followed by a second one meant
// for the same thing, which must not act on what it finds there.

#include <chrono>
#include <cstdint>

#include "ui/component.hpp"
#include "ui/signal.hpp"
#include "ui/task.hpp"

namespace app {

// About the longest time between the two clicks of a double click (GTK's default is 400 ms).
inline constexpr std::chrono::milliseconds kDoubleClickTime{500};

namespace double_click_detail {

// Sets `past` once kDoubleClickTime is over, unless `moment` was counted on since (a later wait owns it then).
inline ui::Task<void> wait_out_double_click(ui::Signal<bool> past, ui::Signal<std::uint64_t> moments,
                                            std::uint64_t mine) {
  co_await ui::sleep_for(kDoubleClickTime);
  if (moments.peek() == mine) past.set(true);
}

}  // namespace double_click_detail

// A signal that is false from the render where `moment` (a value compared with `==`) changed until
// kDoubleClickTime later, then true. The first render counts as a change when `mounting_counts`; otherwise the
// signal starts true. Handlers peek at it; reading it in render follows it.
template <class K>
ui::Signal<bool> use_moment_past(ui::Scope& s, K moment, bool mounting_counts = true) {
  auto past = s.use_signal(!mounting_counts);
  auto moments = s.use_signal(std::uint64_t{0});
  auto tasks = s.spawner();
  s.use_effect(std::move(moment), [past, moments, tasks, mounting_counts] {
    const std::uint64_t mine = moments.peek() + 1;
    moments.set(mine);
    if (mine == 1 && !mounting_counts) return;
    past.set(false);
    tasks.spawn(double_click_detail::wait_out_double_click(past, moments, mine));
  });
  return past;
}

// A signal that turns true once the calling component has been mounted for kDoubleClickTime. A surface opened by
// a click shows over the place that was clicked, so the second click of a double click lands on its backdrop: the
// backdrop closes the surface only once this is true.
inline ui::Signal<bool> use_opened_moment_past(ui::Scope& s) { return use_moment_past(s, 0); }

}  // namespace app
