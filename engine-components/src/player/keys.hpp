#pragma once
// Keys for keyed sibling lists whose natural keys may repeat in a valid lesson.

#include <set>
#include <string>
#include <vector>

namespace player {

// One key per sibling, in order: the first sibling with a natural key keeps it; every later sibling with the
// same natural key gets "{key}#{n}" with the smallest n >= 2 that no other sibling uses. No two siblings share a
// key, and a list without repeats keeps its natural keys.
inline std::vector<std::string> sibling_keys(const std::vector<std::string>& natural) {
  std::set<std::string> used(natural.begin(), natural.end());
  std::set<std::string> taken;
  std::vector<std::string> out;
  out.reserve(natural.size());
  for (const std::string& k : natural) {
    if (taken.insert(k).second) {
      out.push_back(k);
      continue;
    }
    for (std::size_t n = 2;; ++n) {
      std::string candidate = k + "#" + std::to_string(n);
      if (!used.contains(candidate)) {
        used.insert(candidate);
        taken.insert(candidate);
        out.push_back(std::move(candidate));
        break;
      }
    }
  }
  return out;
}

}  // namespace player
