// The runtime: component instances and hooks, update batches, event dispatch, effects, tasks and the flush
// loop. The tree work (mounting and the keyed diff) is in diff.cpp.

#include "reconciler.hpp"

namespace ui::detail {

namespace {
// Upper bound on the render-and-effect rounds of one flush. An effect that writes a signal it also
// reads queues itself again each round and would otherwise keep flush() from returning.
constexpr int kMaxFlushRounds = 100;
}  // namespace

// One update batch: writes inside it are flushed once, when the outermost batch finishes. Code that throws out
// of a batch still closes it, and its writes are drawn from the loop.
class Reconciler::BatchScope {
 public:
  // Depth counts nested scopes, and request_flush() posts nothing while it is above zero, so each
  // increment has to be matched by one decrement, in finish() or in the destructor.
  explicit BatchScope(Reconciler& r) : r_(r) { ++r_.depth_; }
  ~BatchScope() {
    // Reached when the body threw before finish(). Flushing here could throw during unwinding, so
    // the outermost scope only posts a flush.
    if (!done_ && --r_.depth_ == 0) r_.request_flush();
  }
  void finish() {
    // Set before the decrement: if flush() throws, the destructor still runs and must not lower
    // the depth a second time.
    done_ = true;
    if (--r_.depth_ == 0) r_.flush();
  }

 private:
  Reconciler& r_;
  bool done_ = false;
};

// One resume of a coroutine is one batch: signals written between two suspension points are drawn
// together when the step returns.
void Reconciler::run_step(const std::function<void()>& step) {
  BatchScope scope(*this);
  step();
  scope.finish();
}

namespace {
// Runs view code, reporting what it throws; returns false when it threw.
template <class F>
bool guarded(Reconciler& r, std::string_view what, std::string_view of, F&& f) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    // The message joins the pieces, so a throwing click handler gives "handler of click failed: "
    // and then the exception's text.
    r.report(std::string(what).append(of).append(" failed: ").append(e.what()));
  } catch (...) {
    r.report(std::string(what).append(of).append(" failed"));
  }
  return false;
}
}  // namespace

void Reconciler::report(const std::string& message) {
  if (on_error_) {
    on_error_(message);
  } else {
    std::fprintf(stderr, "ui: %s\n", message.c_str());
  }
}

void Reconciler::task_finished(TaskRoot* root) {
  if (root->error && *root->error) {
    // The stored exception is thrown again only so that guarded() can read its message and report
    // it. This comes before the drop below because root->error points into the coroutine's
    // promise.
    guarded(*this, "task", "", [&] { std::rethrow_exception(*root->error); });
  }
  auto drop = [root](std::vector<std::shared_ptr<TaskRoot>>& v) {
    std::erase_if(v, [root](const std::shared_ptr<TaskRoot>& t) { return t.get() == root; });
  };
  // A task sits in one list, its owner's or root_tasks_ when it has no owner. An owner that is
  // already gone took its list along, and the search of root_tasks_ then finds nothing.
  if (auto owner = root->owner.lock()) {
    drop(owner->tasks);
  } else {
    drop(root_tasks_);
  }
}

void Reconciler::mount_root(Node root) {
  BatchScope scope(*this);
  // Both trees are handled inside the same batch, so replacing a mounted root does not flush
  // between removing the old tree and creating the new one.
  if (root_.kind() != Node::Kind::Empty || mounted_) unmount_root_inner();
  root_ = std::move(root);
  mount(root_, nullptr, kRootId, 0);
  mounted_ = true;
  scope.finish();
}

void Reconciler::unmount_root() {
  BatchScope scope(*this);
  unmount_root_inner();
  // Tasks without an owner end here or in teardown(). mount_root() replaces the tree through
  // unmount_root_inner() and leaves them running.
  root_tasks_.clear();
  scope.finish();
}

void Reconciler::batch(const std::function<void()>& fn) {
  BatchScope scope(*this);
  fn();
  scope.finish();
}

