#pragma once
// A native dialog of the book column, marked open for as long as the task that awaits it holds this (also when
// the task is dropped). Its button ignores a click while the mark holds: the second click of a double click comes
// before the dialog shows, and would open a second one.

#include <memory>
#include <utility>

namespace app {

struct DialogOpen {
  std::shared_ptr<bool> flag;
  explicit DialogOpen(std::shared_ptr<bool> f) : flag(std::move(f)) { *flag = true; }
  ~DialogOpen() { *flag = false; }
  DialogOpen(const DialogOpen&) = delete;
  DialogOpen& operator=(const DialogOpen&) = delete;
};

}  // namespace app
