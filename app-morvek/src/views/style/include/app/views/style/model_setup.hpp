#pragma once
// The model settings form's styles: the form, its labelled inputs, the key's status line, the save button and the
// result line under it.

#include "app/views/style/colors.hpp"
#include "app/views/style/css.hpp"

namespace app::style::model_setup {

inline constexpr Css kForm = Css("padding:1.5rem;max-width:600px;");
inline constexpr Css kIntro = Css("color:") + color::gray600 + ";";
inline constexpr Css kLabel = Css("display:block;margin-top:1rem;font-weight:bold;");
inline constexpr Css kInput = Css("display:block;width:100%;padding:0.4rem 0.6rem;margin-top:0.25rem;border:1px solid ") +
                              color::gray400 + ";border-radius:4px;font-size:14px;box-sizing:border-box;";
// The line under the key field: muted while the stored key is read, orange when it could not be.
// Both lines and the result line carry the system's own texts, paths among them, which may hold no break: they
// wrap anywhere rather than run past the form or out of the window.
inline constexpr Css kKeyStatusShape = Css("margin:0.3rem 0 0;font-size:13px;overflow-wrap:anywhere;color:");
inline constexpr Css kKeyReading = kKeyStatusShape + color::gray600 + ";";
inline constexpr Css kKeyReadFailed = kKeyStatusShape + color::orange_text + ";";
// The line under the intro when settings.json could not be used: the form shows the defaults in its place.
inline constexpr Css kFileProblem = Css("margin:0.75rem 0 0;font-size:13px;overflow-wrap:anywhere;color:") +
                                    color::orange_text + ";";
inline constexpr Css kSave = Css("margin-top:1.5rem;padding:0.5rem 1.2rem;background:") + color::blue +
                             ";color:white;border:none;border-radius:6px;cursor:pointer;font-size:15px;";
inline constexpr Css kNotice = Css("margin-top:0.75rem;overflow-wrap:anywhere;");

}  // namespace app::style::model_setup
