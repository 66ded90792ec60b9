#pragma once
// The virtual DOM: cheap value trees rebuilt on every render, and the small builder views use to write them.
//
//   ui::el("p").cls("zelk-block__prompt").text(prompt)
//   ui::el("input").attr("type", "range").attr("min", lo).attr("max", hi).value(v).on("input", handler)
//   ui::component(CounterProps{.start = 3}).key("c1")
//
// All text is a text node and is escaped by every host; only text inside a `<style>` element is raw.

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "ui/signal.hpp"

namespace ui {

class Scope;
class Node;

/// Keyboard modifier state carried by key events (and by every other event, as the page reports it).
struct Modifiers {
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  bool meta = false;
  bool operator==(const Modifiers&) const = default;
};

/// One file dropped onto the window from outside: where it is, its name and size when it was dropped. Nothing is
/// read until `read` is called.
struct DroppedFile {
  std::filesystem::path path;
  std::string name;  // the last part of the path
  std::uint64_t size = 0;
  /// The whole content, read now (blocking: await a `run_blocking` job for big files), or the system's error text.
  std::expected<std::string, std::string> read() const;
  bool operator==(const DroppedFile&) const = default;
};

/// What a listener receives. `value` is the target's value for input and change events, `checked` its checked
/// state for change events, `key` the key name for key events ("a", "Enter", "Escape"), `x`/`y` the pointer's
/// position in the page (CSS pixels from the top left of the view) for mouse, pointer and drag events and the
/// element's scroll offsets (scrollLeft, scrollTop) for a scroll event, `files` the files dropped from outside the
/// window for a drop event (empty otherwise, and for drags within the page).
struct Event {
  std::string type;
  std::string value;
  bool checked = false;
  std::string key;
  Modifiers modifiers;
  double x = 0;
  double y = 0;
  std::vector<DroppedFile> files;
};

using Handler = std::function<void(const Event&)>;

/// Render-time flags of a listener. The page applies them synchronously while the DOM event is dispatched, so a
/// `dragover` listener with `prevent_default` makes its element a drop target.
struct ListenOptions {
  bool prevent_default = false;
  bool stop_propagation = false;
  bool operator==(const ListenOptions&) const = default;
};

enum class Namespace : std::uint8_t { Html = 0, Svg = 1 };

namespace detail {
class Reconciler;
struct Instance;

// The rows of an element's keyed list (`Node::rows`), type-erased over the item type and the key and row
// functions: the items' keys, whether two items are equal, and the row of one item.
//
// The keys and the list the rows are kept from are settled when the element is mounted or diffed, not when the
// node is built: an item equal to the old list's item at the same place keeps that item's key and row without
// the key function being called, and the rows of a signal's list are read from the signal, without a copy, and
// kept at the end of the diff by moving the old list's items over and copying only the items that changed.
struct RowsBase {
  virtual ~RowsBase() = default;
  // Identifies the item type and functions: lists of two types are never diffed row by row.
  virtual const void* type() const = 0;
  virtual std::size_t size() const = 0;
  // Whether item `i` equals item `j` of `old`, a list of the same type.
  virtual bool same_item(std::size_t i, const RowsBase& old, std::size_t j) const = 0;
  virtual Node render(std::size_t i) const = 0;
  // A mount or diff against `old` (null, or a list of the same type) calls `settle`, then `keep`.
  // `settle` fills `same` (one per item: equal to `old`'s item at the same place) and, the first time, the keys
  // of the items not equal there; the keys of the equal ones come from `old` in `keep`, which also makes a list
  // read from a signal a list of its own. `take`: nothing else holds `old`, so its keys and items may be moved
  // out of it. A list mounted or diffed again (a copied node) keeps what it settled the first time.
  virtual void settle(const RowsBase* old, std::vector<char>& same) = 0;
  virtual void keep(RowsBase* old, const std::vector<char>& same, bool take) = 0;
  std::vector<std::string> keys;  // one per item, once settled
  bool keyed = false;             // `keys` filled but for the items equal at their place
  bool kept = false;              // `keep` done: `keys` whole, the list its own
};

template <class T, class K, class R>
struct RowsHolder;

// Type-erased props of a component node. `type()` identifies the props type, so two component nodes match only
// when their props types are the same.
struct PropsBase {
  virtual ~PropsBase() = default;
  virtual const void* type() const = 0;
  virtual const char* name() const = 0;
  virtual bool equals(const PropsBase& other) const = 0;
  virtual Node render(Scope& scope) const = 0;
};

template <class P>
struct PropsHolder;

// A handler from a callable taking `const Event&` or nothing; nullptr gives an empty handler.
template <class F>
Handler make_handler(F&& f) {
  if constexpr (std::is_same_v<std::decay_t<F>, std::nullptr_t>) {
    return {};
  } else if constexpr (std::is_invocable_v<F&, const Event&>) {
    return Handler(std::forward<F>(f));
  } else {
    return [g = std::forward<F>(f)](const Event&) mutable { g(); };
  }
}

struct Attr {
  std::string name;
  std::string value;
};

struct Listener {
  std::string type;
  Handler handler;
  ListenOptions options;
};

// DOM properties that are also written to the live element when they differ from its current state.
// `live_*` is what the element holds now as far as the runtime knows (set at mount, updated by input and change
// events), so a render that echoes what the user typed writes nothing.
struct Props {
  std::optional<std::string> value;
  std::optional<bool> checked;
  std::optional<bool> disabled;
  std::optional<std::string> live_value;
  std::optional<bool> live_checked;
  std::optional<bool> live_disabled;
};

// An optional value on the heap with value semantics, so rarely used parts do not make every node bigger.
template <class T>
class Box {
 public:
  Box() = default;
  Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  T* get() const { return p_.get(); }
  T& make() {
    if (!p_) p_ = std::make_unique<T>();
    return *p_;
  }

