#pragma once
// Sharing a batch of independent file reads out among a few threads.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

namespace app {

// Calls `each(i)` once for every i below `count`, on the calling thread and up to seven helpers (one for every
// `per_thread` items beyond the first batch), and returns when all are done. `each` must touch only what belongs
// to its own i.
template <class Each>
void for_each_in_parallel(std::size_t count, std::size_t per_thread, Each&& each) {
  const std::size_t threads =
      std::min<std::size_t>({std::max(1u, std::thread::hardware_concurrency()), 8, count / per_thread + 1});
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) each(i);
  };
  std::vector<std::jthread> helpers;
  for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
  work();
}

}  // namespace app
