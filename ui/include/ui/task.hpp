#pragma once
// Tasks: C++20 coroutines resumed on the UI loop.
//
//   ui::Task<void> load(ui::Signal<std::string> out, std::filesystem::path path) {
//     auto job = ui::run_blocking([path] { return read_big_file(path); });  // runs on a worker thread when awaited
//     std::string text = co_await job;                                     // back on the UI thread
//     co_await ui::sleep_for(std::chrono::milliseconds(100));               // a UI-loop timer
//     auto child = count_words(text);
//     int words = co_await child;                                          // a child task
//     out.set(std::move(text));
//   }
//
// A task is started by `Scope::spawn` (owned by its component and dropped with it) or `Runtime::spawn`. Every
// resumption goes through the scheduler onto the UI thread and first checks that the owning task is still alive,
// so a late worker result or timer never touches freed state. Awaiting a `Task` runs it as a child and yields its
// result or rethrows its exception.
//
// Tasks, `run_blocking` and `wait_for` are awaited from a named variable only (`co_await job`): g++ 12 destroys
// some temporaries of a `co_await` expression twice (a lambda with captures, an aggregate built in place), so
// `co_await ui::run_blocking([path] {...})` or `co_await child(Options{...})` would free memory twice. Those forms
// do not compile. `sleep_for` and `Channel::recv` take no such values and may be awaited in place.

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace ui {

/// The UI loop as the runtime and the tasks see it; hosts implement it (a GLib main loop, a test loop).
class Scheduler {
 public:
  virtual ~Scheduler() = default;
  /// Runs `fn` on the UI thread soon, after what is already posted. Callable from any thread.
  virtual void post(std::function<void()> fn) = 0;
  /// Runs `fn` on the UI thread once `delay` has passed; returns an id for `cancel_timer`. UI thread only.
  virtual std::uint64_t start_timer(std::chrono::milliseconds delay, std::function<void()> fn) = 0;
  /// Cancels a timer that has not fired; unknown or fired ids are ignored. UI thread only.
  virtual void cancel_timer(std::uint64_t id) = 0;
  /// Runs `fn` on a worker thread (never the UI thread in a real host). Callable from any thread.
  virtual void run_on_worker(std::function<void()> fn) = 0;
};

namespace detail {

struct TaskRoot;

// Runs task steps inside an update batch and learns when a root task ends. The runtime implements it.
class TaskDriver {
 public:
  virtual ~TaskDriver() = default;
  virtual Scheduler& scheduler() = 0;
  virtual void run_step(const std::function<void()>& step) = 0;
  virtual void task_finished(TaskRoot* root) = 0;
};

struct Instance;

// What every frame of a task knows: its root task (alive while its owner keeps it) and the scheduler, which
// outlives every task.
struct TaskLink {
  std::weak_ptr<TaskRoot> root;
  Scheduler* scheduler = nullptr;
};

struct TaskRoot {
  std::coroutine_handle<> frame;
  std::exception_ptr* error = nullptr;  // the root promise's slot
  TaskDriver* driver = nullptr;
  std::weak_ptr<Instance> owner;        // empty for tasks owned by the runtime
  ~TaskRoot() {
    if (frame) frame.destroy();
  }
};

// Resumes `h` now if its root task is alive (UI thread).
void resume_now(const TaskLink& link, std::coroutine_handle<> h);
// Posts `resume_now` to the UI thread (any thread).
void resume_later(const TaskLink& link, std::coroutine_handle<> h);

struct PromiseBase {
  TaskLink link;
  std::coroutine_handle<> continuation;
  std::exception_ptr error;

  std::suspend_always initial_suspend() noexcept { return {}; }
  struct Final {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
      auto c = h.promise().continuation;
      return c ? c : std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  Final final_suspend() noexcept { return {}; }
  void unhandled_exception() { error = std::current_exception(); }
};

template <class T>
struct Promise : PromiseBase {
  std::optional<T> value;
  template <class U = T>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
  T take() {
    if (error) std::rethrow_exception(error);
    return std::move(*value);
  }
};

template <>
struct Promise<void> : PromiseBase {
  void return_void() {}
  void take() {
    if (error) std::rethrow_exception(error);
  }
};

}  // namespace detail

/// A lazily started coroutine producing a T. Move-only; destroying it destroys its frame.
template <class T = void>
class [[nodiscard]] Task {
 public:
  using value_type = T;
  struct promise_type : detail::Promise<T> {
    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
  };

  Task() = default;
  Task(Task&& o) noexcept : h_(std::exchange(o.h_, {})) {}
  Task& operator=(Task&& o) noexcept {
    if (this != &o) {
      if (h_) h_.destroy();
      h_ = std::exchange(o.h_, {});
    }
    return *this;
  }
  ~Task() {
    if (h_) h_.destroy();
  }

  /// Runs the task as a child of the awaiting one; the variable keeps the finished frame until it goes.
  auto operator co_await() & noexcept { return Awaiter{h_}; }
  /// Awaiting a task straight from the call that makes it does not compile: name it first (see the top of this
  /// header for the g++ 12 fault this keeps out).
  auto operator co_await() && = delete;

  /// Hands the frame over (used by the runtime to start a root task).
  std::coroutine_handle<promise_type> release() { return std::exchange(h_, {}); }

 private:
  struct Awaiter {
    std::coroutine_handle<promise_type> h;
    bool await_ready() noexcept { return !h || h.done(); }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
      h.promise().continuation = parent;
      h.promise().link = parent.promise().link;
      return h;
    }
    T await_resume() { return h.promise().take(); }
  };
  explicit Task(std::coroutine_handle<promise_type> h) : h_(h) {}
  std::coroutine_handle<promise_type> h_;
};

namespace detail {
struct SleepAwaiter {
  std::chrono::milliseconds delay;
  Scheduler* scheduler = nullptr;
  std::uint64_t timer = 0;
  bool await_ready() noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> h) {
    auto link = h.promise().link;
    scheduler = link.scheduler;
    timer = scheduler->start_timer(delay, [link, h] { resume_now(link, h); });
  }
  void await_resume() noexcept { timer = 0; }
  ~SleepAwaiter() {
    if (timer && scheduler) scheduler->cancel_timer(timer);
  }
};

// Work for a worker thread, awaited from a named variable: its awaiter only points at it.
template <class F>
class BlockingJob {
 public:
  using R = std::invoke_result_t<F&>;
  explicit BlockingJob(F fn) : fn_(std::move(fn)) {}
  BlockingJob(const BlockingJob&) = delete;
  BlockingJob& operator=(const BlockingJob&) = delete;

  struct Awaiter {
    BlockingJob* job;
    bool await_ready() noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
      job->start(h.promise().link, h);
    }
    R await_resume() { return job->take(); }
  };
  Awaiter operator co_await() & noexcept { return Awaiter{this}; }
  /// `co_await ui::run_blocking(...)` in place does not compile: name the job first (see the top of this header).
  Awaiter operator co_await() && = delete;

 private:
  using Stored = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  struct State {
    std::optional<Stored> value;
    std::exception_ptr error;
  };
  void start(const TaskLink& link, std::coroutine_handle<> h) {
    link.scheduler->run_on_worker([st = st_, f = std::move(fn_), link, h]() mutable {
      try {
        if constexpr (std::is_void_v<R>) {
          f();
          st->value.emplace();
        } else {
          st->value.emplace(f());
        }
      } catch (...) {
        st->error = std::current_exception();
      }
      resume_later(link, h);
    });
  }
  R take() {
    if (st_->error) std::rethrow_exception(st_->error);
    if constexpr (!std::is_void_v<R>) return std::move(*st_->value);
  }
  F fn_;
  // Shared with the worker, which may finish after the task (and this job) are gone.
  std::shared_ptr<State> st_ = std::make_shared<State>();
};
}  // namespace detail

