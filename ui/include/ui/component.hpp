#pragma once
// Components, hooks and the runtime.
//
//   struct CounterProps {
//     int start = 0;
//     bool operator==(const CounterProps&) const = default;
//     ui::Node render(ui::Scope& s) const {
//       auto n = s.use_signal([&] { return start; });
//       return ui::el("button").id("inc").text(std::to_string(n.read())).on_click([n] { n.set(n.peek() + 1); });
//     }
//   };
//
// Hooks (`use_*` but `use_platform`, and `provide_context`) must be called in the same order on every render of
// an instance; a change of order is a bug, reported like a render that throws. Handlers run on the UI thread inside an update batch: writes
// are collected, and after the outermost handler returns the runtime re-renders dirty components parents first,
// sends one edit batch to the host, then runs the effects that are due.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <utility>
#include <vector>

#include "ui/edit.hpp"
#include "ui/node.hpp"
#include "ui/platform.hpp"
#include "ui/signal.hpp"
#include "ui/task.hpp"

namespace ui {

namespace detail {
struct Instance;
class Reconciler;
template <class T, class D, class F>
struct ResourceLoader;
struct HookBase {
  virtual ~HookBase() = default;
};
struct EffectState;
struct EffectHook : HookBase {
  explicit EffectHook(std::shared_ptr<EffectState> e) : effect(std::move(e)) {}
  std::shared_ptr<EffectState> effect;
};
template <class Sig>
struct CallbackSlot {
  std::function<Sig> fn;
};
}  // namespace detail

/// A handler passed to a child as a prop. `==` compares identity (two empty callbacks are equal), so a callback
/// from `Scope::use_callback` keeps the child's props equal across renders while always calling the function of
/// the latest render. A callback built inline makes the child render again each time.
template <class Sig>
class Callback;

template <class R, class... Args>
class Callback<R(Args...)> {
 public:
  Callback() = default;
  template <class F>
    requires std::is_invocable_r_v<R, F&, Args...> && (!std::is_same_v<std::decay_t<F>, Callback>)
  Callback(F f) : slot_(std::make_shared<detail::CallbackSlot<R(Args...)>>()) {  // NOLINT: implicit on purpose
    slot_->fn = std::move(f);
  }
  explicit operator bool() const { return slot_ && slot_->fn; }
  /// Calls the function; an empty callback does nothing (and returns a default R).
  R operator()(Args... args) const {
    if (!*this) {
      if constexpr (std::is_void_v<R>) return;
      else return R{};
    }
    return slot_->fn(std::forward<Args>(args)...);
  }
  bool operator==(const Callback& o) const { return slot_ == o.slot_; }

 private:
  friend class Scope;
  std::shared_ptr<detail::CallbackSlot<R(Args...)>> slot_;
};

/// Options of a document listener. `prevent_keys`: key combos such as "Ctrl+S", "Ctrl+Shift+Z" or "Escape" whose
/// default action (the web view's own key bindings) the page prevents synchronously, whatever element has the
/// focus and whether or not a listener stops the event. A combo matches a key event whose key equals its last
/// part (letters in either case) with exactly the Ctrl, Alt and Meta modifiers it names; Shift must be held when
/// named and is ignored otherwise. The listener still receives every event of its type.
struct DocumentListenOptions {
  std::vector<std::string> prevent_keys;
};

/// Starts tasks owned by a component from handlers; a task started after the component is gone is dropped.
class Spawner {
 public:
  Spawner() = default;
  void spawn(Task<void> task) const;

