#pragma once
// The update banner's styles: the one-line bars of a running and a failed check, and the release banner with its
// link and later button.

#include "app/views/style/colors.hpp"
#include "app/views/style/css.hpp"

namespace app::style::update_banner {

// The bars of a running and a failed check share one shape; only the colours differ. A failure names what it
// could not load (a URL, a host): a text without a break in it wraps too rather than widen the window's page.
inline constexpr Css kBarShape =
    Css("padding:0.3rem 1.5rem;font-size:0.85rem;overflow-wrap:anywhere;border-bottom:1px solid ");
inline constexpr Css kCheckingBar =
    Css("background:") + color::blue100 + ";color:" + color::blue + ";" + kBarShape + color::primary_border + ";";
inline constexpr Css kFailedBar =
    Css("background:") + color::rose50 + ";color:" + color::red600 + ";" + kBarShape + color::danger_border + ";";

inline constexpr Css kBanner = Css("background:") + color::amber50 + ";border-bottom:2px solid " + color::yellow +
                               ";padding:0.6rem 1.5rem;display:flex;align-items:center;gap:1rem;";
inline constexpr Css kIcon = Css("font-size:1.2rem;");
inline constexpr Css kText = Css("flex:1;min-width:0;");
// The feed's version is shown as the feed wrote it, however long: it wraps, and the buttons beside it stay.
inline constexpr Css kTitle = Css("font-weight:600;color:") + color::amber_darker + ";overflow-wrap:anywhere;";
inline constexpr Css kNotes = Css("font-size:0.85rem;color:") + color::amber_text +
                              ";white-space:nowrap;overflow:hidden;text-overflow:ellipsis;";
// The two buttons share their padding, corners and the one line they keep to.
inline constexpr Css kDownload = Css("background:") + color::blue +
                                 ";color:white;padding:0.35rem 0.9rem;border-radius:4px;text-decoration:none;"
                                 "font-weight:600;white-space:nowrap;";
inline constexpr Css kLater = Css("background:transparent;border:1px solid ") + color::amber_muted + ";color:" +
                              color::amber_darker +
                              ";padding:0.35rem 0.9rem;border-radius:4px;cursor:pointer;white-space:nowrap;";

}  // namespace app::style::update_banner
