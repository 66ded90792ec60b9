#pragma once
// Test support for code on the GLib loop: a ui::Runtime on the default main context with no DOM, and a helper
// that iterates the loop until a condition holds (or a time limit passes).

#include <glib.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "ui/component.hpp"
#include "ui/edit.hpp"
#include "ui/task.hpp"

namespace testing_support {

class GlibScheduler final : public ui::Scheduler {
 public:
  ~GlibScheduler() override {
    for (auto& [id, source] : timers_) g_source_remove(source);
  }
  void post(std::function<void()> fn) override {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_cb, new Fn(std::move(fn)), free_cb);
  }
  std::uint64_t start_timer(std::chrono::milliseconds delay, std::function<void()> fn) override {
    const std::uint64_t id = next_++;
    auto* wrapped = new Fn([this, id, f = std::move(fn)] {
      timers_.erase(id);
      f();
    });
    timers_[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_cb, wrapped, free_cb);
    return id;
  }
  void cancel_timer(std::uint64_t id) override {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    g_source_remove(it->second);
    timers_.erase(it);
  }
  void run_on_worker(std::function<void()> fn) override { std::thread(std::move(fn)).detach(); }

 private:
  using Fn = std::function<void()>;
  static gboolean run_cb(gpointer data) {
    (*static_cast<Fn*>(data))();
    return G_SOURCE_REMOVE;
  }
  static void free_cb(gpointer data) { delete static_cast<Fn*>(data); }
  std::map<std::uint64_t, guint> timers_;
  std::uint64_t next_ = 1;
};

class NullHost final : public ui::Host {
 public:
  void apply(const ui::EditBatch&) override {}
};

// Iterates the default main context until `done()` or `limit` has passed; returns done().
inline bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(500);
  }
  return true;
}

// Runs the loop for `d` (lets late callbacks of earlier work fire).
inline void run_for(std::chrono::milliseconds d) {
  run_until([] { return false; }, d);
}

// A runtime whose tasks resume on the GLib loop.
struct LoopRuntime {
  GlibScheduler scheduler;
  NullHost host;
  ui::Runtime runtime{host, scheduler};

  // Runs `task` to its end on the loop; false when it did not finish in time.
  template <class T>
  bool run(ui::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto finished = std::make_shared<bool>(false);
    runtime.spawn(wrap(std::move(task), finished));
    return run_until([&] { return *finished; }, limit);
  }

 private:
  template <class T>
  static ui::Task<void> wrap(ui::Task<T> task, std::shared_ptr<bool> finished) {
    co_await task;
    *finished = true;
  }
};

}  // namespace testing_support
