#pragma once
// Runs the default main context, as the window's loop would, until a credential store call answers.

#include <gio/gio.h>

#include <optional>
#include <utility>

namespace testing_support {

// `call(done)` starts the call; returns what `done` was given.
template <class R, class Call>
R answer_of(Call call) {
  std::optional<R> out;
  call([&out](R r) { out = std::move(r); });
  while (!out) g_main_context_iteration(nullptr, TRUE);
  return std::move(*out);
}

}  // namespace testing_support
