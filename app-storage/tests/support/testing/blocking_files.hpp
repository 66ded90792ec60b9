#pragma once
// Test helpers for files that block whoever opens or reads them: a FIFO nobody writes to, and a run of code that
// must not wait on one. A reader stuck on such a FIFO is let go at the end, so a failing test fails instead of
// hanging.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace testing_support {

// Makes a FIFO at `path`; true on success.
inline bool make_fifo(const std::filesystem::path& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// Runs `fn` on a thread of its own and says whether it returned within `limit`. When it did not, each FIFO in
// `fifos` is opened for writing and closed again, which lets a reader blocked in open() or read() on it go on
// (it sees an empty file); the thread is then joined.
inline bool returns_within(const std::function<void()>& fn, const std::vector<std::filesystem::path>& fifos,
                           std::chrono::milliseconds limit = std::chrono::seconds(5)) {
  std::promise<void> done;
  std::future<void> finished = done.get_future();
  std::thread worker([&] {
    fn();
    done.set_value();
  });
  const bool in_time = finished.wait_for(limit) == std::future_status::ready;
  while (finished.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
    for (const auto& fifo : fifos) {
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
    finished.wait_for(std::chrono::milliseconds(20));
  }
  worker.join();
  return in_time;
}

}  // namespace testing_support
