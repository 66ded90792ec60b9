// The GLib scheduler: posts run later and in order, timers fire and can be cancelled, worker jobs run off the
// main thread and come back through post. No display is needed.

#include <gtest/gtest.h>
#include <glib.h>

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
