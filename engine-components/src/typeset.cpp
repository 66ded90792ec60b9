#include "player/typeset.hpp"

namespace player {

namespace {

// KaTeX (its sheet and its script, about 300 KB to parse) is fetched only when the page first shows a formula, or
// once the page has been idle a moment after its first paint, so that it never holds up the first paint. Until
// both are there, formulas keep their LaTeX fallback (a formula handed over meanwhile waits); when the sheet and
// the script have both loaded, every formula on the page is typeset. Later formulas come through zelkTypeset, which the host calls for each typeset edit of a
// batch. CSS_URL and JS_URL are replaced by the head's addresses.
constexpr std::string_view kTypesetProgram = R"(<script>
(function () {
  var requested = false, waiting = 2, ready = false, pending = [];
  function render(el, tex) {
    if (typeof tex !== "string") tex = el.getAttribute("data-tex");
    if (tex === null) return;
    // Inline first. What KaTeX sets only as a display formula (align, gather, equation, \tag) is set so rather
    // than shown as an error; a formula that fails both ways shows KaTeX's error in place, as before.
    try { window.katex.render(tex, el, { throwOnError: true }); return; } catch (e) {}
    try { window.katex.render(tex, el, { throwOnError: true, displayMode: true }); return; } catch (e) {}
    try { window.katex.render(tex, el, { throwOnError: false }); } catch (e) {}
  }
  function typeset(el, tex) {
    if (ready) { render(el, tex); return; }
    pending.push([el, tex]);
    load();
  }
  function pass() {
    var els = document.querySelectorAll(".zelk-math-display__tex");
    if (!ready) { if (els.length) load(); return; }
    for (var i = 0; i < els.length; i++) render(els[i]);
  }
  function loaded() {
    if (--waiting > 0) return;
    ready = !!window.katex;
    var later = pending;
    pending = [];
    if (!ready) return;
    for (var i = 0; i < later.length; i++) if (later[i][0].isConnected) render(later[i][0], later[i][1]);
    pass();
  }
  function load() {
    if (requested) return;
    requested = true;
    var sheet = document.createElement("link");
    sheet.rel = "stylesheet";
    sheet.href = CSS_URL;
    sheet.onload = sheet.onerror = loaded;
    var script = document.createElement("script");
    script.id = "zelk-katex";
    script.src = JS_URL;
    script.onload = script.onerror = loaded;
    document.head.appendChild(sheet);
    document.head.appendChild(script);
  }
  window.zelkTypeset = typeset;
  document.addEventListener("DOMContentLoaded", function () {
    pass();
    requestAnimationFrame(function () { requestAnimationFrame(pass); });
    setTimeout(load, 1500);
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

namespace {

// `text` as a JavaScript string literal (the URLs come from the program, never from a page).
std::string js_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '<') {
      out += "\\x3c";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

}  // namespace

std::string katex_head(std::string_view base) {
  KatexUrls urls = katex_urls(base);
  std::string program(kTypesetProgram);
  program.replace(program.find("CSS_URL"), 7, js_string(urls.stylesheet));
  program.replace(program.find("JS_URL"), 6, js_string(urls.script));
  return program + kDragProgram;
}

ui::Node TypesetTexProps::render(ui::Scope&) const {
  return ui::el("div")
      .cls("zelk-math-display__tex")
      .attr("data-tex", tex)
      .child(ui::el("code").cls("zelk-math-display__latex").text("$$ " + tex + " $$"));
}

}  // namespace player
