#include "learn/adapt.hpp"

#include <algorithm>

#include "learn/text.hpp"

namespace learn {

namespace json = engine::json;

namespace {

// Previews longer than this many characters are cut to kPreviewKeep characters and an ellipsis.
constexpr std::size_t kPreviewMax = 60;
constexpr std::size_t kPreviewKeep = 57;

// The tags of the lesson model's blocks, so that a kind added there is normalised here too.
bool is_block_tag(std::string_view tag) {
  const auto& tags = json::TaggedUnion<engine::Block>::tags;
  return std::find(tags.begin(), tags.end(), tag) != tags.end();
}

json::Value default_block_version() {
  return json::Object{{"major", json::Value(std::uint64_t{1})}, {"minor", json::Value(std::uint64_t{0})}};
}

void normalize_structure(json::Value& value) {
  if (json::Object* obj = value.as_object()) {
    if (obj->contains("steps")) {
      if (!obj->contains("schema_version")) {
        if (auto legacy = obj->find("version"); legacy != obj->end()) {
          json::Value moved = std::move(legacy->second);
          obj->erase(legacy);
          obj->emplace("schema_version", std::move(moved));
        }
      }
      if (!obj->contains("signals")) obj->emplace("signals", json::Object{});
    }
    const json::Value* type = value.find("type");
    const json::Value* id = value.find("id");
    if (type && type->is_string() && is_block_tag(*type->as_string()) && id && id->is_string() &&
        !obj->contains("version"))
      obj->emplace("version", default_block_version());
    for (auto& [key, member] : *obj) normalize_structure(member);
  } else if (json::Array* arr = value.as_array()) {
    for (json::Value& element : *arr) normalize_structure(element);
  }
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = nl > start && text[nl - 1] == '\r' ? nl - 1 : nl;
    lines.push_back(text.substr(start, end - start));
    start = nl + 1;
  }
  return lines;
}

// The fallback when a tree cannot be read back: the lines between the common head and the common tail.
void line_diff(const std::string& path, std::string_view input, std::string_view adapted,
               std::vector<std::string>& out) {
  out.push_back("--- " + path + " (as authored, line diff: not valid JSON)");
  out.push_back("+++ " + path + " (as adapted)");
  auto a = split_lines(input);
  auto b = split_lines(adapted);
  std::size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  std::size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
  for (std::size_t i = head; i < a.size() - tail; ++i) out.push_back("-" + std::string(a[i]));
  for (std::size_t i = head; i < b.size() - tail; ++i) out.push_back("+" + std::string(b[i]));
}

}  // namespace

void lowercase_difficulty_variants(json::Value& value) {
  if (json::Object* obj = value.as_object()) {
    for (auto& [key, member] : *obj) {
      if (key == "difficulty_variant") {
        if (std::string* s = member.as_string()) {
          *s = to_lower(*s);
          continue;
        }
      }
      lowercase_difficulty_variants(member);
    }
  } else if (json::Array* arr = value.as_array()) {
    for (json::Value& element : *arr) lowercase_difficulty_variants(element);
  }
}

void normalize_lesson_value(json::Value& value) {
  normalize_structure(value);
  lowercase_difficulty_variants(value);
}

std::expected<engine::Lesson, std::string> adapt_lesson(const json::Value& authored) {
  json::Value copy = authored;
  normalize_lesson_value(copy);
  // The writer cannot fail on a parsed tree (it holds no non-finite numbers), so there is no serialization error;
  // and a text that validates reads as a lesson, so there is no deserialization error either.
  std::string compact = json::write(copy);
  return engine::read_valid_lesson(compact);
}

namespace {

// `message` without the reader's " at line L column C" suffix, or nothing when it has none.
std::optional<std::string_view> without_position(std::string_view message) {
  const std::size_t at = message.rfind(" at line ");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = message.substr(at + 9);
  const std::size_t col = rest.find(" column ");
  if (col == 0 || col == std::string_view::npos || rest.size() == col + 8) return std::nullopt;
  auto digits = [](std::string_view s) { return s.find_first_not_of("0123456789") == std::string_view::npos; };
  if (!digits(rest.substr(0, col)) || !digits(rest.substr(col + 8))) return std::nullopt;
  return message.substr(0, at);
}

}  // namespace

