#pragma once
// Signals and memos: reactive values with automatic dependency tracking.
//
// A running render, effect or memo is the current observer; `read()` subscribes it to the signal, `peek()` does
// not. Every write (`set`, `with_mut`) notifies the subscribers, equal value or not. Subscriptions are captured
// anew on every run, so an observer depends exactly on what its last run read. Everything runs on the UI thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ui {

class Scope;

namespace detail {

// Something that re-runs when a source it read is written. `core` outlives the observer so that sources can
// hold stale subscriptions safely; `generation` moves on at every run, which retires the previous run's ones.
class Observer {
 public:
  struct Core {
    Observer* target = nullptr;
    std::uint64_t generation = 0;
    std::uint64_t mark = 0;
  };
  Observer() : core_(std::make_shared<Core>(Core{this, 0, 0})) {}
  Observer(const Observer&) = delete;
  Observer& operator=(const Observer&) = delete;
  virtual ~Observer() { core_->target = nullptr; }

  // Called when a source read by the current run was written.
  virtual void on_notify() = 0;

  const std::shared_ptr<Core>& core() const { return core_; }
  // Retires the subscriptions of the previous run; call before each run.
  void begin_run() { ++core_->generation; }

 private:
  std::shared_ptr<Core> core_;
};

// The observer whose run is in progress, if any.
Observer* current_observer();

// Signals are written and components rendered on the UI thread only: the thread that created the last runtime.
// With the checks on (debug builds, and every program that makes a `ui::TestDom`), doing either on another thread
// prints what happened and aborts.
void bind_ui_thread();
void set_thread_checks(bool on);
void check_ui_thread(const char* what);

// Makes `o` the current observer for its lifetime (nullptr: nothing tracks, as in `peek`).
class TrackingScope {
 public:
  explicit TrackingScope(Observer* o);
  ~TrackingScope();
  TrackingScope(const TrackingScope&) = delete;
  TrackingScope& operator=(const TrackingScope&) = delete;

 private:
  Observer* saved_;
};

class Source {
 public:
  // Subscribes the current observer, if any.
  void track();
  // Notifies every live subscriber of the current runs, once each.
  void notify();

 private:
  struct Sub {
    std::shared_ptr<Observer::Core> core;
    std::uint64_t generation;
  };
  void compact();
  std::vector<Sub> subs_;
  std::size_t compact_at_ = 16;
};

}  // namespace detail

/// A shared handle to a reactive value. Copies share the value; `==` compares identity, so props holding signals
/// stay equal across renders. A default-constructed handle is null and must not be used.
template <class T>
class Signal {
 public:
  Signal() = default;
  explicit Signal(T initial) : s_(std::make_shared<State>(std::move(initial))) {}

  /// The value, subscribing the running render, effect or memo. The reference is valid until the next write.
  const T& read() const {
    s_->track();
    return s_->value;
  }
  /// The value without subscribing.
  const T& peek() const { return s_->value; }
  /// Replaces the value and notifies (also when the new value equals the old one).
  void set(T v) const {
    s_->value = std::move(v);
    s_->notify();
  }
  /// Changes the value in place with `f(T&)`, then notifies.
  template <class F>
  void with_mut(F&& f) const {
    std::forward<F>(f)(s_->value);
    s_->notify();
  }

  explicit operator bool() const { return s_ != nullptr; }
  bool operator==(const Signal& o) const { return s_ == o.s_; }

 private:
  struct State : detail::Source {
    explicit State(T v) : value(std::move(v)) {}
    T value;
  };
  std::shared_ptr<State> s_;
};

/// A derived value computed by a function of signals; recomputed lazily, at the first read after a signal it
/// read was written. Reading it subscribes like a signal. `==` compares identity.
template <class T>
class Memo {
 public:
  Memo() = default;
  explicit Memo(std::function<T()> fn) : s_(std::make_shared<State>(std::move(fn))) {}

  const T& read() const {
    s_->refresh();
    s_->track();
    return *s_->value;
  }
  const T& peek() const {
    s_->refresh();
    return *s_->value;
  }
  /// Replaces the function used from the next recomputation on; the current value stays until then.
  void replace(std::function<T()> fn) const { s_->fn = std::move(fn); }
  bool operator==(const Memo& o) const { return s_ == o.s_; }

 private:
  friend class Scope;
  // Recomputes at the next read and tells the readers so (the inputs changed outside any signal).
  void invalidate() const { s_->on_notify(); }
  struct State final : detail::Source, detail::Observer {
    explicit State(std::function<T()> f) : fn(std::move(f)) {}
    void on_notify() override {
      if (dirty) return;
      dirty = true;
      notify();
    }
    void refresh() {
      if (!dirty && value) return;
      begin_run();
      detail::TrackingScope ts(this);
      value = fn();
      dirty = false;
    }
    std::function<T()> fn;
    std::optional<T> value;
    bool dirty = true;
  };
  std::shared_ptr<State> s_;
};

}  // namespace ui
