#pragma once
// Lesson variables addressed by signal paths such as "$.x" or "$.point.y".

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/json.hpp"

namespace engine {

// The lesson variables: one entry per top-level signal name; nested values are JSON objects.
using SignalMap = std::unordered_map<std::string, json::Value>;

// Why a path could not be written.
struct SignalPathError {
  enum class Kind : std::uint8_t {
    BadPrefix,    // the path does not begin with "$."; `detail` is the whole path
    NotObjectAt,  // an inner segment met a value that is not an object; `detail` is that segment
    NotObject,    // the member before the last segment is not an object
  };
  Kind kind = Kind::BadPrefix;
  std::string detail;

  // "path must start with $.: {path}", "not an object at {segment}" or "not an object".
  std::string text() const;
  bool operator==(const SignalPathError&) const = default;
};

// Writes `value` at `path`: "$." followed by segments separated by "." (empty segments are names too). The first
// segment names a map entry, the others members of the objects below it; missing entries and members on the way
// are created as empty objects, and the last segment is replaced. On an error the map is left unchanged.
[[nodiscard]] std::expected<void, SignalPathError> set_signal_path(SignalMap& map, std::string_view path,
                                                                   json::Value value);

}  // namespace engine
