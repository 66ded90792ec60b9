#pragma once
// Awaiting a client operation from a C++20 coroutine (such as ui::Task) instead of passing a completion.
//
//   auto graphs = co_await appwrite::awaiting<std::vector<CurriculumGraph>, CurriculumError>(
//       [&](auto done) { list_graphs(client, std::move(done)); });
//
// The coroutine is resumed from the completion, that is on the client's main context (the UI loop), never inside
// the co_await expression itself. When the awaiting frame is destroyed while it waits (its task was dropped), a
// later completion finds the awaiter gone and resumes nothing.

#include <coroutine>
#include <expected>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/appwrite/client.hpp"

namespace app::appwrite {

template <class T, class E, class Start>
class Awaiting {
 public:
  explicit Awaiting(Start start) : start_(std::move(start)) {}

  bool await_ready() const noexcept { return false; }

  void await_suspend(std::coroutine_handle<> handle) {
    state_->handle = handle;
    start_(Completion<T, E>([weak = std::weak_ptr<State>(state_)](std::expected<T, E> result) mutable {
      auto state = weak.lock();
      if (!state) return;
      state->result.emplace(std::move(result));
      state->handle.resume();  // may destroy the awaiter; `state` keeps the result alive until here returns
    }));
  }

  std::expected<T, E> await_resume() { return std::move(*state_->result); }

 private:
  struct State {
    std::optional<std::expected<T, E>> result;
    std::coroutine_handle<> handle;
  };
  Start start_;
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// An awaitable that starts `start(completion)` when awaited and yields the operation's result.
template <class T, class E = AppwriteError, class Start>
Awaiting<T, E, std::decay_t<Start>> awaiting(Start&& start) {
  return Awaiting<T, E, std::decay_t<Start>>(std::forward<Start>(start));
}

}  // namespace app::appwrite
