#pragma once
// The state of one remote list shown by a view.

#include <string>
#include <utility>
#include <vector>

namespace app {

template <class T>
struct LoadState {
  enum class Kind { Idle, Loading, Loaded, Failed };
  Kind kind = Kind::Idle;
  std::vector<T> items;  // Loaded: the records in the order the load delivered them
  std::string error;     // Failed: the error's text

  static LoadState loading() { return {Kind::Loading, {}, {}}; }
  static LoadState loaded(std::vector<T> items) { return {Kind::Loaded, std::move(items), {}}; }
  static LoadState failed(std::string text) { return {Kind::Failed, {}, std::move(text)}; }
  bool operator==(const LoadState&) const = default;
};

}  // namespace app