 private:
  std::unique_ptr<T> p_;
};
}  // namespace detail

/// A virtual DOM node: empty, element, text, fragment or component. Nodes are values; builder calls on a temporary
/// move it along (`ui::el("div").cls("a").text("b")` never copies).
class Node {
 public:
  enum class Kind : std::uint8_t { Empty, Element, Text, Fragment, Component };

  /// An empty node renders nothing (the host keeps an invisible placeholder in its place).
  Node() = default;

  Kind kind() const { return kind_; }

  /// Sets an attribute, keeping the order of first declaration; setting it again replaces the value in place.
  Node& attr(std::string_view name, std::string value) &;
  Node&& attr(std::string_view name, std::string value) && { return std::move(attr(name, std::move(value))); }
  Node& attr(std::string_view name, const char* value) & { return attr(name, std::string(value)); }
  Node&& attr(std::string_view name, const char* value) && { return std::move(attr(name, std::string(value))); }
  /// A boolean attribute: present with an empty value when `on`, absent otherwise.
  Node& flag(std::string_view name, bool on) &;
  Node&& flag(std::string_view name, bool on) && { return std::move(flag(name, on)); }

  Node& id(std::string v) & { return attr("id", std::move(v)); }
  Node&& id(std::string v) && { return std::move(attr("id", std::move(v))); }
  Node& cls(std::string v) & { return attr("class", std::move(v)); }
  Node&& cls(std::string v) && { return std::move(attr("class", std::move(v))); }
  Node& style(std::string v) & { return attr("style", std::move(v)); }
  Node&& style(std::string v) && { return std::move(attr("style", std::move(v))); }

  /// The element's value: the `value` attribute (for `input`; `select` and `textarea` take no attribute) at this
  /// point of the attribute order, and the `value` DOM property, written whenever it differs from the live value.
  Node& value(std::string v) &;
  Node&& value(std::string v) && { return std::move(value(std::move(v))); }
  /// Boolean attribute `checked` plus the `checked` DOM property.
  Node& checked(bool on) &;
  Node&& checked(bool on) && { return std::move(checked(on)); }
  /// Boolean attribute `disabled` plus the `disabled` DOM property.
  Node& disabled(bool on) &;
  Node&& disabled(bool on) && { return std::move(disabled(on)); }
  /// Moves the keyboard focus to this element when it is mounted.
  Node& focus_on_mount() & { focus_ = true; return *this; }
  Node&& focus_on_mount() && { return std::move(focus_on_mount()); }

