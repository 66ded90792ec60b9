#pragma once
// Style texts built at compile time. A `Css` is a fixed string that joins with `+` into a longer one, so a style
// can name its colours by token and still be a single constant:
//
//   inline constexpr Css kMutedLine = Css("margin:0;font-size:0.85rem;color:") + color::gray600 + ";";
//   ui::el("p").style(kMutedLine).text("…");
//
// It converts to `std::string` (what `ui::Node::style` takes) and to `std::string_view`.

#include <cstddef>
#include <string>
#include <string_view>

namespace app::style {

template <std::size_t N>
struct Css {
  char text[N]{};  // the characters and a closing NUL

  constexpr Css() = default;
  constexpr Css(const char (&s)[N]) {  // NOLINT(google-explicit-constructor): literals join with `+`
    for (std::size_t i = 0; i < N; ++i) text[i] = s[i];
  }

  static constexpr std::size_t size() { return N - 1; }
  constexpr const char* c_str() const { return text; }
  constexpr std::string_view view() const { return {text, N - 1}; }
  constexpr operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  operator std::string() const { return std::string(text, N - 1); }  // NOLINT(google-explicit-constructor)
};

template <std::size_t A, std::size_t B>
constexpr Css<A + B - 1> operator+(const Css<A>& a, const Css<B>& b) {
  Css<A + B - 1> out;
  for (std::size_t i = 0; i + 1 < A; ++i) out.text[i] = a.text[i];
  for (std::size_t i = 0; i < B; ++i) out.text[A - 1 + i] = b.text[i];
  return out;
}
template <std::size_t A, std::size_t B>
constexpr Css<A + B - 1> operator+(const Css<A>& a, const char (&b)[B]) {
  return a + Css<B>(b);
}
template <std::size_t A, std::size_t B>
constexpr Css<A + B - 1> operator+(const char (&a)[A], const Css<B>& b) {
  return Css<A>(a) + b;
}

// The parts one after the other, each copied once: for long texts such as style sheets, where a chain of `+` would
// copy the text again at each part and can run past the compiler's limit on constant evaluation.
template <std::size_t... N>
constexpr Css<(N + ... + 0) - sizeof...(N) + 1> join(const Css<N>&... parts) {
  Css<(N + ... + 0) - sizeof...(N) + 1> out;
  std::size_t at = 0;
  auto append = [&](const auto& part) {
    for (std::size_t i = 0; i < part.size(); ++i) out.text[at++] = part.text[i];
  };
  (append(parts), ...);
  return out;
}

template <std::size_t A>
std::string operator+(const std::string& a, const Css<A>& b) {
  return a + b.view().data();
}
template <std::size_t A>
std::string operator+(const Css<A>& a, const std::string& b) {
  return std::string(a) + b;
}

}  // namespace app::style
