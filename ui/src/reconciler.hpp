#pragma once
// The runtime's internals, shared by runtime.cpp (batches, events, effects, tasks) and diff.cpp (mounting and
// the keyed diff). Not a public header.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <typeindex>
#include <unordered_map>

#include "ui/component.hpp"

namespace ui::detail {



struct EffectState final : Observer, std::enable_shared_from_this<EffectState> {
  class Reconciler* r = nullptr;
  std::function<void()> fn;
  bool queued = false;
  bool alive = true;
  void on_notify() override;
};

struct DocListener {
  class Reconciler* r = nullptr;
  std::string type;
  Handler handler;
  std::vector<std::string> prevent_keys;
  bool alive = true;
};

struct DocListenerHook : HookBase {
  explicit DocListenerHook(std::shared_ptr<DocListener> l) : listener(std::move(l)) {}
  std::shared_ptr<DocListener> listener;
  ~DocListenerHook() override;
};

struct Instance final : Observer, std::enable_shared_from_this<Instance> {
  Reconciler* r = nullptr;
  Instance* parent = nullptr;
  int depth = 0;
  std::shared_ptr<const PropsBase> props;
  std::vector<std::unique_ptr<HookBase>> hooks;
  std::size_t cursor = 0;
  Node rendered;
  NodeId parent_dom = 0;
  bool dirty = false;
  bool alive = true;
  std::vector<std::pair<std::type_index, std::shared_ptr<void>>> contexts;
  std::vector<std::shared_ptr<TaskRoot>> tasks;
  void on_notify() override;
};

// Identity of a child for matching: kind, tag or props type, namespace, and key.
struct MatchKey {
  Node::Kind kind;
  Namespace ns;
  const void* type;
  std::string_view tag;
  const std::string* key;
  bool operator==(const MatchKey& o) const {
    return kind == o.kind && ns == o.ns && type == o.type && tag == o.tag &&
           (key == nullptr) == (o.key == nullptr) && (!key || *key == *o.key);
  }
};

struct MatchKeyHash {
  std::size_t operator()(const MatchKey& k) const {
    std::size_t h = std::hash<std::string_view>()(k.tag) * 31 + static_cast<std::size_t>(k.kind);
    h ^= std::hash<const void*>()(k.type) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    if (k.key) h ^= std::hash<std::string_view>()(*k.key) * 1099511628211ULL;
    return h;
  }
};

class Reconciler final : public TaskDriver {
 public:
  Reconciler(Host& host, Scheduler& sched) : host_(host), sched_(sched) {}
  ~Reconciler() override { teardown(); }

  // TaskDriver
  Scheduler& scheduler() override { return sched_; }
  void run_step(const std::function<void()>& step) override;
  void task_finished(TaskRoot* root) override;
  void mount_root(Node root);
  void unmount_root();
  void batch(const std::function<void()>& fn);
  std::weak_ptr<TaskRoot> spawn(Task<void> task, const std::shared_ptr<Instance>& owner);
  void cancel(const std::weak_ptr<TaskRoot>& task);
  void dispatch(const HostEvent& e);
  void flush();
  void mark_dirty(Instance* inst);
  void queue_effect(const std::shared_ptr<EffectState>& e);
  void add_doc_listener(const std::shared_ptr<DocListener>& l);
  void remove_doc_listener(const std::shared_ptr<DocListener>& l);
  // Tells the host the key combos whose default the document listeners of `type` prevent, when they changed.
  void refresh_doc_keys(const std::string& type);
  Instance* rendering() const { return rendering_; }
  Platform platform() { return Platform(*dialogs_, *clipboard_, sched_); }
  void set_platform(Dialogs& d, Clipboard& c) {
    dialogs_ = &d;
    clipboard_ = &c;
  }
  // Reports a failure of view code (a render, handler, effect or task that threw); the UI goes on.
  void report(const std::string& message);
  void set_error_handler(std::function<void(const std::string&)> fn) { on_error_ = std::move(fn); }

 private:
  class BatchScope;
  struct Anchor {
    NodeId id = 0;
    Instance* of = nullptr;  // when set, the anchor is the node after this instance, resolved on first use
  };
  void request_flush();
  void teardown();
  void unmount_root_inner();
  NodeId alloc() { return next_id_++; }
  void emit(Edit e) { batch_.push_back(std::move(e)); }
  void send();
  void render_dirty();
  void run_effects();
  // The instance's new tree, or nothing when its render threw (reported; the caller keeps the old tree, and the
  // instance renders again when something it read before throwing is written).
  std::optional<Node> render_instance(Instance& inst);
  static MatchKey match_key(const Node& n);
  static bool same(const Node& a, const Node& b) { return match_key(a) == match_key(b); }
  NodeId first_dom(const Node& n) const;
  void collect_dom(const Node& n, std::vector<NodeId>& out) const;

  // The DOM node after `inst`'s nodes within its DOM parent (0: none, append). Needed only when a component whose
  // output ends in a fragment grows at its end.
  NodeId next_dom_after(Instance* inst) const;

