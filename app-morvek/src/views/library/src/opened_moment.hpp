#pragma once
// Whether a surface has been open long enough for a click on its backdrop to mean "close".

#include <chrono>

#include "ui/component.hpp"
#include "ui/signal.hpp"

namespace app {

// About the longest time between the two clicks of a double click (GTK's default is 400 ms).
inline constexpr std::chrono::milliseconds kDoubleClickTime{500};

// A signal that turns true once the calling component has been mounted for kDoubleClickTime. A surface opened by
// a click shows over the place that was clicked, so the second click of a double click lands on its backdrop: the
// backdrop closes the surface only once this is true.
ui::Signal<bool> use_opened_moment_past(ui::Scope& s);

}  // namespace app
