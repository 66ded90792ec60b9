#include "app/common/fonts.hpp"

#include <fontconfig/fontconfig.h>

#include <array>
#include <future>
#include <map>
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

// The file and face index fontconfig gives `family` at an OpenType weight, upright; empty when nothing matches.
std::string face_of(const std::string& family, int weight) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddDouble(pattern, FC_WEIGHT, FcWeightFromOpenTypeDouble(weight));
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  std::string out;
  FcChar8* file = nullptr;
  int index = 0;
  if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    out = reinterpret_cast<const char*>(file);
    out += '#' + std::to_string(index);
  }
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return out;
}

// The first family a stack names, unquoted ("'Segoe UI',sans-serif" gives "Segoe UI").
std::string first_family(std::string_view stack) {
  std::string_view first = stack.substr(0, stack.find(','));
  if (first.size() >= 2 && first.front() == '\'' && first.back() == '\'') first = first.substr(1, first.size() - 2);
  return std::string(first);
}

// True when `family` gives the faces `ui` gives at every weight the views draw controls at.
bool same_faces(const std::string& family, const std::string& ui) {
  constexpr std::array kWeights{400, 500, 600, 700};
  for (int weight : kWeights) {
    const std::string face = face_of(family, weight);
    if (face.empty() || face != face_of(ui, weight)) return false;
  }
  return true;
}

std::mutex controls_mutex;
std::map<std::string, std::string, std::less<>> controls_answers;  // control family -> stack or ""

// Fontconfig's names of its default sans-serif, which the toolkit may give as its font.
bool names_default_sans(const std::string& family) {
  const auto* f = reinterpret_cast<const FcChar8*>(family.c_str());
  for (const char* name : {"sans", "sans-serif", "sans serif"})
    if (FcStrCmpIgnoreCase(f, reinterpret_cast<const FcChar8*>(name)) == 0) return true;
  return false;
}

// Fontconfig answers every family with some font; a family that is neither installed nor a name of the default
// sans-serif is one the web view does not take, so its controls are left alone.
std::string controls_for(const FontStacks& stacks, std::string_view control_family) {
  const std::string family(control_family);
  if (!names_default_sans(family) && !installed_here(family)) return {};
  return same_faces(family, first_family(stacks.ui)) ? stacks.ui : std::string();
}

FontStacks resolve() {
  FcInit();
  FontStacks stacks{
      .ui = font_stack({"-apple-system", "BlinkMacSystemFont", "Segoe UI"}, "sans-serif", installed_here),
      .mono = font_stack({"ui-monospace", "SFMono-Regular", "Menlo"}, "monospace", installed_here),
      .system_mono = font_stack({"ui-monospace"}, "monospace", installed_here),
      .code = font_stack({"JetBrains Mono", "SF Mono"}, "monospace", installed_here),
      .typewriter = font_stack({"Courier New"}, "monospace", installed_here),
      .emoji = font_stack({"Noto Color Emoji", "Apple Color Emoji", "Segoe UI Emoji", "DejaVu Sans"}, "sans-serif",
                          installed_here),
  };
  std::string controls = controls_for(stacks, kToolkitDefaultFamily);
  std::lock_guard lock(controls_mutex);
  controls_answers.emplace(std::string(kToolkitDefaultFamily), std::move(controls));
  return stacks;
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

std::string controls_font_stack(std::string_view control_family) {
  if (control_family.empty()) return {};
  const FontStacks& stacks = font_stacks();  // fontconfig is set up, and the toolkit's default answered
  std::lock_guard lock(controls_mutex);
  auto it = controls_answers.find(control_family);
  if (it == controls_answers.end())
    it = controls_answers.emplace(std::string(control_family), controls_for(stacks, control_family)).first;
  return it->second;
}

}  // namespace app
