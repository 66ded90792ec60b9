#pragma once
// The skeleton card's styles; its shimmer and line widths are in the composer's sheet.

#include "app/views/style/colors.hpp"

namespace app::style::block_skeleton {

// background-color, not the shorthand: the sheet's moving gradient is a background image and must stay.
inline constexpr Css kCard = Css("padding:1rem;border:1px dashed ") + color::gray400 +
                             ";border-radius:8px;margin:0.75rem 0;background-color:" + color::gray100 + ";";
inline constexpr Css kLabelRow{"display:flex;align-items:center;gap:0.5rem;margin-bottom:0.5rem;"};
inline constexpr Css kLabel = Css("color:") + color::gray600 + ";font-size:13px;font-weight:600;";

}  // namespace app::style::block_skeleton
