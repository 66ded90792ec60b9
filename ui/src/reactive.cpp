#include "ui/signal.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace ui::detail {

namespace {
thread_local Observer* g_current = nullptr;
thread_local std::uint64_t g_compaction = 0;
std::atomic<std::thread::id> g_ui_thread{};
#ifdef NDEBUG
std::atomic<bool> g_thread_checks{false};
#else
std::atomic<bool> g_thread_checks{true};
#endif
}  // namespace

Observer* current_observer() { return g_current; }

void bind_ui_thread() { g_ui_thread.store(std::this_thread::get_id()); }

void set_thread_checks(bool on) { g_thread_checks.store(on); }

void check_ui_thread(const char* what) {
  if (!g_thread_checks.load(std::memory_order_relaxed)) return;
  const std::thread::id ui = g_ui_thread.load(std::memory_order_relaxed);
  if (ui == std::thread::id() || ui == std::this_thread::get_id()) return;
  std::fprintf(stderr, "ui: %s off the UI thread (hand the result to the UI thread, as run_blocking does)\n", what);
  std::abort();
}

TrackingScope::TrackingScope(Observer* o) : saved_(g_current) { g_current = o; }
TrackingScope::~TrackingScope() { g_current = saved_; }

void Source::track() {
  Observer* o = g_current;
  if (!o) return;
  const auto& core = o->core();
  // A render that reads one signal many times subscribes once.
  if (!subs_.empty() && subs_.back().core == core && subs_.back().generation == core->generation) return;
  subs_.push_back({core, core->generation});
  if (subs_.size() >= compact_at_) compact();
}

// Drops subscriptions of dead observers and of earlier runs, and duplicates; amortised over the pushes that
// grew the list, so a signal read by the same long-lived observer on every run stays small.
void Source::compact() {
  const std::uint64_t epoch = ++g_compaction;
  std::size_t out = 0;
  for (std::size_t i = 0; i < subs_.size(); ++i) {
    Sub& s = subs_[i];
    if (!s.core->target || s.core->generation != s.generation || s.core->mark == epoch) continue;
    s.core->mark = epoch;
    if (out != i) subs_[out] = std::move(s);
    ++out;
  }
  subs_.resize(out);
  compact_at_ = std::max<std::size_t>(16, out * 2);
}

void Source::notify() {
  check_ui_thread("a signal written");
  if (subs_.empty()) return;
  // The observers re-run and subscribe anew, so the list starts empty again.
  std::vector<Sub> subs;
  subs.swap(subs_);
  compact_at_ = 16;
  for (auto& s : subs) {
    Observer* o = s.core->target;
    if (o && s.core->generation == s.generation) o->on_notify();
  }
}

}  // namespace ui::detail