  // 0: not found; 1: found, `out` is the anchor; 2: found at the end of a fragment, ask the enclosing level.
  int find_after(const Node& n, const Instance* target, NodeId& out) const;
  NodeId resolve(Anchor& a);
  void insert(NodeId id, NodeId parent, NodeId before);

  // `tracked` says whether the node's id is in `live_` now (it carries over from the node it was patched from).
  void track_live(Node& n, bool tracked);
  static std::uint8_t listen_flags(const ListenOptions& o);

  // Creates the DOM of `n` (detached), then inserts it into `parent` before `before`.
  void mount(Node& n, Instance* owner, NodeId parent, NodeId before);
  void mount_element(Node& n, Instance* owner);
  void mount_component(Node& n, Instance* owner, NodeId parent, NodeId before);

  // Removes `n`: its DOM (when `remove_dom`; descendants go with their parent), its listeners and instances.
  void unmount(Node& n, bool remove_dom);
  void destroy_instance(Instance& inst, bool remove_dom);
  void rerender(Instance& inst, Anchor end);

  // Brings the DOM of `old` to `neu`: a patch when they match, else a replacement in place.
  void reconcile(Node& old, Node& neu, Instance* owner, NodeId parent, Anchor& end);
  void patch(Node& old, Node& neu, Instance* owner, NodeId parent, Anchor& end);
  void patch_element(Node& old, Node& neu, Instance* owner, NodeId parent);
  void patch_attrs(NodeId id, const std::vector<Attr>& old, const std::vector<Attr>& neu);
  void patch_listeners(NodeId id, const std::vector<Listener>& old, const std::vector<Listener>& neu);
  void patch_props(Node& neu, const Props* was, bool children_changed);
  // Whether the latest render disabled the event's target: a disabled control on the path, or a disabled
  // fieldset around a control on it.
  bool disabled_target(const HostEvent& e) const;
  // After an input or change event: a controlled field whose handler did not take what the user did shows the
  // state again.
  void restore_controlled();
  void diff_element_children(Node& old, Node& neu, Instance* owner);
  // An element's keyed list: `n.children_` become the rows of every item.
  void materialize_rows(Node& n);
  // The row of item `i`, keyed; a row function that throws is reported and leaves an empty row.
  Node render_row(const RowsBase& rows, std::size_t i);
  // Brings the rows of `old` to those of `neu`: items equal to the old ones at their places keep their rows, the
  // others are matched by key; the rows of unchanged items are moved over as they are, those of changed items are
  // built and patched, new ones mounted. False when the lists cannot be diffed row by row (another item type, an
  // empty side); nothing has been changed then.
  bool diff_rows(Node& old, Node& neu, Instance* owner);
  // Which of the new children (`from`: their old positions, or none) stay where they are: those in the longest
  // run of increasing old positions.
  static std::vector<char> stay_in_place(const std::vector<std::uint32_t>& from);

  // Keyed reconciliation of one child list. Children match by (kind, tag or props type, key); among equal
  // identities (duplicate keys, unkeyed siblings of one type) the k-th new one takes the k-th old one. Unmatched
  // old children are removed first; then the new list is placed from the back, each child before the one after
  // it, and only children outside the longest run of increasing old positions are moved.
  void diff_children(std::vector<Node>& old, std::vector<Node>& neu, Instance* owner, NodeId parent, Anchor& end);

  Host& host_;
  Scheduler& sched_;
  Node root_;
  bool mounted_ = false;
  bool flushing_ = false;
  bool flush_posted_ = false;
  bool tearing_down_ = false;
  int depth_ = 0;
  NodeId next_id_ = 1;
  EditBatch batch_;
  EditBatch deferred_;
  std::vector<Node> garbage_;  // trees replaced or removed in this flush, freed after the batch is sent
  std::unordered_map<NodeId, Node*> live_;
  // Scratch of the keyed match in diff_children, kept to spare the allocations.
  struct MatchSlot {
    std::size_t hash = 0;
    std::uint32_t head = UINT32_MAX;
    std::uint32_t tail = UINT32_MAX;
    std::uint32_t cursor = UINT32_MAX;
  };
  std::vector<MatchSlot> match_slots_;
  std::vector<std::uint32_t> match_next_;
  std::vector<std::uint32_t> rows_slots_;  // scratch of diff_rows: old rows by key, open addressing
  std::vector<std::shared_ptr<Instance>> dirty_;
  std::function<void(const std::string&)> on_error_;
  std::vector<std::shared_ptr<EffectState>> effects_;
  std::unordered_map<std::string, std::vector<std::shared_ptr<DocListener>>> doc_listeners_;
  std::unordered_map<std::string, std::string> doc_keys_;  // what the host was told, per type
  std::vector<std::shared_ptr<TaskRoot>> root_tasks_;
  Instance* rendering_ = nullptr;
  ScriptedDialogs no_dialogs_;
  MemoryClipboard memory_clipboard_;
  Dialogs* dialogs_ = &no_dialogs_;
  Clipboard* clipboard_ = &memory_clipboard_;
  NodeId controlled_target_ = 0;  // the target of the input or change event being dispatched
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace ui::detail