  /// Appends a text child.
  Node& text(std::string s) &;
  Node&& text(std::string s) && { return std::move(text(std::move(s))); }
  /// Appends children (moved in, never copied); an empty node is kept as a placeholder so later siblings keep
  /// their slots.
  template <class... Ns>
    requires(sizeof...(Ns) > 0 && (std::is_same_v<std::decay_t<Ns>, Node> && ...))
  Node& child(Ns&&... ns) & {
    (children_.push_back(std::forward<Ns>(ns)), ...);
    return *this;
  }
  template <class... Ns>
    requires(sizeof...(Ns) > 0 && (std::is_same_v<std::decay_t<Ns>, Node> && ...))
  Node&& child(Ns&&... ns) && {
    return std::move(child(std::forward<Ns>(ns)...));
  }
  /// Appends a list of children (an initializer list copies its nodes: prefer `child(a, b, c)` for fixed ones).
  Node& children(std::vector<Node> ns) &;
  Node&& children(std::vector<Node> ns) && { return std::move(children(std::move(ns))); }

  /// Makes the element's children a keyed list, one row per item: `key(item)` (a string, unique among the items,
  /// that depends on the item alone) names the item's row across renders and `row(item)` builds it (a node; its
  /// key is set to the item's key). A later render of the element compares the items with `==`: an item equal to
  /// the last render's item at the same place keeps its row as it is (its key is not built again); the others
  /// are matched by key, and only the rows of new and changed items are built and diffed, the rest kept as they
  /// are and moved where the new order puts them. `key` and `row` run when the element is mounted or diffed,
  /// after the render returned: they hold what they use by value. So `row` must show its item and nothing else:
  /// it runs for new and changed items only, calls no hooks, and a signal it reads is not followed (a row with
  /// state of its own is a component). The element takes no other children. Keys should be unique: a row
  /// whose key an earlier row has may be built anew.
  ///   ui::el("tbody").rows(std::move(shown), [](const Row& r) { return std::to_string(r.id); },
  ///                        [select](const Row& r) { return ui::component(RowProps{r, select}); })
  template <class T, class K, class R>
    requires std::equality_comparable<T> && std::is_invocable_r_v<std::string, K&, const T&> &&
             std::is_invocable_r_v<Node, const R&, const T&>
  Node& rows(std::vector<T> items, K key, R row) &;
  template <class T, class K, class R>
    requires std::equality_comparable<T> && std::is_invocable_r_v<std::string, K&, const T&> &&
             std::is_invocable_r_v<Node, const R&, const T&>
  Node&& rows(std::vector<T> items, K key, R row) && {
    return std::move(rows(std::move(items), std::move(key), std::move(row)));
  }
  /// The rows of a signal's list, read (and followed) by this render without being copied: the element keeps
  /// only the items that changed since its last render. The same key and row functions as the other form, so a
  /// view may give the signal's list as it is and a filtered copy of it at other times, with the rows diffed
  /// across the two. The signal must not be written while the element is diffed (by a row function, say).
  ///   ui::el("tbody").rows(rows, [](const Row& r) { return std::to_string(r.id); },
  ///                        [](const Row& r) { return ui::component(RowProps{r}); })
  template <class T, class K, class R>
    requires std::equality_comparable<T> && std::is_invocable_r_v<std::string, K&, const T&> &&
             std::is_invocable_r_v<Node, const R&, const T&>
  Node& rows(const Signal<std::vector<T>>& items, K key, R row) &;
  template <class T, class K, class R>
    requires std::equality_comparable<T> && std::is_invocable_r_v<std::string, K&, const T&> &&
             std::is_invocable_r_v<Node, const R&, const T&>
  Node&& rows(const Signal<std::vector<T>>& items, K key, R row) && {
    return std::move(rows(items, std::move(key), std::move(row)));
  }

  /// Sets the key that identifies this node among its siblings (elements, components and fragments).
  Node& key(std::string k) & { key_ = std::move(k); return *this; }
  Node&& key(std::string k) && { return std::move(key(std::move(k))); }

