/*
 * Decodes the text one code point at a time, so that a control above U+007F is recognised whole,
 * not byte by byte.
 */
#include "app/common/debug_text.hpp"

#include <cstdio>

#include "engine/utf8.hpp"

namespace app {

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    // Moves `i` on as well; the loop has no step of its own.
    const char32_t c = engine::utf8::decode(text, i);
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      case U'\0': out += "\\0"; break;
      default:
        if (c < 0x20 || (c >= 0x7f && c < 0xa0)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          engine::utf8::append(out, c);
        }
    }
  }
  return out + "\"";
}

}  // namespace app
