// The GLib scheduler: posts run later and in order, timers fire and can be cancelled, worker jobs run off the
// main thread and come back through post. No display is needed.

#include <gtest/gtest.h>
#include <glib.h>

#include <atomic>
#include <future>
#include <thread>

#include "ui-webkit/host.hpp"

namespace {

using namespace std::chrono_literals;

void spin_until(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (!done() && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, TRUE);
}

TEST(GlibScheduler, PostsTimersAndWorkers) {
  auto sched = ui::webkit::make_glib_scheduler();
  std::vector<std::string> log;
  sched->post([&] { log.push_back("a"); });
  sched->post([&] { log.push_back("b"); });
  EXPECT_TRUE(log.empty()) << "a post never runs inside its caller";
  auto cancelled = sched->start_timer(1ms, [&] { log.push_back("cancelled"); });
  sched->start_timer(5ms, [&] { log.push_back("timer"); });
  sched->cancel_timer(cancelled);
  const auto main_id = std::this_thread::get_id();
  std::thread::id worker_id;
  sched->run_on_worker([&, s = sched.get()] {
    worker_id = std::this_thread::get_id();
    s->post([&] { log.push_back("back"); });
  });
  spin_until([&] { return log.size() == 4; });
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0], "a");
  EXPECT_EQ(log[1], "b");
  EXPECT_NE(std::find(log.begin(), log.end(), "timer"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "back"), log.end());
  EXPECT_NE(worker_id, main_id);
}

}  // namespace

namespace {

// Closing the program waits for worker jobs only for a grace: a job that does not end (a read stuck on a device)
// leaves the scheduler to the end of the process instead of holding the exit, and jobs that end in time are
// waited for.
TEST(GlibScheduler, StoppingWorkersWaitsOnlyForTheGrace) {
  {
    auto sched = ui::webkit::make_glib_scheduler();
    std::atomic<bool> done{false};
    sched->run_on_worker([&] {
      std::this_thread::sleep_for(20ms);
      done = true;
    });
    EXPECT_TRUE(ui::webkit::stop_glib_workers(*sched, 5s));
    EXPECT_TRUE(done);
  }
  auto sched = ui::webkit::make_glib_scheduler();
  auto release = std::make_shared<std::promise<void>>();
  const std::shared_future<void> gate = release->get_future().share();
  auto ran_later = std::make_shared<std::atomic<bool>>(false);
  // Queued behind a stuck job on every thread of the pool, then never started once stopped.
  for (unsigned i = 0; i < g_get_num_processors(); ++i) sched->run_on_worker([gate] { gate.wait(); });
  sched->run_on_worker([ran_later] { *ran_later = true; });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ui::webkit::stop_glib_workers(*sched, 50ms));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  // The stuck jobs end after the stop; the scheduler they post to stays, as the window leaves it.
  ui::Scheduler* kept = sched.release();
  kept->run_on_worker([] {});
  release->set_value();
  // Once the stuck jobs have ended, the scheduler can go.
  EXPECT_TRUE(ui::webkit::stop_glib_workers(*kept, 5s));
  EXPECT_FALSE(*ran_later) << "a job that had not started when the workers stopped ran after all";
  delete kept;
}

}  // namespace
