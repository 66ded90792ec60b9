#pragma once
// The colours the views draw with, one token each. Most come from two palettes and carry their names there:
// Bootstrap 5 (`gray100`…`gray900`, the theme colours and their alert shades) and Open Color (`oc_<hue><shade>`).
// A view's styles (in this module, one header per view) are built from these tokens; a colour is changed here.

#include "app/views/style/css.hpp"

namespace app::style::color {

// Bootstrap 5 greys.
inline constexpr Css white{"#fff"};
inline constexpr Css white_full{"#ffffff"};
inline constexpr Css gray100{"#f8f9fa"};
inline constexpr Css gray200{"#e9ecef"};
inline constexpr Css gray300{"#dee2e6"};
inline constexpr Css gray400{"#ced4da"};
inline constexpr Css gray500{"#adb5bd"};
inline constexpr Css gray600{"#6c757d"};
inline constexpr Css gray700{"#495057"};
inline constexpr Css gray800{"#343a40"};
inline constexpr Css gray900{"#212529"};

// Bootstrap 5 theme colours and the shades of their alerts (background, border, text).
inline constexpr Css blue{"#0d6efd"};
inline constexpr Css blue100{"#e7f1ff"};
inline constexpr Css primary_bg{"#cfe2ff"};
inline constexpr Css primary_border{"#b6d4fe"};
inline constexpr Css primary_text{"#084298"};
inline constexpr Css red{"#dc3545"};
inline constexpr Css red600{"#b02a37"};
inline constexpr Css danger_bg{"#f8d7da"};
inline constexpr Css danger_border{"#f5c2c7"};
inline constexpr Css danger_text{"#842029"};
inline constexpr Css danger_text_dark{"#721c24"};
inline constexpr Css green{"#198754"};
inline constexpr Css success_bg{"#d1e7dd"};
inline constexpr Css success_border{"#badbcc"};
inline constexpr Css success_text{"#0f5132"};
inline constexpr Css yellow{"#ffc107"};
inline constexpr Css yellow200{"#ffe69c"};
inline constexpr Css warning_bg{"#fff3cd"};
inline constexpr Css warning_border{"#ffecb5"};
inline constexpr Css warning_text{"#664d03"};
inline constexpr Css warning_text_old{"#856404"};

// Open Color.
inline constexpr Css oc_gray1{"#f1f3f5"};
inline constexpr Css oc_gray6{"#868e96"};
inline constexpr Css oc_blue0{"#e7f5ff"};
inline constexpr Css oc_blue1{"#d0ebff"};
inline constexpr Css oc_blue2{"#a5d8ff"};
inline constexpr Css oc_blue8{"#1971c2"};
inline constexpr Css oc_blue9{"#1864ab"};
inline constexpr Css oc_green1{"#d3f9d8"};
inline constexpr Css oc_green8{"#2f9e44"};
inline constexpr Css oc_green9{"#2b8a3e"};
inline constexpr Css oc_yellow1{"#fff3bf"};
inline constexpr Css oc_yellow2{"#ffec99"};
inline constexpr Css oc_yellow5{"#fcc419"};
inline constexpr Css oc_yellow9{"#f08c00"};
inline constexpr Css oc_red0{"#fff5f5"};
inline constexpr Css oc_red1{"#ffe3e3"};
inline constexpr Css oc_red2{"#ffc9c9"};
inline constexpr Css oc_red6{"#fa5252"};
inline constexpr Css oc_red8{"#e03131"};
inline constexpr Css oc_red9{"#c92a2a"};

// The program's own.
inline constexpr Css accent{"#4a90d9"};          // the primary buttons and the active tab
inline constexpr Css ink{"#1a1a2e"};             // the header bar
inline constexpr Css slate200{"#e2e8f0"};
inline constexpr Css slate700{"#2d3748"};
inline constexpr Css amber50{"#fff8e1"};
inline constexpr Css amber_text{"#7a5c00"};
inline constexpr Css amber_dark{"#5c4400"};
inline constexpr Css amber_darker{"#5c3d00"};
inline constexpr Css amber_muted{"#b8a05c"};
inline constexpr Css orange_text{"#b35c00"};
inline constexpr Css rose50{"#fdecea"};
inline constexpr Css rose25{"#fdf2f3"};
inline constexpr Css rose_text{"#b42318"};
inline constexpr Css mint25{"#f4fcf6"};
inline constexpr Css sky25{"#f0f6ff"};

}  // namespace app::style::color
