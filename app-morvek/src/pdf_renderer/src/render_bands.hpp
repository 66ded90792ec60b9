#pragma once

namespace app::detail {

// The number of bands a page rendered while no other render runs is split into (1: rendered whole, then
// encoded on the calling thread). Process-wide; tests compare the two ways.
void set_solo_render_bands(int bands);

}  // namespace app::detail