  /// Adds a listener for `type` (one per type; a second call replaces the first). `f` takes `const ui::Event&` or
  /// nothing; a null handler still applies the options.
  template <class F>
  Node& on(std::string_view type, F&& f, ListenOptions options = {}) & {
    return listen(type, make_handler(std::forward<F>(f)), options);
  }
  template <class F>
  Node&& on(std::string_view type, F&& f, ListenOptions options = {}) && {
    return std::move(listen(type, make_handler(std::forward<F>(f)), options));
  }
  template <class F>
  Node& on_click(F&& f) & { return on("click", std::forward<F>(f)); }
  template <class F>
  Node&& on_click(F&& f) && { return std::move(on("click", std::forward<F>(f))); }

  // Read access, for hosts and tests.
  const std::string& tag() const { return tag_; }
  const std::string& text_value() const { return tag_; }
  const std::optional<std::string>& key_value() const { return key_; }
  const std::vector<Node>& child_nodes() const { return children_; }
  const std::vector<detail::Attr>& attrs() const { return attrs_; }

 private:
  friend class detail::Reconciler;
  friend Node el(std::string_view);
  friend Node svg(std::string_view);
  friend Node text(std::string);
  friend Node fragment(std::vector<Node>);
  template <class P>
  friend Node component(P);

  template <class F>
  static Handler make_handler(F&& f) {
    return detail::make_handler(std::forward<F>(f));
  }
  Node& listen(std::string_view type, Handler h, ListenOptions options) &;

  Kind kind_ = Kind::Empty;
  Namespace ns_ = Namespace::Html;
  bool focus_ = false;
  bool live_ = false;      // registered with the runtime for events or live properties
  std::uint32_t dom_ = 0;  // host node id once mounted (element, text, placeholder)
  std::string tag_;        // tag of an element, content of a text node
  std::optional<std::string> key_;
  std::vector<detail::Attr> attrs_;
  detail::Box<detail::Props> props_;
  std::vector<detail::Listener> listeners_;
  std::vector<Node> children_;
  std::shared_ptr<const detail::PropsBase> comp_;
  std::shared_ptr<detail::Instance> inst_;  // mounted component instance
  std::shared_ptr<detail::RowsBase> rows_;  // an element's keyed list: `children_` are its rows once mounted
};

/// An HTML element.
Node el(std::string_view tag);
/// An SVG element (created in the SVG namespace).
Node svg(std::string_view tag);
/// A text node.
Node text(std::string s);
/// Several nodes in place of one; an empty fragment renders nothing.
Node fragment(std::vector<Node> children);

/// Nodes handed to a component as a prop (the body of a panel, say). `==` is identity: a parent that renders
/// again builds new children, so the component renders again with them; equal handles mean the same nodes.
class Children {
 public:
  Children() = default;
  Children(Node n) : n_(std::make_shared<const Node>(std::move(n))) {}  // NOLINT: implicit on purpose
  /// A copy of the nodes to place in the component's output (an empty node when there are none).
  Node get() const { return n_ ? *n_ : Node(); }
  bool operator==(const Children& o) const { return n_ == o.n_; }

