/*
 * Checks how formulas reach the page: the addresses of the KaTeX files, the head script that loads
 * KaTeX, and the markup a formula mounts with. The head is only searched as text, its script is
 * not run; the mounted markup is compared whole, along with the typeset edit the test DOM records.
 */
#include "player/typeset.hpp"

#include <gtest/gtest.h>

#include "ui/test_dom.hpp"

namespace player {
namespace {

TEST(KatexUrls, TrailingSlashesAndEmptyBase) {
  struct Row {
    const char* base;
    const char* css;
    const char* js;
  };
  // Trailing slashes are dropped before /katex/ is added, so none, one or two give the same
  // address. A base of slashes alone shrinks to empty and yields root-relative paths.
  const Row rows[] = {
      {"zelkkatex://localhost", "zelkkatex://localhost/katex/katex.min.css", "zelkkatex://localhost/katex/katex.min.js"},
      {"zelkkatex://localhost/", "zelkkatex://localhost/katex/katex.min.css", "zelkkatex://localhost/katex/katex.min.js"},
      {"zelkkatex://localhost//", "zelkkatex://localhost/katex/katex.min.css", "zelkkatex://localhost/katex/katex.min.js"},
      {"", "/katex/katex.min.css", "/katex/katex.min.js"},
      {"///", "/katex/katex.min.css", "/katex/katex.min.js"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.base);
    EXPECT_EQ(katex_urls(r.base), (KatexUrls{r.css, r.js}));
  }
}

TEST(KatexHead, ProgramThatLoadsKatexWhenAFormulaShows) {
  std::string head = katex_head("zelkkatex://localhost/");
  EXPECT_TRUE(head.starts_with("<script>")) << head;
  EXPECT_TRUE(head.ends_with("</script>"));
  EXPECT_EQ(head.find("<link"), std::string::npos) << "nothing in the head waits for KaTeX";
  EXPECT_EQ(head.find("<script src"), std::string::npos);
  for (const char* part : {"\"zelkkatex://localhost/katex/katex.min.css\"",
                           "\"zelkkatex://localhost/katex/katex.min.js\"", "DOMContentLoaded",
                           "requestAnimationFrame", ".zelk-math-display__tex", "\"data-tex\"", "window.katex.render",
                           "throwOnError: false", "window.zelkTypeset",
                           // the drag-order cards need the drag script in the same head
                           "'dragstart'", "setData('text/plain', '')"}) {
    EXPECT_NE(head.find(part), std::string::npos) << part;
  }
  // A formula is set inline; display mode is only the second try, for what KaTeX sets only so (e2e.player.lesson).
  const std::size_t first_call = head.find("window.katex.render(");
  // A miss must end the test here, because substr at npos would throw.
  ASSERT_NE(first_call, std::string::npos);
  // Only the text of the first call, up to its semicolon, is searched, so displayMode in a later
  // call is allowed.
  EXPECT_EQ(head.substr(first_call, head.find(';', first_call) - first_call).find("displayMode"), std::string::npos);
  // The base a"b</ loses its final slash, its quote gains a backslash and < becomes \x3c, so no
  // closing tag can form.
  EXPECT_NE(katex_head("a\"b</").find("\"a\\\"b\\x3c/katex/katex.min.css\""), std::string::npos)
      << "an address is a string literal and cannot end the script";
}

TEST(TypesetTex, MarkupAndTypesetEdits) {
  struct Row {
    const char* tex;
    const char* html;
  };
  const Row rows[] = {
      {"x^2", R"(<div class="zelk-math-display__tex" data-tex="x^2"><code class="zelk-math-display__latex">$$ x^2 $$</code></div>)"},
      {"", R"(<div class="zelk-math-display__tex" data-tex><code class="zelk-math-display__latex">$$  $$</code></div>)"},
      {"a<b", R"(<div class="zelk-math-display__tex" data-tex="a&lt;b"><code class="zelk-math-display__latex">$$ a&lt;b $$</code></div>)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.tex);
    ui::TestDom dom;
    dom.mount(TypesetTexProps{.tex = r.tex});
    EXPECT_EQ(dom.html(), r.html);
    // A fresh DOM per row keeps this count at one, and stopping on a mismatch protects the [0]
    // below.
    ASSERT_EQ(dom.typeset().size(), 1u);
    // The edit carries the raw formula: a<b, where the markup holds a&lt;b.
    EXPECT_EQ(dom.typeset()[0].second, r.tex);
  }
}

}  // namespace
}  // namespace player
