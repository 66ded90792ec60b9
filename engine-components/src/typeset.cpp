#include "player/typeset.hpp"

namespace player {

namespace {

void escape_attr(std::string_view s, std::string& out) {
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
}

// Runs after DOMContentLoaded, two frames later (when the first render has reached the page) and when the KaTeX
// script has loaded: the script is asynchronous, so it keeps neither the page's parsing nor its first paint
// waiting, and formulas drawn before it arrived are typeset by the pass it starts. Formulas that appear later come
// through zelkTypeset, which the host calls for each typeset edit of a batch.
constexpr std::string_view kTypesetProgram = R"(<script>
(function () {
  function typeset(el, tex) {
    if (!window.katex) return;
    if (typeof tex !== "string") tex = el.getAttribute("data-tex");
    if (tex === null) return;
    try { window.katex.render(tex, el, { throwOnError: false }); } catch (e) {}
  }
  function pass() {
    if (!window.katex) return;
    var els = document.querySelectorAll(".zelk-math-display__tex");
    for (var i = 0; i < els.length; i++) typeset(els[i]);
  }
  window.zelkTypeset = typeset;
  var script = document.getElementById("zelk-katex");
  if (window.katex) pass();
  else if (script) script.addEventListener("load", pass);
  document.addEventListener("DOMContentLoaded", function () {
    pass();
    requestAnimationFrame(function () { requestAnimationFrame(pass); });
  });
})();
</script>)";

// WebKitGTK carries a drag whose data transfer is empty without offering it to any drop target, so the drag-order
// cards (which set no data) would never see dragover or drop: every such drag gets an empty "text/plain" item.
constexpr const char* kDragProgram =
    "\n<script>document.addEventListener('dragstart', (e) => { const d = e.dataTransfer; "
    "if (d && d.types.length === 0) d.setData('text/plain', ''); });</script>";

}  // namespace

KatexUrls katex_urls(std::string_view base) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  std::string b(base);
  return KatexUrls{.stylesheet = b + "/katex/katex.min.css", .script = b + "/katex/katex.min.js"};
}

std::string katex_head(std::string_view base) {
  KatexUrls urls = katex_urls(base);
  std::string out = "<link rel=\"stylesheet\" href=\"";
  escape_attr(urls.stylesheet, out);
  out += "\">\n<script id=\"zelk-katex\" async src=\"";
  escape_attr(urls.script, out);
  out += "\"></script>\n";
  out += kTypesetProgram;
  out += kDragProgram;
  return out;
}

ui::Node TypesetTexProps::render(ui::Scope&) const {
  return ui::el("div")
      .cls("zelk-math-display__tex")
      .attr("data-tex", tex)
      .child(ui::el("code").cls("zelk-math-display__latex").text("$$ " + tex + " $$"));
}

}  // namespace player
