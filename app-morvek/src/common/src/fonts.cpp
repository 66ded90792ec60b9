#include "app/common/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <future>
#include <mutex>

namespace app {

namespace {

bool installed_here(std::string_view family) {
  const std::string name(family);
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  const bool found = fonts != nullptr && fonts->nfont > 0;
  if (fonts) FcFontSetDestroy(fonts);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  return found;
}

FontStacks resolve() {
  FcInit();
  return FontStacks{
      .ui = font_stack({"-apple-system", "BlinkMacSystemFont", "Segoe UI"}, "sans-serif", installed_here),
      .mono = font_stack({"ui-monospace", "SFMono-Regular", "Menlo"}, "monospace", installed_here),
      .system_mono = font_stack({"ui-monospace"}, "monospace", installed_here),
      .code = font_stack({"JetBrains Mono", "SF Mono"}, "monospace", installed_here),
      .typewriter = font_stack({"Courier New"}, "monospace", installed_here),
      .emoji = font_stack({"Noto Color Emoji", "Apple Color Emoji", "Segoe UI Emoji", "DejaVu Sans"}, "sans-serif",
                          installed_here),
  };
}

std::once_flag started;
std::shared_future<FontStacks> answer;

void start() {
  std::call_once(started, [] { answer = std::async(std::launch::async, resolve).share(); });
}

}  // namespace

std::string font_stack(std::initializer_list<std::string_view> families, std::string_view generic,
                       const std::function<bool(std::string_view)>& installed) {
  std::string out;
  for (std::string_view family : families) {
    if (!installed(family)) continue;
    const bool quote = family.find(' ') != std::string_view::npos;
    if (quote) out += '\'';
    out += family;
    if (quote) out += '\'';
    out += ',';
  }
  out += generic;
  return out;
}

void resolve_font_stacks_early() { start(); }

const FontStacks& font_stacks() {
  start();
  return answer.get();
}

}  // namespace app
