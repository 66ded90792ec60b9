#pragma once
// The teacher viewer's styles: its frame (header, try badge, tab bar), the overview and try tabs, the library
// tab's strip, and the lines a tab shows when it has nothing to show.

#include "app/views/style/colors.hpp"
#include "app/views/style/css.hpp"

namespace app::style::teacher_viewer {

// The frame.
inline constexpr Css kOverlay = Css("position:fixed;inset:0;background:") + color::gray100 +
                                ";z-index:300;display:flex;flex-direction:column;";
inline constexpr Css kHeader = Css("display:flex;align-items:center;gap:0.75rem;padding:0.75rem 1.25rem;background:") +
                               color::ink + ";color:white;";
inline constexpr Css kTitle{"margin:0;font-size:1.05rem;font-weight:600;flex:1;white-space:nowrap;overflow:hidden;"
                            "text-overflow:ellipsis;"};
inline constexpr Css kTryBadge = Css("background:") + color::warning_text + ";color:" + color::oc_yellow2 +
                                 ";font-size:0.75rem;font-weight:700;padding:0.2rem 0.6rem;border-radius:999px;"
                                 "white-space:nowrap;";
inline constexpr Css kCloseButton = Css("background:transparent;border:1px solid ") + color::gray700 + ";color:" +
                                    color::gray500 + ";padding:0.3rem 0.8rem;border-radius:6px;cursor:pointer;";
inline constexpr Css kTabBar = Css("display:flex;gap:0.5rem;padding:0.5rem 1.25rem;background:white;"
                                   "border-bottom:1px solid ") + color::gray300 + ";";
inline constexpr Css kTab{"padding:0.4rem 1rem;border-radius:6px;border:none;cursor:pointer;"};
inline constexpr Css kActiveTab = kTab + "font-weight:600;background:" + color::accent + ";color:white;";
inline constexpr Css kInactiveTab = kTab + "background:transparent;color:" + color::gray700 + ";";
inline constexpr Css kBody{"flex:1;overflow:hidden;display:flex;"};

// What a tab shows in place of a lesson or a step: a box, or a line inside the tab.
inline constexpr Css kMutedBox = Css("padding:2rem;color:") + color::gray600 + ";";
inline constexpr Css kMutedLine = Css("color:") + color::gray600 + ";";

// A tab's body that fills the frame's body: the overview's two panes, the library tab's browser.
inline constexpr Css kFill{"display:flex;flex:1;min-height:0;"};

// The overview: the step list on the left, a button of one fixed height per step (36 pixels and 0.25rem below).
inline constexpr Css kStepList = Css("width:240px;flex-shrink:0;border-right:1px solid ") + color::gray300 +
                                 ";background:white;overflow-y:auto;padding:0.75rem;";
inline constexpr int kStepPitchPx = 40;
inline constexpr Css kStepItem{"display:block;width:100%;text-align:left;padding:0.5rem 0.75rem;margin-bottom:0.25rem;"
                               "border-radius:6px;border:none;cursor:pointer;"};
inline constexpr Css kStepItemHeight{"box-sizing:border-box;height:36px;white-space:nowrap;overflow:hidden;"
                                     "text-overflow:ellipsis;"};
inline constexpr Css kChosenStep = kStepItem + "background:" + color::oc_blue0 + ";color:" + color::oc_blue8 +
                                   ";font-weight:600;" + kStepItemHeight;
inline constexpr Css kOtherStep = kStepItem + "background:transparent;color:" + color::gray700 + ";" + kStepItemHeight;
inline constexpr Css kStepContent = Css("flex:1;overflow-y:auto;padding:1.25rem;background:") + color::gray100 + ";";
inline constexpr Css kConceptName = Css("margin:0 0 0.5rem 0;color:") + color::gray700 + ";";
inline constexpr Css kRuleBox = Css("padding:0.85rem 1rem;background:") + color::oc_yellow1 + ";border-left:4px solid " +
                                color::oc_yellow9 + ";border-radius:6px;margin-bottom:1rem;color:" + color::amber_dark +
                                ";";

// The try tab.
inline constexpr Css kTryBody{"flex:1;overflow-y:auto;padding:1.25rem;background:white;"};
inline constexpr Css kTryFooter = Css("display:flex;justify-content:flex-end;margin-top:1.5rem;padding-top:1rem;"
                                      "border-top:1px solid ") + color::gray300 + ";";
inline constexpr Css kContinueButton = Css("padding:0.55rem 1.2rem;background:") + color::blue +
                                       ";color:white;border:none;border-radius:6px;cursor:pointer;font-weight:600;";
inline constexpr Css kTryNote = Css("margin-top:1rem;font-size:0.8rem;color:") + color::oc_gray6 + ";";

// The library tab.
inline constexpr Css kLibraryTab = Css("display:flex;flex:1;min-height:0;flex-direction:column;background:") +
                                   color::white + ";";
inline constexpr Css kOpenErrorStrip = Css("margin:0.75rem 1.25rem 0;padding:0.6rem 0.9rem;background:") +
                                       color::oc_red1 + ";color:" + color::oc_red9 + ";border:1px solid " +
                                       color::oc_red6 + ";border-radius:6px;font-size:0.9rem;display:flex;"
                                       "gap:0.75rem;align-items:center;";
// A text without a break (a long file name in the path) wraps inside the strip, so that neither the strip nor the
// list under it grows past the window and the strip's ✕ stays in reach.
inline constexpr Css kOpenErrorText{"flex:1;min-width:0;overflow-wrap:anywhere;"};
inline constexpr Css kOpenErrorClose = Css("background:transparent;border:none;color:") + color::oc_red9 +
                                       ";cursor:pointer;font-size:1rem;";

}  // namespace app::style::teacher_viewer
