#pragma once
// The styles of a walked lesson: its heading, the progress row and the step frame's parts.

#include "app/views/style/colors.hpp"

namespace app::style::lesson_walk {

inline constexpr Css kTitle = Css("margin:0 0 0.25rem 0;color:") + color::ink + ";";
// A domain without a break wraps within the page, as the title above it does.
inline constexpr Css kDomain = Css("color:") + color::gray600 + ";font-size:13px;margin:0 0 0.75rem 0;overflow-wrap:anywhere;";

inline constexpr Css kProgressRow{"display:flex;align-items:center;gap:1rem;margin-bottom:1rem;"};
inline constexpr Css kProgressTrack =
    Css("flex:1;height:6px;background:") + color::gray200 + ";border-radius:3px;overflow:hidden;";
// The filled part of the track: kProgressFillStart, the width in %, kProgressFillEnd.
inline constexpr Css kProgressFillStart = Css("height:100%;background:") + color::blue + ";width:";
inline constexpr Css kProgressFillEnd{"%;transition:width 250ms ease;"};
// "Bước {}/{}"
inline constexpr Css kCounter = Css("color:") + color::gray600 + ";font-size:13px;font-variant-numeric:tabular-nums;";

inline constexpr Css kStepTitle = Css("color:") + color::gray700 + ";margin:0.5rem 0;";
// "Không có nội dung cho bước này."
inline constexpr Css kNoContent = Css("color:") + color::gray600 + ";";

inline constexpr Css kRotatingBox = Css("margin-top:0.75rem;padding:0.75rem;background:") + color::oc_blue0 +
                                    ";border-radius:6px;display:flex;justify-content:space-between;"
                                    "align-items:center;";
inline constexpr Css kNextVariant = Css("padding:0.4rem 0.9rem;background:") + color::blue +
                                    ";color:white;border:none;border-radius:4px;cursor:pointer;";
inline constexpr Css kCompleteBox = Css("margin-top:0.75rem;padding:0.75rem;background:") + color::oc_green1 +
                                    ";border-left:4px solid " + color::oc_green8 + ";border-radius:6px;";

}  // namespace app::style::lesson_walk
