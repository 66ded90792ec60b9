/*
 * Fills `{name}` marks in a template, one pair at a time, so a later pair also fills marks that an
 * earlier value brought in.
 */
#include "player/texts.hpp"

namespace player {

std::string fill_placeholders(std::string_view tmpl,
                              std::initializer_list<std::pair<std::string_view, std::string_view>> values) {
  std::string text(tmpl);
  for (const auto& [name, value] : values) {
    std::string pattern;
    pattern.reserve(name.size() + 2);
    pattern += '{';
    pattern += name;
    pattern += '}';
    std::string out;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(pattern, from)) != std::string::npos; from = at + pattern.size()) {
      out.append(text, from, at - from);
      out += value;
    }
    out.append(text, from);
    // Values went into `out`, so this pass did not search them; the next pass does.
    text = std::move(out);
  }
  return text;
}

}  // namespace player
