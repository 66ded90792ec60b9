#include "ui/signal.hpp"

namespace ui::detail {

namespace {
thread_local Observer* g_current = nullptr;
thread_local std::uint64_t g_compaction = 0;
}  // namespace

Observer* current_observer() { return g_current; }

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