/// Suspends the task for `delay` on a UI-loop timer (cancelled if the task is dropped meanwhile).
inline detail::SleepAwaiter sleep_for(std::chrono::milliseconds delay) { return detail::SleepAwaiter{delay}; }

/// A job that, when awaited, runs `fn` on a worker thread and resumes the task on the UI thread with its result
/// (or its exception). `fn` must not touch UI state; if the task is dropped meanwhile, the result is discarded.
/// Await it from a named variable: `auto job = ui::run_blocking(fn); auto r = co_await job;`.
template <class F>
detail::BlockingJob<F> run_blocking(F fn) {
  return detail::BlockingJob<F>(std::move(fn));
}

/// Completes a `wait_for` awaitable. Copyable, callable from any thread; only the first call counts.
template <class T>
class Resolver {
 public:
  struct State {
    std::mutex m;
    std::optional<T> value;
    std::coroutine_handle<> waiter;
    detail::TaskLink link;
  };
  explicit Resolver(std::shared_ptr<State> s) : s_(std::move(s)) {}
  void operator()(T v) const {
    std::coroutine_handle<> h;
    detail::TaskLink link;
    {
      std::lock_guard lock(s_->m);
      if (s_->value) return;
      s_->value.emplace(std::move(v));
      h = std::exchange(s_->waiter, {});
      link = s_->link;
    }
    if (h) detail::resume_later(link, h);
  }

