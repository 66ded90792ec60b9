#pragma once
// Edit batches: what the runtime sends to a host after each flush, and the events a host sends back.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ui/node.hpp"

namespace ui {

using NodeId = std::uint32_t;

/// The host's root container (the element the root component renders into); also the target of document-level
/// listeners.
inline constexpr NodeId kRootId = 0;

enum class Op : std::uint8_t {
  CreateElement,    // id, name = tag, flags = Namespace
  CreateText,       // id, value = text
  CreatePlaceholder,  // id: an invisible node standing in for an empty render
  SetAttribute,     // id, name, value
  RemoveAttribute,  // id, name
  SetProperty,      // id, name ("value", "checked", "disabled"), value (text, or "true"/"false")
  SetText,          // id, value
  Insert,           // id into parent, before `before` (0: append); moves the node when it is already placed
  Remove,           // id (and its subtree) leaves the DOM; ids inside it are no longer used
  Clear,            // id: every child of the element leaves the DOM (the runtime no longer uses their ids)
  Listen,           // id, name = event type, flags = 1 prevent_default | 2 stop_propagation; on the root (the
                    // document listeners): value = the key combos whose default is prevented, one a line
  Unlisten,         // id, name
  Focus,            // id: focus the element (after the batch is applied)
  Typeset,          // id, value = TeX: typeset the element's content (after the batch is applied)
};

struct Edit {
  Op op;
  NodeId id = 0;
  NodeId parent = 0;
  NodeId before = 0;
  std::uint8_t flags = 0;
  std::string name = {};
  std::string value = {};
  bool operator==(const Edit&) const = default;
};

using EditBatch = std::vector<Edit>;

/// One-line readable form of an edit, as tests compare them: "create 3 div", "attr 3 class=a", "insert 3 into 1
/// before 0", "listen 3 click pd".
std::string to_string(const Edit& e);
std::vector<std::string> to_strings(const EditBatch& batch);

/// Where edit batches go. `apply` is called on the UI thread once per flush that changed something.
class Host {
 public:
  virtual ~Host() = default;
  virtual void apply(const EditBatch& batch) = 0;
};

/// An event as a host reports it: the target element, the element ids the event passes while it bubbles (from the
/// target outwards; the host may list every ancestor, or only those with a listener of that type and the form
/// controls and fieldsets), and the data. An event whose path holds a control that the latest render disabled
/// (or a control inside a disabled fieldset) is dropped.
/// Whether events of `type` bubble in the page. Those that do not (focus, blur, mouseenter, mouseleave,
/// pointerenter, pointerleave, load, error, scroll) reach only the listener of their target, never its ancestors
/// or the document listeners.
bool bubbles(std::string_view type);

struct HostEvent {
  NodeId target = 0;
  std::vector<NodeId> path;
  Event event;
};

}  // namespace ui
