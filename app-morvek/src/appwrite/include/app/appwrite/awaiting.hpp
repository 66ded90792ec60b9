#pragma once
// Awaiting a client operation from a UI task instead of passing a completion.
//
//   auto listing = appwrite::awaiting<std::vector<CurriculumGraph>, CurriculumError>(
//       [&](auto done) { list_graphs(client, std::move(done)); });
//   auto graphs = co_await listing;
//
// The operation starts when awaited. Its completion hands the result to the UI loop, where the task resumes as
// every UI task does: inside an update batch, its end and its errors known to the runtime. A task dropped while it
// waits (its component went) is not resumed.

#include <expected>
#include <utility>

#include "app/appwrite/client.hpp"
#include "ui/task.hpp"

namespace app::appwrite {

// An awaitable (from a named variable) that starts `start(completion)` when awaited and yields its result.
template <class T, class E = AppwriteError, class Start>
auto awaiting(Start&& start) {
  using Result = std::expected<T, E>;
  return ui::wait_for<Result>([start = std::forward<Start>(start)](ui::Resolver<Result> resolve) mutable {
    start(Completion<T, E>([resolve](Result result) { resolve(std::move(result)); }));
  });
}

}  // namespace app::appwrite