 private:
  std::shared_ptr<State> s_;
};

namespace detail {
// A callback-style operation, awaited from a named variable: its awaiter only points at it.
template <class T, class Start>
class Pending {
 public:
  using State = typename Resolver<T>::State;
  explicit Pending(Start start) : start_(std::move(start)) {}
  Pending(const Pending&) = delete;
  Pending& operator=(const Pending&) = delete;

  struct Awaiter {
    Pending* op;
    bool await_ready() noexcept { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> h) {
      return op->start(h.promise().link, h);
    }
    T await_resume() { return std::move(*op->st_->value); }
  };
  Awaiter operator co_await() & noexcept { return Awaiter{this}; }
  /// `co_await ui::wait_for(...)` in place does not compile: name the operation first (see the top of this header).
  Awaiter operator co_await() && = delete;

 private:
  bool start(const TaskLink& link, std::coroutine_handle<> h) {
    st_->link = link;
    start_(Resolver<T>(st_));
    std::lock_guard lock(st_->m);
    if (st_->value) return false;
    st_->waiter = h;
    return true;
  }
  Start start_;
  std::shared_ptr<State> st_ = std::make_shared<State>();
};
}  // namespace detail

/// Awaits a callback-style operation: when awaited, `start` receives a `Resolver<T>` and arranges for it to be
/// called once with the result (dialogs, HTTP replies, process lines). The task resumes on the UI thread. Await
/// it from a named variable: `auto op = ui::wait_for<T>(start); T v = co_await op;`.
template <class T, class Start>
detail::Pending<T, Start> wait_for(Start start) {
  return detail::Pending<T, Start>(std::move(start));
}

/// An unbounded channel: `send` never blocks and never fails; `recv` suspends until a value is there. Copies share
/// one queue; `==` compares identity. UI thread only; values arrive in the order sent.
template <class T>
class Channel {
 public:
  Channel() : s_(std::make_shared<State>()) {}

  void send(T v) const {
    s_->queue.push_back(std::move(v));
    if (s_->waiter) {
      auto h = std::exchange(s_->waiter, {});
      detail::resume_later(s_->link, h);
    }
  }

  /// Awaitable: the next value, in the order sent.
  auto recv() const { return RecvAwaiter{s_}; }

  std::size_t pending() const { return s_->queue.size(); }
  bool operator==(const Channel& o) const { return s_ == o.s_; }

 private:
  struct State {
    std::deque<T> queue;
    std::coroutine_handle<> waiter;
    detail::TaskLink link;
  };
  struct RecvAwaiter {
    std::shared_ptr<State> st;
    bool waiting = false;
    bool await_ready() noexcept { return !st->queue.empty(); }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) {
      st->link = h.promise().link;
      st->waiter = h;
      waiting = true;
    }
    T await_resume() {
      waiting = false;
      T v = std::move(st->queue.front());
      st->queue.pop_front();
      return v;
    }
    ~RecvAwaiter() {
      if (waiting) st->waiter = {};
    }
  };
  std::shared_ptr<State> s_;
};

}  // namespace ui
