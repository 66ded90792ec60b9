#pragma once
// The App view's styles: the window's column, the Learner placeholder, and the three bars at the bottom centre
// (the message strip, the save notice, the escape toast). The namespace is `app_view`, not `app`, so that it never
// hides the top namespace from code inside app::style.

#include "app/views/style/colors.hpp"

namespace app::style::app_view {

// The window's column: kRootStart, the UI font stack, kRootEnd.
inline constexpr Css kRootStart{"font-family:"};
inline constexpr Css kRootEnd =
    Css(";height:100vh;display:flex;flex-direction:column;background:") + color::gray100 + ";";
// The page under the overlays: a wrapper that lays out nothing itself, its children are the column's items.
inline constexpr Css kPage{"display:contents;"};
inline constexpr Css kBody{"flex:1;overflow:hidden;"};
inline constexpr Css kLearnerPlaceholder = Css("padding:2rem;text-align:center;color:") + color::gray600 + ";";

// What the bars at the bottom centre of the window begin with.
inline constexpr Css kBottomCentre{"position:fixed;bottom:1.5rem;left:50%;transform:translateX(-50%);"};
inline constexpr Css kMessageStrip = kBottomCentre + "background:" + color::oc_red8 +
                                     ";color:white;padding:0.6rem 1rem;border-radius:8px;z-index:400;"
                                     "font-size:0.9rem;display:flex;gap:0.75rem;align-items:center;";
// The strip's text: a message naming a long path or file name wraps anywhere, so that the strip stays inside the
// window with its close button.
inline constexpr Css kMessageStripText{"min-width:0;overflow-wrap:anywhere;"};
inline constexpr Css kMessageStripClose{
    "background:transparent;border:none;color:white;cursor:pointer;font-size:1rem;"};
inline constexpr Css kNotice = kBottomCentre + "background:" + color::green +
                               ";color:white;padding:0.6rem 1.1rem;border-radius:8px;z-index:390;font-size:0.9rem;overflow-wrap:anywhere;"
                               "box-shadow:0 4px 16px rgba(0,0,0,0.2);";
inline constexpr Css kEscapeToast = kBottomCentre + "background:" + color::gray800 +
                                    ";color:white;padding:0.75rem 1.25rem;border-radius:8px;display:flex;"
                                    "align-items:center;gap:1rem;z-index:50;box-shadow:0 4px 16px rgba(0,0,0,0.3);";
inline constexpr Css kEscapeToastAbandon = Css("background:") + color::oc_red8 +
                                           ";color:white;border:none;padding:0.35rem 0.85rem;border-radius:4px;"
                                           "cursor:pointer;font-weight:600;";
inline constexpr Css kEscapeToastClose = Css("background:transparent;color:") + color::gray500 +
                                         ";border:none;padding:0.35rem;cursor:pointer;font-size:1.1rem;";

}  // namespace app::style::app_view
