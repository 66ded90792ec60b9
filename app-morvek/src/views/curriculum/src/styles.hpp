#pragma once
// The inline styles that recur across the curriculum editor's elements, and the small builders that use them.

#include <string>

#include "ui/node.hpp"

namespace app::curriculum::style {

inline constexpr const char* kPage =
    "flex:1;overflow:auto;padding:1rem 1.25rem;display:flex;flex-direction:column;gap:1rem;";
inline constexpr const char* kPanel =
    "background:white;border:1px solid #dee2e6;border-radius:8px;padding:1rem;flex:1;min-width:0;display:flex;"
    "flex-direction:column;gap:0.75rem;";
inline constexpr const char* kFieldLabel = "display:block;font-size:0.75rem;color:#6c757d;margin-bottom:0.2rem;";
inline constexpr const char* kField =
    "padding:0.35rem 0.5rem;border:1px solid #ced4da;border-radius:6px;font-size:0.85rem;width:100%;"
    "box-sizing:border-box;";
inline constexpr const char* kPrimaryButton =
    "padding:0.35rem 0.75rem;border-radius:6px;border:none;background:#4a90d9;color:white;cursor:pointer;"
    "font-size:0.85rem;font-weight:600;";
inline constexpr const char* kSecondaryButton =
    "padding:0.35rem 0.75rem;border-radius:6px;border:1px solid #ced4da;background:#f8f9fa;cursor:pointer;"
    "font-size:0.85rem;";
inline constexpr const char* kDangerButton =
    "padding:0.35rem 0.75rem;border-radius:6px;border:1px solid #f5c2c7;background:#f8d7da;color:#842029;"
    "cursor:pointer;font-size:0.85rem;";

inline constexpr const char* kMutedLine = "margin:0;font-size:0.85rem;color:#868e96;";
inline constexpr const char* kErrorLine = "margin:0;font-size:0.85rem;color:#842029;";
inline constexpr const char* kSmallMutedLine = "margin:0;font-size:0.8rem;color:#868e96;";
inline constexpr const char* kSmallErrorLine = "margin:0;font-size:0.8rem;color:#842029;";
inline constexpr const char* kSmallInfoLine = "margin:0;font-size:0.8rem;color:#6c757d;";

// A one-line note: a "p" in one of the line styles.
inline ui::Node line(const char* style, std::string text) { return ui::el("p").style(style).text(std::move(text)); }

// A button with its text and style.
inline ui::Node button(std::string text, const char* style) {
  return ui::el("button").style(style).text(std::move(text));
}

// A label in the field label style above its control, the two in a div of their own.
inline ui::Node field(std::string label, ui::Node control) {
  return ui::el("div").child(ui::el("label").style(kFieldLabel).text(std::move(label)), std::move(control));
}

}  // namespace app::curriculum::style