// Takes the coroutine out of `task` and gives it to a TaskRoot. The list entry is the lasting
// strong reference: the link handed to the scheduler is locked before each resume, so erasing the
// entry is what stops the task. The returned weak pointer serves cancel() and does not keep the
// task alive.
std::weak_ptr<TaskRoot> Reconciler::spawn(Task<void> task, const std::shared_ptr<Instance>& owner) {
  auto h = task.release();
  if (!h) return {};
  auto root = std::make_shared<TaskRoot>();
  root->frame = h;
  root->error = &h.promise().error;
  root->driver = this;
  h.promise().link = TaskLink{root, &sched_};
  if (owner) {
    root->owner = owner;
    owner->tasks.push_back(root);
  } else {
    root_tasks_.push_back(root);
  }
  // Never run a task inside a render or a handler: its first step comes from the loop.
  resume_later(h.promise().link, h);
  return root;
}

void Reconciler::cancel(const std::weak_ptr<TaskRoot>& task) {
  // The local reference keeps the root valid while it is erased from its list. A resume that is
  // still posted later finds its link expired and does nothing.
  auto root = task.lock();
  if (!root) return;
  auto drop = [&](std::vector<std::shared_ptr<TaskRoot>>& v) { std::erase(v, root); };
  if (auto owner = root->owner.lock()) {
    drop(owner->tasks);
  } else {
    drop(root_tasks_);
  }
}

void Reconciler::dispatch(const HostEvent& e) {
  // The page may still show a control enabled that the latest render disabled (a fast double click).
  if (disabled_target(e)) return;
  BatchScope scope(*this);
  const std::string& type = e.event.type;
  if (type == "input" || type == "change") {
    // Remembered for restore_controlled(), which the flush runs after the renders this event
    // causes.
    controlled_target_ = e.target;
    auto it = live_.find(e.target);
    if (it != live_.end()) {
      if (Props* p = it->second->props_.get()) {
        // Records what the field shows after the user's edit, not what the state says. The later
        // comparison with `value` tells whether the handler accepted it.
        if (p->value) p->live_value = e.event.value;
        if (type == "change" && p->checked) p->live_checked = e.event.checked;
      }
    }
  }
  const bool bubbling = bubbles(type);
  // An event that does not bubble counts as stopped from the start, so the document listeners
  // below do not see it, and the loop ends at the first path entry other than the target.
  bool stopped = !bubbling;
  for (NodeId id : e.path) {
    if (!bubbling && id != e.target) break;
    auto it = live_.find(id);
    if (it == live_.end()) continue;
    const Listener* found = nullptr;
    // There is no break, so with several listeners of one type on a node the last one is used.
    for (const auto& l : it->second->listeners_) {
      if (l.type == type) found = &l;
    }
    if (!found) continue;
    Handler h = found->handler;  // the handler may re-render and replace what `found` points at
    // Copied before the handler runs, for the same reason as the handler itself.
    bool stop = found->options.stop_propagation;
    // A handler that throws ends the dispatch; what it wrote before is still drawn.
    if (h && !guarded(*this, "handler of ", type, [&] { h(e.event); })) stop = true;
    if (stop) {
      stopped = true;
      break;
    }
  }
  if (!stopped) {
    auto it = doc_listeners_.find(type);
    if (it != doc_listeners_.end()) {
      auto list = it->second;  // handlers may add or remove listeners
      for (const auto& l : list) {
        // The copied list still holds listeners that an earlier handler removed; `alive` filters
        // them out. Listeners added meanwhile are not in the copy and wait for the next event.
        if (l->alive && l->handler) {
          Handler h = l->handler;
          if (!guarded(*this, "document handler of ", type, [&] { h(e.event); })) break;
        }
      }
    }
  }
  scope.finish();
}

