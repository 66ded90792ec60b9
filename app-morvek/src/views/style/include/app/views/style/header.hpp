#pragma once
// The App header's styles: the dark bar, its title, the mode tabs, the chips and the update-check button.

#include "app/views/style/colors.hpp"

namespace app::style::header {

// Every item keeps its label on one line; a window too narrow for them all gives the bar a second row, where the
// element pushing the chips right starts it.
inline constexpr Css kBar = Css("background:") + color::ink +
                            ";color:white;padding:0.5rem 1.5rem;display:flex;align-items:center;gap:0.5rem;"
                            "flex-wrap:wrap;";
inline constexpr Css kTitle{"font-size:1.1rem;font-weight:700;margin-right:1rem;white-space:nowrap;"};

inline constexpr Css kTabShape{"padding:0.35rem 1rem;border-radius:4px;border:none;cursor:pointer;white-space:nowrap;"};
// The tab of the current mode.
inline constexpr Css kActiveTab = kTabShape + "font-weight:600;background:" + color::accent + ";color:white;";
// The other tabs and the library button.
inline constexpr Css kInactiveTab =
    kTabShape + "font-weight:400;background:transparent;color:" + color::gray500 + ";";

// What the element pushing the chips to the right edge begins with.
inline constexpr Css kPushRight{"margin-left:auto;"};
inline constexpr Css kChipShape =
    Css("background:") + color::slate700 + ";color:" + color::slate200 + ";padding:0.25rem 0.75rem;border-radius:999px;white-space:nowrap;";
inline constexpr Css kScoreChip = kPushRight + kChipShape + "font-size:0.85rem;font-weight:600;";
inline constexpr Css kVersionChip = kChipShape + "font-size:0.8rem;";

inline constexpr Css kCheckButtonShape = Css("background:transparent;border:1px solid ") + color::gray700 + ";color:";
inline constexpr Css kCheckButtonSize{";padding:0.25rem 0.75rem;border-radius:999px;font-size:0.8rem;white-space:nowrap;"};
inline constexpr Css kCheckButton = kCheckButtonShape + color::gray500 + kCheckButtonSize + "cursor:pointer;";
// While a check runs.
inline constexpr Css kCheckButtonWaiting = kCheckButtonShape + color::gray600 + kCheckButtonSize + "cursor:wait;";

}  // namespace app::style::header
