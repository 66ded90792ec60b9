#pragma once

namespace app::detail {

// The number of bands a page rendered while no other render runs is split into (1: rendered whole, then
// encoded on the calling thread). Process-wide; tests compare the two ways.
void set_solo_render_bands(int bands);

// How often, in this process, a PDF was opened to render a page from it, and a page render was begun.
int documents_opened_for_pages();
int page_renders_begun();

}  // namespace app::detail
