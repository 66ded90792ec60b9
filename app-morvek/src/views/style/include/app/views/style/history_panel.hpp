#pragma once
// The history panel's styles: the panel, its lines while a scan runs or finds nothing, and the rows of lessons
// and of files that could not be read.

#include "app/views/style/colors.hpp"
#include "app/views/style/css.hpp"

namespace app::style::history_panel {

inline constexpr Css kPanel = Css("padding:1rem;background:white;border:1px solid ") + color::gray300 +
                              ";border-radius:8px;margin-bottom:1rem;";
inline constexpr Css kHeading = Css("margin:0 0 0.5rem 0;font-size:1rem;color:") + color::gray800 + ";";
inline constexpr Css kEmpty = Css("margin:0;font-size:14px;color:") + color::gray600 + ";";
inline constexpr Css kLoading = Css("margin:0;font-size:13px;color:") + color::gray600 + ";";
inline constexpr Css kLoadFailed = Css("margin:0;font-size:13px;color:") + color::red + ";";
inline constexpr Css kHidden{"display:none;"};  // the rows of the last list, on their way out

inline constexpr Css kRow = Css("border-top:1px solid ") + color::oc_gray1 + ";padding:0.45rem 0;font-size:14px;";
inline constexpr Css kSummary = Css("cursor:pointer;font-weight:600;color:") + color::gray900 + ";overflow-wrap:anywhere;";
inline constexpr Css kErrorSummary = Css("cursor:pointer;font-weight:600;color:") + color::red + ";overflow-wrap:anywhere;";
// A row's lines below its summary.
inline constexpr Css kLine = Css("margin:0.35rem 0 0 1.1rem;font-size:13px;color:") + color::gray700 +
                             ";overflow-wrap:anywhere;";
inline constexpr Css kErrorLine = kLine + "color:" + color::red + ";";

}  // namespace app::style::history_panel
