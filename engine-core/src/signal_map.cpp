/*
 * Stores a value in a signal map under a dotted path, replacing what was there and adding missing
 * objects on the way. The path is split, existing levels are walked, and only then is the map
 * changed, so a returned error leaves it as it was.
 */
#include "engine/signal_map.hpp"

#include <vector>

namespace engine {

std::string SignalPathError::text() const {
  switch (kind) {
    case Kind::BadPrefix: return "path must start with $.: " + detail;
    case Kind::NotObjectAt: return "not an object at " + detail;
    case Kind::NotObject: return "not an object";
  }
  return {};
}

std::expected<void, SignalPathError> set_signal_path(SignalMap& map, std::string_view path, json::Value value) {
  constexpr std::string_view kPrefix = "$.";
  if (!path.starts_with(kPrefix)) {
    return std::unexpected(SignalPathError{SignalPathError::Kind::BadPrefix, std::string(path)});
  }
  std::vector<std::string_view> segments;
  std::string_view rest = path.substr(kPrefix.size());
  for (;;) {
    auto dot = rest.find('.');
    // Without a further dot this takes the whole rest, so there is at least one segment; "$.a..b"
    // gives "a", "" and "b".
    segments.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }

  if (segments.size() == 1) {
    map.insert_or_assign(std::string(segments[0]), std::move(value));
    return {};
  }

  // Walk first and create only when the walk can no longer fail: a failure can only meet a value that already
  // existed, and every entry created on the way is an empty object.
  json::Value* current = nullptr;
  auto top = map.find(std::string(segments[0]));
  // Both loops share i: for $.a.b.c.d where only a.b exists, the walk stops at 2 and creation
  // resumes with c.
  std::size_t i = 1;
  if (top != map.end()) {
    current = &top->second;
    for (; i + 1 < segments.size(); ++i) {
      auto* obj = current->as_object();
      // Names the key being looked up, not its parent: $.a.b.c with a number at a reports b.
      if (!obj) return std::unexpected(SignalPathError{SignalPathError::Kind::NotObjectAt, std::string(segments[i])});
      auto it = obj->find(segments[i]);
      if (it == obj->end()) break;
      current = &it->second;
    }
    // Only a completed walk leaves the parent unchecked; a break has already proved current an
    // object.
    if (i + 1 == segments.size() && !current->is_object()) {
      return std::unexpected(SignalPathError{SignalPathError::Kind::NotObject, {}});
    }
  } else {
    current = &map.emplace(std::string(segments[0]), json::Object{}).first->second;
  }
  for (; i + 1 < segments.size(); ++i) {
    current = &current->as_object()->emplace(std::string(segments[i]), json::Object{}).first->second;
  }
  current->as_object()->insert_or_assign(std::string(segments.back()), std::move(value));
  return {};
}

}  // namespace engine
