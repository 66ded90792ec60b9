// The scheduler of the desktop host: the GLib default main context and a GLib thread pool.

#include <glib.h>

#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "ui-webkit/host.hpp"

namespace ui::webkit {

namespace {

using Fn = std::function<void()>;

gboolean run_once_cb(gpointer data) {
  try {
    (*static_cast<Fn*>(data))();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ui-webkit: posted work failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "ui-webkit: posted work failed\n");
  }
  return G_SOURCE_REMOVE;
}

void delete_fn_cb(gpointer data) { delete static_cast<Fn*>(data); }

// The worker jobs not yet finished, shared with the pool's threads so that the scheduler can wait for them with a
// time limit; once stopped, a job that has not started is dropped.
struct Jobs {
  std::mutex m;
  std::condition_variable idle;
  std::size_t unfinished = 0;
  bool stopped = false;
};

void worker_cb(gpointer data, gpointer user) {
  std::unique_ptr<Fn> fn(static_cast<Fn*>(data));
  const std::shared_ptr<Jobs> jobs = *static_cast<std::shared_ptr<Jobs>*>(user);  // a copy: it outlives the tail
  bool run = false;
  {
    std::lock_guard lock(jobs->m);
    run = !jobs->stopped;
  }
  if (run) {
    try {
      (*fn)();
    } catch (...) {
      std::fprintf(stderr, "ui-webkit: worker job failed\n");
    }
  }
  fn.reset();
  std::lock_guard lock(jobs->m);
  if (--jobs->unfinished == 0) jobs->idle.notify_all();
}

class GlibScheduler final : public Scheduler {
 public:
  GlibScheduler() {
    pool_ = g_thread_pool_new(worker_cb, &jobs_, static_cast<gint>(g_get_num_processors()), FALSE, nullptr);
  }
  ~GlibScheduler() override {
    for (auto& [id, source] : timers_) g_source_remove(source);
    g_thread_pool_free(pool_, FALSE, TRUE);
  }

  // An idle source, never a direct call: a post from the UI thread must not run inside its caller.
  void post(Fn fn) override {
    GSource* s = g_idle_source_new();
    g_source_set_priority(s, G_PRIORITY_DEFAULT);
    g_source_set_callback(s, run_once_cb, new Fn(std::move(fn)), delete_fn_cb);
    g_source_attach(s, g_main_context_default());
    g_source_unref(s);
  }

  std::uint64_t start_timer(std::chrono::milliseconds delay, Fn fn) override {
    const std::uint64_t id = next_++;
    auto* wrapped = new Fn([this, id, f = std::move(fn)] {
      timers_.erase(id);
      f();
    });
    timers_[id] = g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(std::max<long long>(0, delay.count())),
                                     run_once_cb, wrapped, delete_fn_cb);
    return id;
  }

  void cancel_timer(std::uint64_t id) override {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    g_source_remove(it->second);
    timers_.erase(it);
  }

  void run_on_worker(Fn fn) override {
    {
      std::lock_guard lock(jobs_->m);
      ++jobs_->unfinished;
    }
    g_thread_pool_push(pool_, new Fn(std::move(fn)), nullptr);
  }

  bool stop_workers(std::chrono::milliseconds grace) {
    std::unique_lock lock(jobs_->m);
    if (jobs_->idle.wait_for(lock, grace, [&] { return jobs_->unfinished == 0; })) return true;
    jobs_->stopped = true;
    return false;
  }

 private:
  // Before the pool: the pool's threads read it until the pool is freed.
  std::shared_ptr<Jobs> jobs_ = std::make_shared<Jobs>();
  GThreadPool* pool_ = nullptr;
  std::unordered_map<std::uint64_t, guint> timers_;
  std::uint64_t next_ = 1;
};

}  // namespace

std::unique_ptr<Scheduler> make_glib_scheduler() { return std::make_unique<GlibScheduler>(); }

bool stop_glib_workers(Scheduler& scheduler, std::chrono::milliseconds grace) {
  return static_cast<GlibScheduler&>(scheduler).stop_workers(grace);
}

}  // namespace ui::webkit