 private:
  friend class Scope;
  template <class T, class D, class F>
  friend struct detail::ResourceLoader;
  explicit Spawner(std::weak_ptr<detail::Instance> inst) : inst_(std::move(inst)) {}
  // Starts `task` and returns its handle for `cancel`; an empty handle when the component is gone.
  std::weak_ptr<detail::TaskRoot> start(Task<void> task) const;
  // Drops a task started by `start` (nothing when it has ended).
  void cancel(const std::weak_ptr<detail::TaskRoot>& task) const;
  std::weak_ptr<detail::Instance> inst_;
};

/// What `Scope::use_resource` shows of its load. Reading subscribes like a signal; `==` is identity.
template <class T>
class Resource {
 public:
  struct State {
    bool loading = true;
    std::optional<T> value;  // the result of the last load that ended well; kept while a newer one runs
    std::optional<std::string> error;  // what the last load threw (its `what()`), until the next one starts
  };
  /// Whether a load is running.
  bool loading() const { return st_.read().loading; }
  const std::optional<T>& value() const { return st_.read().value; }
  const std::optional<std::string>& error() const { return st_.read().error; }
  /// Starts the load again with the same inputs (a retry button); a running load is dropped.
  void reload() const {
    if (reload_) (*reload_)();
  }
  bool operator==(const Resource& o) const { return st_ == o.st_; }

 private:
  friend class Scope;
  Resource(Signal<State> st, std::shared_ptr<std::function<void()>> reload)
      : st_(std::move(st)), reload_(std::move(reload)) {}
  Signal<State> st_;
  std::shared_ptr<std::function<void()>> reload_;
};

namespace detail {
// Runs one load and writes its outcome, unless a newer load started meanwhile. `load` (a coroutine lambda,
// perhaps with captures) and `deps` live in this frame for as long as the load runs.
template <class T, class D, class F>
Task<void> run_resource(std::shared_ptr<F> load, D deps, Signal<typename Resource<T>::State> st,
                        std::shared_ptr<std::uint64_t> current, std::uint64_t mine) {
  std::optional<T> value;
  std::optional<std::string> error;
  try {
    auto task = (*load)(deps);
    value.emplace(co_await task);
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "unknown error";
  }
  if (*current != mine) co_return;
  st.with_mut([&](typename Resource<T>::State& s) {
    s.loading = false;
    if (value) s.value = std::move(value);
    s.error = std::move(error);
  });
}

template <class T, class D, class F>
struct ResourceLoader {
  Signal<typename Resource<T>::State> state{typename Resource<T>::State{}};
  D deps;
  std::shared_ptr<F> load;
  Spawner spawner;
  std::shared_ptr<std::uint64_t> current = std::make_shared<std::uint64_t>(0);
  std::weak_ptr<TaskRoot> running;

  void start() {
    spawner.cancel(running);
    const std::uint64_t mine = ++*current;
    state.with_mut([](typename Resource<T>::State& s) {
      s.loading = true;
      s.error.reset();
    });
    running = spawner.start(run_resource<T, D, F>(load, deps, state, current, mine));
  }
};
}  // namespace detail

/// The handle of a component's coroutine: `send` queues a value for it and never blocks. `==` is identity.
template <class T>
class Coroutine {
 public:
  Coroutine() = default;
  explicit Coroutine(Channel<T> ch) : ch_(std::move(ch)) {}
  void send(T v) const { ch_.send(std::move(v)); }
  bool operator==(const Coroutine&) const = default;

 private:
  Channel<T> ch_;
};

/// The hooks of one component instance, handed to `render`. Valid only during that render; handlers capture the
/// handles the hooks return, never the scope.
class Scope {
 public:
  /// A signal created at the first render from `init()` (or from `init` itself when it is not callable) and
  /// returned unchanged by every later render of this instance.
  template <class F>
  auto use_signal(F&& init) {
    if constexpr (std::is_invocable_v<F&>) {
      using T = std::decay_t<std::invoke_result_t<F&>>;
      return hook<SignalHook<T>>([&] { return Signal<T>(init()); }).value;
    } else {
      using T = std::decay_t<F>;
      return hook<SignalHook<T>>([&] { return Signal<T>(T(std::forward<F>(init))); }).value;
    }
  }

