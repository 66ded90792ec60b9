#pragma once
// The state of one list a view loads from somewhere slow (the curriculum server, the lessons folder), and the one
// way it is drawn: a note while there is nothing to show, the error's text when the load failed, the caller's
// markup for the records once they are there.

#include <string>
#include <utility>
#include <vector>

#include "ui/node.hpp"

namespace app {

template <class T>
struct LoadState {
  enum class Kind : unsigned char { Idle, Loading, Loaded, Failed };
  Kind kind = Kind::Idle;
  std::vector<T> items;  // Loaded: the records in the order the load delivered them
  std::string error;     // Failed: the error's text

  static LoadState loading() { return {Kind::Loading, {}, {}}; }
  static LoadState loaded(std::vector<T> items) { return {Kind::Loaded, std::move(items), {}}; }
  static LoadState failed(std::string text) { return {Kind::Failed, {}, std::move(text)}; }
  bool operator==(const LoadState&) const = default;
};

// What a list shows before its records are there: the note's element (a "p" in `note_style`) for Idle and
// Loading, the error's (`error_style`) for Failed.
struct LoadLines {
  std::string idle;     // nothing asked yet (for example "Chọn graph trước.")
  std::string loading;  // a load is under way
  std::string note_style;
  std::string error_style;
};

template <class T, class Loaded>
ui::Node draw_load_state(const LoadState<T>& state, const LoadLines& lines, Loaded&& loaded) {
  using Kind = typename LoadState<T>::Kind;
  switch (state.kind) {
    case Kind::Idle: return ui::el("p").style(lines.note_style).text(lines.idle);
    case Kind::Loading: return ui::el("p").style(lines.note_style).text(lines.loading);
    case Kind::Failed: return ui::el("p").style(lines.error_style).text(state.error);
    case Kind::Loaded: break;
  }
  return std::forward<Loaded>(loaded)(state.items);
}

}  // namespace app
