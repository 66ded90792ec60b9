#pragma once
// TeX in the page: the KaTeX head snippet and the element that carries one formula.

#include <string>
#include <string_view>

#include "ui/component.hpp"

namespace player {

struct KatexUrls {
  std::string stylesheet;  // {base}/katex/katex.min.css
  std::string script;      // {base}/katex/katex.min.js
  bool operator==(const KatexUrls&) const = default;
};

// The two KaTeX URLs under `base`, every trailing "/" of the base removed first.
KatexUrls katex_urls(std::string_view base);

// The head snippet: an inline script that fetches the KaTeX style sheet and script when the page first shows a
// formula (or once it has been idle a moment after its first paint) and typesets every ".zelk-math-display__tex"
// element when both have loaded, when the document has loaded and again two frames later. It also defines
// `window.zelkTypeset(element, tex)`, which hosts call for each element an edit batch creates or changes
// (formulas of later steps); until KaTeX is there the fallback stays. Last comes the script that lets the
// drag-order cards be dragged in WebKitGTK (an empty drag gets a "text/plain" item), so one head serves every
// block.
std::string katex_head(std::string_view base);

// One formula: a div "zelk-math-display__tex" with the TeX in "data-tex" and, until KaTeX replaces it, the
// fallback "$$ {tex} $$" in a code element. The div is a leaf of the diff once typeset.
struct TypesetTexProps {
  std::string tex;
  bool operator==(const TypesetTexProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace player