  /// A memo over `fn`, recomputed when a signal it read was written; the closure of the latest render is the one
  /// that recomputes.
  template <class F>
  auto use_memo(F fn) {
    using T = std::decay_t<std::invoke_result_t<F&>>;
    auto& h = hook<MemoHook<T>>([&] { return Memo<T>(fn); });
    if (!h.first) h.value.replace(std::move(fn));
    h.first = false;
    return h.value;
  }

  /// A memo that also follows `deps`, values from props compared with `==` (one value, or several in a
  /// `std::tuple`): recomputed at the first read after a render whose deps differ from the last render's, and
  /// after a write of a signal it read.
  ///   auto shown = s.use_memo(std::tuple(filter, sort), [&] { return visible_rows(rows.read(), filter, sort); });
  template <class D, class F>
  auto use_memo(D deps, F fn) {
    using T = std::decay_t<std::invoke_result_t<F&>>;
    auto& h = hook<MemoDepsHook<T, D>>([&] { return MemoDepsHook<T, D>(Memo<T>(fn), deps); });
    if (!h.first) {
      h.value.replace(std::move(fn));
      if (!(h.deps == deps)) {
        h.deps = std::move(deps);
        h.value.invalidate();
      }
    }
    h.first = false;
    return h.value;
  }

  /// An effect: runs after the render that created it, then again whenever a signal it read during its last run
  /// is written. The closure is replaced at each render, so a re-run sees the latest props. Effects run in
  /// creation order; it is dropped with the instance.
  void use_effect(std::function<void()> fn);

  /// An effect that also follows `deps` (values from props compared with `==`; several in a `std::tuple`): runs
  /// after the render that created it, after each render whose deps differ from the last render's, and when a
  /// signal it read is written.
  ///   s.use_effect(book_id, [=] { pages.set({}); });
  template <class D>
  void use_effect(D deps, std::function<void()> fn) {
    bool changed = false;
    auto& h = hook<EffectDepsHook<D>>([&] { return EffectDepsHook<D>(new_effect(), deps); });
    if (!h.first && !(h.deps == deps)) {
      h.deps = std::move(deps);
      changed = true;
    }
    h.first = false;
    set_effect(h, std::move(fn), changed);
  }

  /// A callback whose identity is stable for this instance and that always calls the `fn` of the latest render.
  template <class Sig, class F>
  Callback<Sig> use_callback(F fn) {
    auto& h = hook<CallbackHook<Sig>>([] {
      Callback<Sig> c;
      c.slot_ = std::make_shared<detail::CallbackSlot<Sig>>();
      return c;
    });
    h.value.slot_->fn = std::move(fn);
    return h.value;
  }

  /// Provides `value` to the descendants, found by type with `use_context<T>()`; created at the first render and
  /// kept (provide a `Signal` to share a changing value). Returns the stored value.
  template <class T>
  const T& provide_context(T value) {
    auto& h = hook<ContextHook<T>>([&] { return std::make_shared<T>(std::move(value)); });
    if (h.first) register_context(typeid(T), h.value);
    h.first = false;
    return *h.value;
  }

  /// A copy of the value of type T provided by the nearest ancestor (this instance included), or nothing.
  template <class T>
  std::optional<T> use_context() const {
    auto p = find_context(typeid(T));
    if (!p) return std::nullopt;
    return *static_cast<const T*>(p.get());
  }

