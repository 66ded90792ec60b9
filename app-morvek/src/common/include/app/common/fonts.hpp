#pragma once
// CSS font stacks that name only the families installed on this machine, ending in their generic family: the web
// view resolves every family a stack names through fontconfig, and each one it lacks costs a search when a page
// first lays out text. Where the families exist the stacks are the full ones, so the look is the same.

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace app {

struct FontStacks {
  std::string ui;          // -apple-system, BlinkMacSystemFont, 'Segoe UI', sans-serif
  std::string mono;        // ui-monospace, SFMono-Regular, Menlo, monospace
  std::string system_mono; // ui-monospace, monospace
  std::string code;        // 'JetBrains Mono', 'SF Mono', monospace
  std::string typewriter;  // 'Courier New', monospace
  std::string emoji;       // 'Noto Color Emoji', 'Apple Color Emoji', 'Segoe UI Emoji', 'DejaVu Sans', sans-serif
};

// `families` kept in order where `installed` says so, quoted when they hold a space, then `generic`:
// font_stack({"Segoe UI", "Noto Sans"}, "sans-serif", has) == "'Noto Sans',sans-serif" where only Noto Sans is.
std::string font_stack(std::initializer_list<std::string_view> families, std::string_view generic,
                       const std::function<bool(std::string_view)>& installed);

// Starts asking fontconfig on a thread of its own, so that the answer is there when the first view renders; the
// program calls it before it opens its window. Calling it again does nothing.
void resolve_font_stacks_early();
// The stacks of this machine (resolved at the first call when nothing started it earlier).
const FontStacks& font_stacks();

// The family the toolkit names when it has no setting of its own (GTK's "Sans"); its answer below is looked up
// with the stacks, ahead.
inline constexpr std::string_view kToolkitDefaultFamily = "Sans";

// The stack to name on form controls, or "" to leave them in the web view's control font. The web view draws
// buttons, fields and lists in the toolkit's interface font (`control_family`) and resolves that family apart from
// the page's stacks, once for every size and weight it is drawn at; where that family gives the very faces the UI
// stack does (where both are the machine's default sans-serif), controls named with the UI stack draw the same
// glyphs and share their fonts with the text of the same size and weight. "" when `control_family` is empty or
// any face differs. Answers are kept for the process.
std::string controls_font_stack(std::string_view control_family);

}  // namespace app