std::string locate_adapt_error(const std::string& error, std::string_view authored_text) {
  const auto words = without_position(error);
  if (!words) return error;
  auto authored = engine::validate_lesson(authored_text);
  if (authored) return error;
  if (without_position(authored.error()) != words) return error;
  return std::move(authored.error());
}

std::string preview_value(const json::Value& value) {
  std::string text = json::write(value);
  if (char_count(text) <= kPreviewMax) return text;
  std::string cut(first_chars(text, kPreviewKeep));
  cut += "\u2026";
  return cut;
}

void diff_values(const json::Value& authored, const json::Value& adapted, const std::string& path,
                 std::vector<FieldChange>& changes) {
  auto removed = [&](std::string at, const json::Value& v) {
    changes.push_back({std::move(at), preview_value(v), std::nullopt});
  };
  auto added = [&](std::string at, const json::Value& v) {
    changes.push_back({std::move(at), std::nullopt, preview_value(v)});
  };

  if (authored.is_array() && adapted.is_array()) {
    const json::Array& a = *authored.as_array();
    const json::Array& b = *adapted.as_array();
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
      std::string at = path + "[" + std::to_string(i) + "]";
      if (i < a.size() && i < b.size()) diff_values(a[i], b[i], at, changes);
      else if (i < a.size()) removed(std::move(at), a[i]);
      else added(std::move(at), b[i]);
    }
    return;
  }
  if (authored.is_object() && adapted.is_object()) {
    // Both maps are in ascending key order, so one merge walk visits the union of keys in that order.
    const json::Object& a = *authored.as_object();
    const json::Object& b = *adapted.as_object();
    auto ia = a.begin();
    auto ib = b.begin();
    while (ia != a.end() || ib != b.end()) {
      bool take_a = ib == b.end() || (ia != a.end() && ia->first < ib->first);
      bool take_b = ia == a.end() || (ib != b.end() && ib->first < ia->first);
      const std::string& key = take_a ? ia->first : ib->first;
      std::string at = path.empty() ? key : path + "." + key;
      if (take_a) {
        removed(std::move(at), ia->second);
        ++ia;
      } else if (take_b) {
        added(std::move(at), ib->second);
        ++ib;
      } else {
        diff_values(ia->second, ib->second, at, changes);
        ++ia;
        ++ib;
      }
    }
    return;
  }
  if (authored != adapted) changes.push_back({path, preview_value(authored), preview_value(adapted)});
}

std::string normalize_line_endings(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool first = true;
  for (std::string_view line : split_lines(text)) {
    if (!first) out += '\n';
    out += line;
    first = false;
  }
  return out;
}

std::vector<std::string> diff_report(const std::string& path, std::string_view input, const json::Value& authored) {
  std::vector<std::string> out;
  json::Value normalized = authored;
  normalize_lesson_value(normalized);
  std::string adapted_text = json::write(normalized, json::Style::Pretty);
  auto authored_again = json::parse(input);
  auto adapted = json::parse(adapted_text);
  if (!authored_again || !adapted) {
    line_diff(path, input, adapted_text, out);
    return out;
  }

  std::vector<FieldChange> changes;
  diff_values(*authored_again, *adapted, "", changes);
  if (changes.empty()) {
    out.push_back("ADAPT OK: " + path + " needs no normalization");
    return out;
  }
  out.push_back("--- " + path + " (as authored)");
  out.push_back("+++ " + path + " (as adapted)");
  for (const FieldChange& c : changes) {
    if (!c.before) {
      out.push_back("+" + c.path + ": " + *c.after);
    } else if (!c.after) {
      out.push_back("-" + c.path + ": " + *c.before);
    } else {
      out.push_back("~ " + c.path);
      out.push_back("  -" + *c.before);
      out.push_back("  +" + *c.after);
    }
  }
  out.push_back(std::to_string(changes.size()) + " field(s) normalized");
  return out;
}

}  // namespace learn