  /// An async load keyed by `deps` (values from props or signals, compared with `==`; several in a `std::tuple`):
  /// `load(deps)` returns a `ui::Task<T>`, started after the first render and again after every render whose
  /// deps differ from the last load's. A load still running when a newer one starts is dropped, so a stale
  /// result never shows. The load is owned by this instance (dropped with it); `load` is kept while it runs.
  ///   auto page = s.use_resource(std::tuple(book_id, index), [](const auto& k) -> ui::Task<std::string> {
  ///     auto job = ui::run_blocking([k] { return render_page(std::get<0>(k), std::get<1>(k)); });
  ///     co_return co_await job;
  ///   });
  ///   if (page.loading()) ...; else if (page.error()) ...; else show(*page.value());
  template <class D, class F>
  auto use_resource(D deps, F load) {
    using T = typename std::decay_t<std::invoke_result_t<F&, const D&>>::value_type;
    using Loader = detail::ResourceLoader<T, D, F>;
    auto& h = hook<ResourceHook<Loader>>([&] {
      auto l = std::make_shared<Loader>(Loader{.deps = deps,
                                               .load = std::make_shared<F>(load),
                                               .spawner = spawner(),
                                               .current = std::make_shared<std::uint64_t>(0),
                                               .running = {}});
      return l;
    });
    Loader& l = *h.loader;
    if (h.first || !(l.deps == deps)) {
      l.deps = std::move(deps);
      l.load = std::make_shared<F>(std::move(load));
      l.start();
    }
    h.first = false;
    return Resource<T>(l.state, h.reload);
  }

  /// A coroutine created at the first render: `body(channel)` is spawned as a task owned by this instance and
  /// receives every value sent through the returned handle, in order. `body` is kept with the instance, so a
  /// coroutine lambda may use its captures for as long as it runs.
  template <class T, class F>
  Coroutine<T> use_coroutine(F body) {
    auto& h = hook<CoroutineHook<T>>([] { return Channel<T>(); });
    if (h.first) {
      auto kept = std::make_shared<F>(std::move(body));
      h.body = kept;
      spawn((*kept)(h.value));
    }
    h.first = false;
    return Coroutine<T>(h.value);
  }

  /// Registers `handler` (taking `const ui::Event&` or nothing) for `type` events anywhere in the document, after
  /// the element listeners on the way unless one stopped propagation; events that do not bubble never reach it.
  /// Replaced at each render; removed with the instance. `options.prevent_keys` names key combos whose default
  /// action the page prevents at once, before any element sees the key (see `DocumentListenOptions`):
  ///   s.use_document_listener("keydown", on_key, {.prevent_keys = {"Ctrl+S", "Ctrl+K", "Ctrl+O"}});
  template <class F>
  void use_document_listener(std::string type, F&& handler, DocumentListenOptions options = {}) {
    document_listener(std::move(type), detail::make_handler(std::forward<F>(handler)), std::move(options));
  }

  /// The host's dialogs, clipboard and scheduler (see ui/platform.hpp); not a hook, callable anywhere in render.
  Platform use_platform() const;

  /// Starts `task` owned by this instance (it is dropped with the instance). It first runs after this render.
  void spawn(Task<void> task);
  /// A handle for starting owned tasks from handlers.
  Spawner spawner() const;

 private:
  friend class detail::Reconciler;
  friend struct detail::Instance;
  explicit Scope(detail::Instance& inst) : inst_(inst) {}

  template <class T>
  struct SignalHook : detail::HookBase {
    explicit SignalHook(Signal<T> v) : value(std::move(v)) {}
    Signal<T> value;
  };
  template <class T>
  struct MemoHook : detail::HookBase {
    explicit MemoHook(Memo<T> v) : value(std::move(v)) {}
    Memo<T> value;
    bool first = true;
  };
  template <class T, class D>
  struct MemoDepsHook : detail::HookBase {
    MemoDepsHook(Memo<T> v, D d) : value(std::move(v)), deps(std::move(d)) {}
    Memo<T> value;
    D deps;
    bool first = true;
  };
  template <class D>
  struct EffectDepsHook : detail::EffectHook {
    EffectDepsHook(std::shared_ptr<detail::EffectState> e, D d) : EffectHook(std::move(e)), deps(std::move(d)) {}
    D deps;
    bool first = true;
  };
  template <class Sig>
  struct CallbackHook : detail::HookBase {
    explicit CallbackHook(Callback<Sig> v) : value(std::move(v)) {}
    Callback<Sig> value;
  };
  template <class T>
  struct ContextHook : detail::HookBase {
    explicit ContextHook(std::shared_ptr<T> v) : value(std::move(v)) {}
    std::shared_ptr<T> value;
    bool first = true;
  };
  template <class L>
  struct ResourceHook : detail::HookBase {
    explicit ResourceHook(std::shared_ptr<L> l)
        : loader(l), reload(std::make_shared<std::function<void()>>([w = std::weak_ptr<L>(l)] {
            if (auto x = w.lock()) x->start();
          })) {}
    std::shared_ptr<L> loader;
    std::shared_ptr<std::function<void()>> reload;
    bool first = true;
  };
  template <class T>
  struct CoroutineHook : detail::HookBase {
    explicit CoroutineHook(Channel<T> v) : value(std::move(v)) {}
    Channel<T> value;
    std::shared_ptr<void> body;
    bool first = true;
  };