void Reconciler::flush() {
  // An effect or handler may end a batch while a flush is under way. The inner call returns at
  // once, and the running loop picks up what was queued.
  if (flushing_) return;
  flushing_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{flushing_};
  flush_posted_ = false;
  int round = 0;
  for (; round < kMaxFlushRounds; ++round) {
    // The order within a round matters: renders settle the tree, the controlled field is compared
    // with the settled props, the host gets the edits, and only then do effects run, so they find
    // the host up to date.
    render_dirty();
    restore_controlled();
    send();
    if (effects_.empty() && dirty_.empty()) break;
    run_effects();
    if (effects_.empty() && dirty_.empty()) {
      // Effects can leave edits without queuing a render, and no further round would send them.
      send();
      break;
    }
  }
  // Both breaks leave `round` below the limit, so equality means the last round still left work.
  // That work is dropped, and the flags are cleared with it: an effect left marked as queued would
  // be ignored by queue_effect() from then on.
  if (round == kMaxFlushRounds) {
    report("effects kept re-running; stopped after " + std::to_string(kMaxFlushRounds) + " rounds");
    for (auto& e : effects_) e->queued = false;
    effects_.clear();
    for (auto& d : dirty_) d->dirty = false;
    dirty_.clear();
    send();
  }
}

void Reconciler::restore_controlled() {
  // Taken and cleared in one step, so later rounds of the flush do not check the field again.
  const NodeId id = std::exchange(controlled_target_, 0);
  if (!id) return;
  auto it = live_.find(id);
  if (it == live_.end()) return;
  Props* p = it->second->props_.get();
  if (!p) return;
  // With state "abc" and the user typing "abcd", live_value is "abcd". A handler that ignores the
  // input leaves value at "abc", so the field is set back; one that stores "abcd" makes both equal
  // and no edit is sent.
  if (p->value && p->value != p->live_value) {
    emit({.op = Op::SetProperty, .id = id, .name = "value", .value = *p->value});
    p->live_value = p->value;
  }
  if (p->checked && p->checked != p->live_checked) {
    emit({.op = Op::SetProperty, .id = id, .name = "checked", .value = *p->checked ? "true" : "false"});
    p->live_checked = p->checked;
  }
}

void Reconciler::mark_dirty(Instance* inst) {
  if (!inst->dirty) {
    inst->dirty = true;
    // The shared pointer keeps an instance valid until its turn even if it is unmounted first;
    // render_dirty() then skips it by its `alive` flag.
    dirty_.push_back(inst->shared_from_this());
  }
  request_flush();
}

void Reconciler::queue_effect(const std::shared_ptr<EffectState>& e) {
  if (!e->queued && e->alive) {
    e->queued = true;
    effects_.push_back(e);
  }
  request_flush();
}

void Reconciler::add_doc_listener(const std::shared_ptr<DocListener>& l) {
  auto& list = doc_listeners_[l->type];
  const bool first = std::none_of(list.begin(), list.end(), [](auto& x) { return x->alive; });
  list.push_back(l);
  if (first) {
    // Forgetting the known keys makes refresh_doc_keys() see a fresh entry and send Listen even
    // when the key list is empty.
    doc_keys_.erase(l->type);
    refresh_doc_keys(l->type);
  }
}

void Reconciler::remove_doc_listener(const std::shared_ptr<DocListener>& l) {
  // Cleared before the erase, because dispatch() may be walking a copy of this list.
  l->alive = false;
  auto it = doc_listeners_.find(l->type);
  if (it == doc_listeners_.end()) return;
  std::erase_if(it->second, [&](auto& x) { return x == l; });
  if (it->second.empty()) {
    doc_listeners_.erase(it);
    doc_keys_.erase(l->type);
    if (!tearing_down_) batch_.push_back({.op = Op::Unlisten, .id = kRootId, .name = l->type});
  } else if (!tearing_down_) {
    refresh_doc_keys(l->type);
  }
}

void Reconciler::refresh_doc_keys(const std::string& type) {
  std::string keys;
  auto it = doc_listeners_.find(type);
  if (it != doc_listeners_.end()) {
    for (const auto& l : it->second) {
      for (const auto& k : l->prevent_keys) {
        if (!keys.empty()) keys += '\n';
        keys += k;
      }
    }
  }
  // The host is told only about changes. Combos "Ctrl+s" and "Escape" become one string with a
  // newline between them, and a type seen for the first time is sent even if that string is empty.
  auto [known, fresh] = doc_keys_.try_emplace(type, keys);
  if (!fresh && known->second == keys) return;
  known->second = keys;
  batch_.push_back({.op = Op::Listen, .id = kRootId, .name = type, .value = keys});
}