 private:
  std::shared_ptr<const Node> n_;
};

/// Requirements on a component's props: compared with `==` (equal props skip the render) and rendered with
/// `ui::Node render(ui::Scope&) const`.
template <class P>
concept ComponentProps = std::equality_comparable<P> && requires(const P& p, Scope& s) {
  { p.render(s) } -> std::same_as<Node>;
};

namespace detail {
template <class P>
inline constexpr char kTypeTag = 0;

template <class P>
struct PropsHolder final : PropsBase {
  explicit PropsHolder(P p) : props(std::move(p)) {}
  const void* type() const override { return &kTypeTag<P>; }
  const char* name() const override { return typeid(P).name(); }
  bool equals(const PropsBase& other) const override {
    return other.type() == type() && static_cast<const PropsHolder&>(other).props == props;
  }
  Node render(Scope& scope) const override;
  P props;
};

template <class T, class K, class R>
struct RowsHolder final : RowsBase {
  RowsHolder(std::vector<T> i, K k, R r) : items(std::move(i)), key(std::move(k)), row(std::move(r)) {}
  RowsHolder(Signal<std::vector<T>> s, K k, R r) : source(std::move(s)), key(std::move(k)), row(std::move(r)) {}
  const void* type() const override { return &kTypeTag<RowsHolder>; }
  // The list shown: the signal's until the diff kept a list of its own.
  const std::vector<T>& list() const { return source ? source.peek() : items; }
  std::size_t size() const override { return list().size(); }
  bool same_item(std::size_t i, const RowsBase& old, std::size_t j) const override {
    return static_cast<const RowsHolder&>(old).list()[j] == list()[i];
  }
  Node render(std::size_t i) const override { return row(list()[i]); }
  void settle(const RowsBase* old_base, std::vector<char>& same) override {
    const auto* old = static_cast<const RowsHolder*>(old_base);
    const std::vector<T>& now = list();
    const std::size_t n = now.size();
    same.assign(n, 0);
    if (old) {
      const std::vector<T>& was = old->list();
      const std::size_t common = std::min(n, was.size());
      for (std::size_t j = 0; j < common; ++j) same[j] = now[j] == was[j];
    }
    if (keyed) return;
    keyed = true;
    keys.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
      if (!same[j]) keys[j] = key(now[j]);
    }
  }
  void keep(RowsBase* old_base, const std::vector<char>& same, bool take) override {
    if (kept) return;
    kept = true;
    auto* old = static_cast<RowsHolder*>(old_base);
    const std::size_t n = keys.size();
    if (old) {
      if (take && old->keys.size() == n) {
        // The old vector of keys, with the keys that differ put in: no string is built for an unchanged row.
        keys.swap(old->keys);
        for (std::size_t j = 0; j < n; ++j) {
          if (!same[j]) keys[j] = std::move(old->keys[j]);
        }
      } else {
        for (std::size_t j = 0; j < n; ++j) {
          if (same[j]) keys[j] = take ? std::move(old->keys[j]) : old->keys[j];
        }
      }
    }
    if (!source) return;
    const std::vector<T>& now = source.peek();
    if (old && take && !old->source) {
      // The old list's items in their places, only the ones that changed copied: the unchanged ones move.
      std::vector<T> was = std::move(old->items);
      if (was.size() == n) {
        for (std::size_t j = 0; j < n; ++j) {
          if (!same[j]) was[j] = now[j];
        }
        items = std::move(was);
      } else {
        items.reserve(n);
        for (std::size_t j = 0; j < n; ++j) items.push_back(same[j] ? std::move(was[j]) : now[j]);
      }
    } else {
      items = now;
    }
    source = Signal<std::vector<T>>();
  }
  std::vector<T> items;
  Signal<std::vector<T>> source;  // set until the list is kept
  K key;
  R row;
};
}  // namespace detail

template <class T, class K, class R>
  requires std::equality_comparable<T> && std::is_invocable_r_v<std::string, K&, const T&> &&
           std::is_invocable_r_v<Node, const R&, const T&>
Node& Node::rows(std::vector<T> items, K key, R row) & {
  rows_ = std::make_shared<detail::RowsHolder<T, K, R>>(std::move(items), std::move(key), std::move(row));
  return *this;
}

template <class T, class K, class R>
  requires std::equality_comparable<T> && std::is_invocable_r_v<std::string, K&, const T&> &&
           std::is_invocable_r_v<Node, const R&, const T&>
Node& Node::rows(const Signal<std::vector<T>>& items, K key, R row) & {
  items.read();  // followed by the render, as any read
  rows_ = std::make_shared<detail::RowsHolder<T, K, R>>(items, std::move(key), std::move(row));
  return *this;
}

/// A component node. The instance behind it lives as long as a node of the same props type (and key) stays in
/// the same slot of its parent.
template <class P>
Node component(P props) {
  static_assert(ComponentProps<P>, "props need operator== and `ui::Node render(ui::Scope&) const`");
  Node n;
  n.kind_ = Node::Kind::Component;
  n.comp_ = std::make_shared<detail::PropsHolder<P>>(std::move(props));
  return n;
}

template <class P>
Node detail::PropsHolder<P>::render(Scope& scope) const {
  return props.render(scope);
}

}  // namespace ui
