/*
 * Builds nodes as plain values: free functions set a node's kind, and chained setters then fill in
 * its attributes, properties, children and listeners, returning the same node. Setters for form
 * state write both the markup attribute and a separate property record, so the two must change
 * together. The rest stands apart from building: reading a dropped file, classifying event types,
 * and printing edits as one-line strings.
 */
#include "ui/node.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ui/edit.hpp"

namespace ui {

Node el(std::string_view tag) {
  Node n;
  n.kind_ = Node::Kind::Element;
  n.tag_ = std::string(tag);
  return n;
}

Node svg(std::string_view tag) {
  Node n = el(tag);
  n.ns_ = Namespace::Svg;
  return n;
}

Node text(std::string s) {
  Node n;
  n.kind_ = Node::Kind::Text;
  // A text node keeps its content in tag_, so code reading tag_ must check kind_ first.
  n.tag_ = std::move(s);
  return n;
}

Node fragment(std::vector<Node> children) {
  Node n;
  n.kind_ = Node::Kind::Fragment;
  n.children_ = std::move(children);
  return n;
}

// Names stay unique: setting one again overwrites the value in its original position.
Node& Node::attr(std::string_view name, std::string value) & {
  for (auto& a : attrs_) {
    if (a.name == name) {
      a.value = std::move(value);
      return *this;
    }
  }
  attrs_.push_back({std::string(name), std::move(value)});
  return *this;
}

Node& Node::flag(std::string_view name, bool on) & {
  if (on) return attr(name, std::string());
  // Off means the attribute is absent, since an empty value is how on is stored.
  std::erase_if(attrs_, [&](const detail::Attr& a) { return a.name == name; });
  return *this;
}

Node& Node::value(std::string v) & {
  // A select's value names one of its options and a textarea's value is its content: neither has a `value`
  // attribute, only the property.
  if (tag_ != "select" && tag_ != "textarea") attr("value", v);
  props_.make().value = std::move(v);
  return *this;
}

Node& Node::checked(bool on) & {
  flag("checked", on);
  // The property is set even when false, whereas the attribute then disappears.
  props_.make().checked = on;
  return *this;
}

Node& Node::disabled(bool on) & {
  flag("disabled", on);
  props_.make().disabled = on;
  return *this;
}

// Inside the class, plain text would find this member, hence the ui:: qualifier.
Node& Node::text(std::string s) & { return child(ui::text(std::move(s))); }

Node& Node::children(std::vector<Node> ns) & {
  if (children_.empty()) {
    children_ = std::move(ns);
  } else {
    for (auto& n : ns) children_.push_back(std::move(n));
  }
  return *this;
}

// Holds one listener per type: a second call for the same type replaces both handler and options.
Node& Node::listen(std::string_view type, Handler h, ListenOptions options) & {
  for (auto& l : listeners_) {
    if (l.type == type) {
      l.handler = std::move(h);
      l.options = options;
      return *this;
    }
  }
  listeners_.push_back({std::string(type), std::move(h), options});
  return *this;
}

std::expected<std::string, std::string> DroppedFile::read() const {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::unexpected(std::string(std::strerror(errno)));
  std::string out;
  char buf[65536];
  for (;;) {
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    out.append(buf, n);
    // A short read means end of file or an error. A file of exactly 65536 bytes takes a second
    // read, which returns 0; an empty file yields an empty string.
    if (n < sizeof buf) break;
  }
  const bool failed = std::ferror(f) != 0;
  // Saved before fclose, which may overwrite errno.
  const int err = errno;
  std::fclose(f);
  if (failed) return std::unexpected(std::string(std::strerror(err)));
  return out;
}

// Matching is exact, and a type not listed counts as bubbling.
bool bubbles(std::string_view type) {
  static constexpr std::string_view kNot[] = {"focus", "blur", "mouseenter", "mouseleave", "pointerenter",
                                              "pointerleave", "load", "error", "scroll"};
  for (auto t : kNot) {
    if (t == type) return false;
  }
  return true;
}

std::string to_string(const Edit& e) {
  auto id = [](NodeId n) { return std::to_string(n); };
  switch (e.op) {
    case Op::CreateElement:
      return "create " + id(e.id) + " " + (e.flags == 1 ? "svg:" : "") + e.name;
    case Op::CreateText:
      return "text " + id(e.id) + " \"" + e.value + "\"";
    case Op::CreatePlaceholder:
      return "placeholder " + id(e.id);
    case Op::SetAttribute:
      return "attr " + id(e.id) + " " + e.name + "=" + e.value;
    case Op::RemoveAttribute:
      return "unattr " + id(e.id) + " " + e.name;
    case Op::SetProperty:
      return "prop " + id(e.id) + " " + e.name + "=" + e.value;
    case Op::SetText:
      return "settext " + id(e.id) + " \"" + e.value + "\"";
    case Op::Insert:
      return "insert " + id(e.id) + " into " + id(e.parent) + " before " + id(e.before);
    case Op::Remove:
      return "remove " + id(e.id);
    case Op::Clear:
      return "clear " + id(e.id);
    // Here flags is a bit set, unlike the equality test for CreateElement. Id 7, name keydown,
    // flags 3 and value "a\nb" give "listen 7 keydown pd sp keys=a b"; replacing newlines keeps
    // the result on one line.
    case Op::Listen: {
      std::string s = "listen " + id(e.id) + " " + e.name;
      if (e.flags & 1) s += " pd";
      if (e.flags & 2) s += " sp";
      if (!e.value.empty()) {
        std::string keys = e.value;
        std::replace(keys.begin(), keys.end(), '\n', ' ');
        s += " keys=" + keys;
      }
      return s;
    }
    case Op::Unlisten:
      return "unlisten " + id(e.id) + " " + e.name;
    case Op::Focus:
      return "focus " + id(e.id);
    case Op::Typeset:
      return "typeset " + id(e.id) + " " + e.value;
  }
  // Reached only when op matches none of the cases.
  return "?";
}

std::vector<std::string> to_strings(const EditBatch& batch) {
  std::vector<std::string> out;
  out.reserve(batch.size());
  for (const auto& e : batch) out.push_back(to_string(e));
  return out;
}

}  // namespace ui