  // The hook at the cursor: created with `make()` at the first render, type-checked on later ones.
  template <class H, class Make>
  H& hook(Make&& make) {
    detail::HookBase* slot = next_slot();
    if (!slot) {
      auto owned = std::make_unique<H>(make());
      H& ref = *owned;
      push_slot(std::move(owned));
      return ref;
    }
    auto* h = dynamic_cast<H*>(slot);
    if (!h) throw std::logic_error("ui: hooks called in a different order than in the first render");
    return *h;
  }
  void document_listener(std::string type, Handler handler, DocumentListenOptions options);
  std::shared_ptr<detail::EffectState> new_effect();
  // Installs the closure of this render; the effect runs after the render that created it, and after this one
  // when `again`.
  void set_effect(detail::EffectHook& h, std::function<void()> fn, bool again);
  detail::HookBase* next_slot();
  void push_slot(std::unique_ptr<detail::HookBase> h);
  void register_context(const std::type_info& t, std::shared_ptr<void> value);
  std::shared_ptr<void> find_context(const std::type_info& t) const;

  detail::Instance& inst_;
};

/// Runs one component tree against one host. Create it on the UI thread; everything it does happens there.
class Runtime {
 public:
  Runtime(Host& host, Scheduler& scheduler);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  /// Mounts `root` into the host's root container and flushes (one batch, then the first effects).
  void mount(Node root);
  /// Unmounts the tree (its tasks are dropped) and sends the removal.
  void unmount();

  /// Dispatches a host event: the listeners on `path` run in order inside one batch, stopping after one that
  /// stops propagation, then the document listeners; an `input` or `change` event first records the target's
  /// live value. Events for unknown ids are ignored.
  void dispatch(const HostEvent& e);

  /// Renders what is dirty, sends the batch, runs due effects; repeats while effects dirty more, up to a limit.
  /// Called by itself after handlers and task steps; call it after writing signals from outside.
  void flush();

  /// Runs `fn` as one update batch (writes inside are flushed once at the end).
  void batch(const std::function<void()>& fn);

  /// Starts a task owned by the runtime (dropped by `unmount`).
  void spawn(Task<void> task);

  Scheduler& scheduler();

  /// The dialogs and clipboard that components reach with `Scope::use_platform()` (the host's own; until a host
  /// sets them, dialogs that cancel and answer No, and a clipboard in memory). They must outlive the runtime.
  void set_platform(Dialogs& dialogs, Clipboard& clipboard);
  Platform platform();

  /// Where failures of view code go: a render, handler, effect or task that threw. The runtime goes on: a render
  /// that threw keeps its component's last output (nothing, at its first render) and renders again when a signal
  /// it read before throwing is written or its parent gives it new props; a handler that threw ends its event
  /// (its writes are still drawn). Without a handler each failure is a line on standard error.
  void set_error_handler(std::function<void(const std::string&)> fn);

 private:
  friend class detail::Reconciler;
  std::unique_ptr<detail::Reconciler> r_;
};

}  // namespace ui
