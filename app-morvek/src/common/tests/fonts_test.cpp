#include "app/common/fonts.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

TEST(FontStack, NamesOnlyInstalledFamiliesAndEndsWithTheGeneric) {
  const std::set<std::string_view> here = {"Noto Sans", "Menlo"};
  auto has = [&](std::string_view f) { return here.count(f) > 0; };
  struct Row {
    std::initializer_list<std::string_view> families;
    const char* generic;
    const char* expected;
  };
  const Row rows[] = {
      {{"-apple-system", "Segoe UI"}, "sans-serif", "sans-serif"},
      {{"Segoe UI", "Noto Sans"}, "sans-serif", "'Noto Sans',sans-serif"},
      {{"Menlo", "Noto Sans"}, "monospace", "Menlo,'Noto Sans',monospace"},
      {{}, "monospace", "monospace"},
  };
  for (const Row& row : rows) EXPECT_EQ(app::font_stack(row.families, row.generic, has), row.expected);
}

TEST(FontStack, ThisMachinesStacksEndWithTheirGenerics) {
  const app::FontStacks& f = app::font_stacks();
  EXPECT_TRUE(f.ui.ends_with("sans-serif")) << f.ui;
  EXPECT_TRUE(f.mono.ends_with("monospace")) << f.mono;
  EXPECT_TRUE(f.emoji.starts_with("'Noto Color Emoji'")) << "installed by bootstrap: " << f.emoji;
}

// Controls are named with the UI stack only where the toolkit's family draws that stack's very faces; fontconfig
// answers a family it lacks with the default sans-serif, which must not count as the same faces.
TEST(FontStack, ControlsTakeTheUiStackOnlyWhereTheirFamilyGivesItsFaces) {
  const app::FontStacks& f = app::font_stacks();
  const std::string ui_first = f.ui.substr(0, f.ui.find(','));
  const bool ui_is_default_sans = f.ui == "sans-serif";
  struct Row {
    std::string family;
    std::string expected;
  };
  const Row rows[] = {
      {"", ""},
      {"Zelk No Such Family", ""},
      {"DejaVu Sans Mono", ""},  // installed by bootstrap; a monospace face is never the UI's
      {"monospace", ""},
      {ui_is_default_sans ? std::string(app::kToolkitDefaultFamily) : ui_first, f.ui},
      {ui_is_default_sans ? "SANS-SERIF" : ui_first, f.ui},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(app::controls_font_stack(row.family), row.expected) << row.family;
    EXPECT_EQ(app::controls_font_stack(row.family), row.expected) << row.family << ", asked again";
  }
}

}  // namespace
