#pragma once
// The teacher viewer's tabs: what the viewer shows, and what a lesson row of the library asks it to open on.

#include <cstdint>

namespace app {

enum class ViewerTab : std::uint8_t { Library, Curriculum, Overview, Try };

}  // namespace app