void Reconciler::request_flush() {
  // In each of these cases a flush is already certain to follow: the outermost batch ends, the
  // running loop goes round again, or the posted one runs.
  if (depth_ > 0 || flushing_ || flush_posted_) return;
  flush_posted_ = true;
  // The posted job can outlive this object, so it checks a weak flag that teardown() resets before
  // it touches `this`.
  sched_.post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.lock()) flush();
  });
}

void Reconciler::teardown() {
  // Set first, so that document listener hooks destroyed from here on queue no more edits.
  tearing_down_ = true;
  root_tasks_.clear();
  unmount(root_, false);
  root_ = Node();
  effects_.clear();
  dirty_.clear();
  alive_.reset();
}

void Reconciler::unmount_root_inner() {
  if (!mounted_) return;
  unmount(root_, true);
  root_ = Node();
  mounted_ = false;
}

void Reconciler::send() {
  // Deferred edits go last, after the others of this batch.
  for (auto& d : deferred_) batch_.push_back(std::move(d));
  deferred_.clear();
  if (!batch_.empty()) {
    // The host gets a local batch, so edits emitted while it applies them collect in batch_ and
    // are not lost; the storage is handed back only if there are none.
    EditBatch out;
    out.swap(batch_);
    host_.apply(out);
    // The next batch reuses the storage.
    out.clear();
    if (batch_.empty()) batch_.swap(out);
  }
  // The trees the batch replaced are freed once the host has it (a page applies it meanwhile).
  garbage_.clear();
}

void Reconciler::render_dirty() {
  while (!dirty_.empty()) {
    auto list = std::move(dirty_);
    dirty_.clear();
    // Parents come before their descendants, because rendering a parent can unmount or render a
    // child later in the list. Both flags are therefore read at each instance's turn.
    std::stable_sort(list.begin(), list.end(), [](auto& a, auto& b) { return a->depth < b->depth; });
    for (auto& inst : list) {
      if (inst->alive && inst->dirty) rerender(*inst, Anchor{0, inst.get()});
    }
  }
}

void Reconciler::run_effects() {
  // Effects queued while these run go into the emptied list and wait for the next round.
  auto list = std::move(effects_);
  effects_.clear();
  for (auto& e : list) {
    // Cleared before the run, so that an effect which writes a signal it has read can be queued
    // again.
    e->queued = false;
    if (!e->alive || !e->fn) continue;
    e->begin_run();
    TrackingScope ts(e.get());
    // Runs a copy, so the callable stays valid even if e->fn is replaced meanwhile.
    auto fn = e->fn;
    guarded(*this, "effect", "", fn);
  }
}

void EffectState::on_notify() {
  if (alive) r->queue_effect(shared_from_this());
}

void Instance::on_notify() {
  if (alive) r->mark_dirty(this);
}

DocListenerHook::~DocListenerHook() {
  if (listener) listener->r->remove_doc_listener(listener);
}

void resume_now(const TaskLink& link, std::coroutine_handle<> h) {
  // The link is locked before the handle is looked at: once the root is gone the frame may be too,
  // and h.done() would read freed memory.
  auto root = link.root.lock();
  if (!root || !h || h.done()) return;
  TaskDriver* driver = root->driver;
  driver->run_step([&] { h.resume(); });
  // Tests the root's own frame and not `h`, since the handle resumed may belong to another
  // coroutine under the same root.
  if (root->frame && root->frame.done()) driver->task_finished(root.get());
}

void resume_later(const TaskLink& link, std::coroutine_handle<> h) {
  link.scheduler->post([link, h] { resume_now(link, h); });
}

}  // namespace ui::detail

