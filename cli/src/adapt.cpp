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

// One member name or one value of a JSON text: the path that leads to it and the bytes it takes.
struct Span {
  std::string path;  // each step a 0 byte and a member's name, or a 1 byte and an element's index
  bool name = false;  // a member's name rather than its value
  std::size_t start = 0;
  std::size_t end = 0;
};

// The spans of a text that the JSON reader accepted (so its nesting is bounded), in the order they end.
class SpanScan {
 public:
  explicit SpanScan(std::string_view text) : text_(text) {}
  std::vector<Span> run() {
    value(std::string());
    return std::move(spans_);
  }

 private:
  void blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  bool next_is(char c) {
    blanks();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // From an opening quote to just past its closing one.
  void skip_string() {
    ++at_;
    while (at_ < text_.size() && text_[at_] != '"') at_ += text_[at_] == '\\' ? 2 : 1;
    at_ = std::min(at_ + 1, text_.size());
  }
  void value(const std::string& path) {
    blanks();
    const std::size_t start = at_;
    if (at_ >= text_.size()) return;
    if (next_is('{')) {
      if (!next_is('}')) {
        do {
          blanks();
          const std::size_t name_start = at_;
          skip_string();
          auto name = json::parse(text_.substr(name_start, at_ - name_start));
          if (!name || !name->is_string()) return;
          std::string member = path + '\0' + *name->as_string();
          spans_.push_back({member, true, name_start, at_});
          if (!next_is(':')) return;
          value(member);
        } while (next_is(','));
        if (!next_is('}')) return;
      }
    } else if (next_is('[')) {
      if (!next_is(']')) {
        std::size_t index = 0;
        do value(path + '\1' + std::to_string(index++));
        while (next_is(','));
        if (!next_is(']')) return;
      }
    } else if (text_[at_] == '"') {
      skip_string();
    } else {
      while (at_ < text_.size() && std::string_view(",]} \t\n\r").find(text_[at_]) == std::string_view::npos) ++at_;
    }
    spans_.push_back({path, false, start, at_});
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::vector<Span> spans_;
};

// The line and column (bytes since the line's start) of `offset` in `text`, in the reader's words.
std::string place_in(std::string_view text, std::size_t offset) {
  const std::string_view before = text.substr(0, offset);
  const std::size_t lines = static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  return " at line " + std::to_string(lines + 1) + " column " + std::to_string(offset - line_start);
}

// The reader's position `offset` in the compact text, carried over to the same member or value of the authored
// text: where a span ends there (the innermost), to where that span ends in the authored text; where one starts
// there, to where it starts. Nothing when the span is one the author did not write (the normaliser added it).
std::optional<std::string> authored_place(std::string_view compact, std::size_t offset, std::string_view authored) {
  const std::vector<Span> from = SpanScan(compact).run();
  const Span* hit = nullptr;
  bool at_end = true;
  for (const Span& s : from)
    if (s.end == offset && (!hit || s.end - s.start < hit->end - hit->start)) hit = &s;
  if (!hit) {
    at_end = false;
    for (const Span& s : from)
      if (s.start == offset && (!hit || s.end - s.start < hit->end - hit->start)) hit = &s;
  }
  if (!hit) return std::nullopt;
  // A member written twice is read as its last writing.
  const Span* same = nullptr;
  for (const Span& s : SpanScan(authored).run())
    if (s.path == hit->path && s.name == hit->name) same = &s;
  if (!same) return std::nullopt;
  return place_in(authored, at_end ? same->end : same->start);
}

// The column of a reader's message about a one-line text, when it names line 1.
std::optional<std::size_t> first_line_column(std::string_view message, std::string_view words) {
  std::string_view place = message.substr(words.size());
  constexpr std::string_view kLine1 = " at line 1 column ";
  if (!place.starts_with(kLine1)) return std::nullopt;
  place.remove_prefix(kLine1.size());
  std::size_t column = 0;
  for (char c : place) column = column * 10 + static_cast<std::size_t>(c - '0');
  return column;
}

}  // namespace

std::string locate_adapt_error(const std::string& error, std::string_view authored_text) {
  const auto words = without_position(error);
  if (!words) return error;
  if (auto authored = engine::validate_lesson(authored_text); !authored && without_position(authored.error()) == words)
    return std::move(authored.error());
  // The normalised tree as adapt_lesson validated it.
  if (auto tree = json::parse(authored_text)) {
    normalize_lesson_value(*tree);
    const std::string normalised = json::write(*tree);
    if (const auto column = first_line_column(error, *words))
      if (auto place = authored_place(normalised, *column, authored_text)) return std::string(*words) + *place;
  }
  // A place in the normalised text is none in the author's file.
  return std::string(*words);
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
