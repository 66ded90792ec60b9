/*
 * Turns typed digits into a number no larger than a given limit, and draws a number field that
 * keeps the author's own spelling while the number behind it stands.
 */
#include "app/views/sections/parse_count.hpp"

namespace app {

std::optional<std::uint64_t> parse_count(std::string_view text, std::uint64_t max) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tests before it multiplies, so `value` can't wrap; `digit > max` comes first because `max -
    // digit` would wrap below zero. With max 255, "255" passes at its last digit (25 <= 250 / 10),
    // and "256" fails (25 > 249 / 10 = 24).
    if (digit > max || value > (max - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

namespace {

// What the author last typed, and the number's text it was typed over.
struct Typed {
  std::string text;
  std::string over;
};

}  // namespace

ui::Node CountInputProps::render(ui::Scope& s) const {
  auto typed = s.use_signal(std::optional<Typed>());
  const std::optional<Typed>& last = typed.read();
  // The typed text wins only while `shown` is still what `on_input` returned for it; once the
  // number changes elsewhere, `shown` is drawn again.
  const std::string& value = last && last->over == shown ? last->text : shown;
  auto input = ui::el("input").id(id).attr("type", "number").attr("min", min);
  if (max) input.attr("max", *max);
  if (placeholder) input.attr("placeholder", *placeholder);
  return std::move(input).value(value).style(style).on("input", [typed, on = on_input](const ui::Event& e) {
    std::string over = on(e.value);
    typed.set(Typed{e.value, std::move(over)});
  });
}

}  // namespace app