namespace ui {

// Hooks are matched by call order: the k-th hook call of a render gets slot k, so a component has
// to call its hooks in the same order every time. Null means that this call has no slot yet.
detail::HookBase* Scope::next_slot() {
  if (inst_.cursor < inst_.hooks.size()) return inst_.hooks[inst_.cursor++].get();
  return nullptr;
}

void Scope::push_slot(std::unique_ptr<detail::HookBase> h) {
  inst_.hooks.push_back(std::move(h));
  inst_.cursor = inst_.hooks.size();
}

std::shared_ptr<detail::EffectState> Scope::new_effect() {
  auto e = std::make_shared<detail::EffectState>();
  e->r = inst_.r;
  return e;
}

void Scope::set_effect(detail::EffectHook& h, std::function<void()> fn, bool again) {
  // An empty function marks an effect that was never set, so this is read before the assignment.
  // Later renders replace the closure without running it, unless `again` is set.
  const bool first = !h.effect->fn;
  h.effect->fn = std::move(fn);
  if (first || again) inst_.r->queue_effect(h.effect);
}

void Scope::use_effect(std::function<void()> fn) {
  auto& h = hook<detail::EffectHook>([&] { return new_effect(); });
  set_effect(h, std::move(fn), false);
}

void Scope::document_listener(std::string type, Handler handler, DocumentListenOptions options) {
  auto& h = hook<detail::DocListenerHook>([&] {
    auto l = std::make_shared<detail::DocListener>();
    l->r = inst_.r;
    l->type = type;
    l->prevent_keys = options.prevent_keys;
    inst_.r->add_doc_listener(l);
    return l;
  });
  // The handler is replaced on each render, so it sees that render's captures. The type is set
  // only where the listener is created.
  h.listener->handler = std::move(handler);
  if (h.listener->prevent_keys != options.prevent_keys) {
    h.listener->prevent_keys = std::move(options.prevent_keys);
    inst_.r->refresh_doc_keys(h.listener->type);
  }
}

void Scope::register_context(const std::type_info& t, std::shared_ptr<void> value) {
  inst_.contexts.emplace_back(std::type_index(t), std::move(value));
}

std::shared_ptr<void> Scope::find_context(const std::type_info& t) const {
  const std::type_index want(t);
  for (const detail::Instance* i = &inst_; i; i = i->parent) {
    // Walked backwards, so the latest value registered for a type wins within one instance, and
    // the nearest instance wins over its ancestors.
    for (auto it = i->contexts.rbegin(); it != i->contexts.rend(); ++it) {
      if (it->first == want) return it->second;
    }
  }
  return nullptr;
}

void Scope::spawn(Task<void> task) { inst_.r->spawn(std::move(task), inst_.shared_from_this()); }

Spawner Scope::spawner() const { return Spawner(inst_.weak_from_this()); }

Platform Scope::use_platform() const { return inst_.r->platform(); }

void Spawner::spawn(Task<void> task) const { start(std::move(task)); }

std::weak_ptr<detail::TaskRoot> Spawner::start(Task<void> task) const {
  auto inst = inst_.lock();
  // An unmounted instance can still be referenced for a while, so a successful lock alone is not
  // enough to start a task.
  if (!inst || !inst->alive) return {};
  return inst->r->spawn(std::move(task), inst);
}

void Spawner::cancel(const std::weak_ptr<detail::TaskRoot>& task) const {
  if (auto inst = inst_.lock()) inst->r->cancel(task);
}

Runtime::Runtime(Host& host, Scheduler& scheduler) : r_(std::make_unique<detail::Reconciler>(host, scheduler)) {
  // The thread that constructs the runtime becomes the UI thread for signal writes. The setting is
  // global, so the runtime built last decides.
  detail::bind_ui_thread();
}
Runtime::~Runtime() = default;
void Runtime::mount(Node root) { r_->mount_root(std::move(root)); }
void Runtime::unmount() { r_->unmount_root(); }
void Runtime::dispatch(const HostEvent& e) { r_->dispatch(e); }
void Runtime::flush() { r_->flush(); }
void Runtime::batch(const std::function<void()>& fn) { r_->batch(fn); }
void Runtime::spawn(Task<void> task) { r_->spawn(std::move(task), nullptr); }
Scheduler& Runtime::scheduler() { return r_->scheduler(); }
void Runtime::set_platform(Dialogs& dialogs, Clipboard& clipboard) { r_->set_platform(dialogs, clipboard); }
Platform Runtime::platform() { return r_->platform(); }
void Runtime::set_error_handler(std::function<void(const std::string&)> fn) { r_->set_error_handler(std::move(fn)); }

}  // namespace ui
