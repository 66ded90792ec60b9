#pragma once
// The command palette's styles: the dimmed backdrop, the panel, the filter input and the command rows.

#include "app/views/style/colors.hpp"

namespace app::style::command_palette {

inline constexpr Css kBackdrop{
    "position:fixed;inset:0;background:rgba(0,0,0,0.5);z-index:100;display:flex;align-items:flex-start;"
    "justify-content:center;padding-top:20vh;"};
inline constexpr Css kPanel{
    "background:white;border-radius:8px;width:480px;max-width:90vw;box-shadow:0 20px 60px rgba(0,0,0,0.3);"
    "overflow:hidden;"};
inline constexpr Css kInput = Css("width:100%;padding:1rem;border:none;border-bottom:1px solid ") + color::gray300 +
                              ";font-size:1rem;outline:none;box-sizing:border-box;";
inline constexpr Css kList{"max-height:320px;overflow-y:auto;"};
inline constexpr Css kCommand =
    Css("width:100%;text-align:left;padding:0.75rem 1rem;border:none;background:transparent;cursor:pointer;"
        "font-size:0.95rem;border-bottom:1px solid ") +
    color::oc_gray1 + ";";
// "Không tìm thấy lệnh phù hợp"
inline constexpr Css kNoMatch = Css("padding:1rem;color:") + color::gray600 + ";text-align:center;";

}  // namespace app::style::command_palette
