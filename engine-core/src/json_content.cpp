// Messages, buffered content and the generic-value source.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "engine/json_codec.hpp"

namespace engine::json::detail {

namespace {

// A found string as in type errors: quoted, with quote, backslash, tab, line feed, carriage return and NUL as
// short escapes and other control characters as \u{hex}.
void append_debug_string(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case 0: out += "\\0"; continue;
      default: break;
    }
    unsigned code = c;
    // C1 control characters arrive as the two bytes C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) <= 0x9F &&
        static_cast<unsigned char>(s[i + 1]) >= 0x80) {
      code = static_cast<unsigned char>(s[i + 1]);
      // The second byte of the pair is already part of `code`, so it is stepped over. Otherwise
      // the next round would copy it alone and leave broken UTF-8 in the message.
      ++i;
    } else if (c >= 0x20 && c != 0x7F) {
      // Bytes from 0x80 up pass through here one at a time, so longer UTF-8 sequences reach the
      // message unchanged.
      out += static_cast<char>(c);
      continue;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u{%x}", code);
    out += buf;
  }
  out += '"';
}

// Lists names in backquotes, with wording that depends on how many there are: `a`, then `a` or
// `b`, then one of `a`, `b`, `c`. An empty list would leave "one of " with nothing after it, so
// both callers deal with that case before they call.
void append_names(std::string& out, std::span<const std::string_view> names) {
  auto quoted = [&](std::string_view n) {
    out += '`';
    out += n;
    out += '`';
  };
  if (names.size() == 1) {
    quoted(names[0]);
  } else if (names.size() == 2) {
    quoted(names[0]);
    out += " or ";
    quoted(names[1]);
  } else {
    out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i) out += ", ";
      quoted(names[i]);
    }
  }
}

// Names the found value for the messages below. Scalars show their value, while sequences and maps
// show just their kind, so a large container does not swell the error text.
std::string describe(const Unexpected& u) {
  std::string out;
  switch (u.kind) {
    case Unexpected::Kind::Null: return "null";
    case Unexpected::Kind::Bool: return u.b ? "boolean `true`" : "boolean `false`";
    case Unexpected::Kind::Unsigned: return "integer `" + std::to_string(u.u) + "`";
    case Unexpected::Kind::Signed: return "integer `" + std::to_string(u.i) + "`";
    case Unexpected::Kind::Float: return "floating point `" + format_double(u.d) + "`";
    case Unexpected::Kind::Str:
      out = "string ";
      append_debug_string(out, u.s);
      return out;
    case Unexpected::Kind::Seq: return "sequence";
    case Unexpected::Kind::Map: return "map";
  }
  return out;
}

}  // namespace

std::string Expect::str() const {
  std::string out(prefix);
  out += text;
  // Zero means that no element count belongs to the expectation, and the suffix is left out.
  if (elements) {
    out += " with ";
    out += std::to_string(elements);
    out += " elements";
  }
  return out;
}

// For a value of the wrong kind, such as a string where a number is expected. A number of an
// acceptable kind that lies outside the range gets msg_invalid_value instead.
std::string msg_invalid_type(const Unexpected& found, const Expect& exp) {
  return "invalid type: " + describe(found) + ", expected " + exp.str();
}

std::string msg_invalid_value(const Unexpected& found, const Expect& exp) {
  return "invalid value: " + describe(found) + ", expected " + exp.str();
}

std::string msg_invalid_length(std::size_t n, const Expect& exp) {
  return "invalid length " + std::to_string(n) + ", expected " + exp.str();
}

// `given` is the length reported as wrong and `taken` the one expected, and the singular follows
// `taken`: 3 and 1 give "invalid length 3, expected 1 element in sequence".
std::string msg_invalid_length_in_seq(std::size_t given, std::size_t taken) {
  return "invalid length " + std::to_string(given) + ", expected " + std::to_string(taken) +
         (taken == 1 ? " element in sequence" : " elements in sequence");
}

std::string msg_invalid_length_in_map(std::size_t given, std::size_t taken) {
  return "invalid length " + std::to_string(given) + ", expected " + std::to_string(taken) +
         (taken == 1 ? " element in map" : " elements in map");
}

std::string msg_unknown_field(std::string_view key, std::span<const std::string_view> names) {
  std::string out = "unknown field `";
  out += key;
  // The key's closing backquote is added in both branches, here together with the ending for an
  // empty list and below before the list of names.
  if (names.empty()) return out + "`, there are no fields";
  out += "`, expected ";
  append_names(out, names);
  return out;
}

std::string msg_unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string out = "unknown variant `";
  out += name;
  if (names.empty()) return out + "`, there are no variants";
  out += "`, expected ";
  append_names(out, names);
  return out;
}

std::string msg_missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string msg_duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

std::string_view errc_message(Errc code) {
  static constexpr std::string_view kTexts[] = {
      "EOF while parsing a list",
      "EOF while parsing an object",
      "EOF while parsing a string",
      "EOF while parsing a value",
      "expected `:`",
      "expected `,` or `]`",
      "expected `,` or `}`",
      "expected ident",
      "expected value",
      "invalid escape",
      "invalid number",
      "number out of range",
      "invalid unicode code point",
      "control character (\\u0000-\\u001F) found while parsing a string",
      "key must be a string",
      "lone leading surrogate in hex escape",
      "unexpected end of hex escape",
      "trailing comma",
      "trailing characters",
      "recursion limit exceeded",
  };
  // The table is indexed by the numeric value of Errc, so its texts must stand in the order of the
  // enumerators. This check compares the count alone and relies on RecursionLimitExceeded being
  // the last one; two swapped texts would still compile.
  static_assert(std::size(kTexts) == static_cast<std::size_t>(Errc::RecursionLimitExceeded) + 1);
  return kTexts[static_cast<std::size_t>(code)];
}

// The accessors are dereferenced without a test because kind() has already settled which one
// applies.
Unexpected Unexpected::of(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return null();
    case Value::Kind::Bool: return boolean(*v.as_bool());
    case Value::Kind::U64: return unsigned_int(*v.as_u64());
    case Value::Kind::I64: return signed_int(*v.as_i64());
    case Value::Kind::F64: return floating(*v.as_f64());
    case Value::Kind::String: return str(*v.as_string());
    case Value::Kind::Array: return seq();
    case Value::Kind::Object: return map();
  }
  return null();
}

Unexpected Number::unexpected() const {
  switch (kind) {
    case Kind::U64: return Unexpected::unsigned_int(u);
    case Kind::I64: return Unexpected::signed_int(i);
    case Kind::F64: return Unexpected::floating(d);
  }
  return Unexpected::null();
}

// Range check shared by the readers. Errors are set without a position; the text reader adds its
// offset afterwards with fix(), while the readers of buffered and generic values leave the message
// as it is. `out` is written on success alone.
bool visit_unsigned(ErrorState& err, const Number& n, std::uint64_t max, const Expect& exp, std::uint64_t& out) {
  switch (n.kind) {
    case Number::Kind::U64:
      if (n.u <= max) {
        out = n.u;
        return true;
      }
      err.set(msg_invalid_value(Unexpected::unsigned_int(n.u), exp));
      return false;
    // A signed number is refused whatever its value. The text reader produces this kind for
    // negative literals only, since non-negative integers arrive as U64.
    case Number::Kind::I64: err.set(msg_invalid_value(Unexpected::signed_int(n.i), exp)); return false;
    // A floating-point number is a type error even when it is whole, so 3.0 is not accepted for an
    // integer.
    case Number::Kind::F64: err.set(msg_invalid_type(Unexpected::floating(n.d), exp)); return false;
  }
  return false;
}

bool visit_signed(ErrorState& err, const Number& n, std::int64_t min, std::int64_t max, const Expect& exp,
                  std::int64_t& out) {
  switch (n.kind) {
    case Number::Kind::U64:
      // The cast needs a `max` of zero or more; a negative one would turn into a huge unsigned
      // limit. With a max of 127, 127 passes and 128 is an invalid value.
      if (n.u <= static_cast<std::uint64_t>(max)) {
        out = static_cast<std::int64_t>(n.u);
        return true;
      }
      err.set(msg_invalid_value(Unexpected::unsigned_int(n.u), exp));
      return false;
    case Number::Kind::I64:
      // Only the lower limit is tested. The text reader yields this kind just for negative
      // literals, and those cannot exceed a max of zero or more. With a min of -128, -129 is
      // refused.
      if (n.i >= min) {
        out = n.i;
        return true;
      }
      err.set(msg_invalid_value(Unexpected::signed_int(n.i), exp));
      return false;
    case Number::Kind::F64: err.set(msg_invalid_type(Unexpected::floating(n.d), exp)); return false;
  }
  return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Tape

std::string_view Tape::keep(std::string_view text) {
  constexpr std::size_t kChunk = 16 * 1024;
  // Texts above 4096 bytes get a block of their own. The rest share 16384-byte chunks, so moving
  // on to a new chunk leaves fewer than 4096 bytes unused in the old one, and a shared text is
  // sure to fit an empty chunk.
  if (text.size() > kChunk / 4) {
    large_.push_back(std::make_unique<char[]>(text.size()));
    std::memcpy(large_.back().get(), text.data(), text.size());
    return {large_.back().get(), text.size()};
  }
  if (chunks_.empty()) chunks_.push_back(std::make_unique<char[]>(kChunk));
  // A text is never split across chunks: with 16000 bytes used, one of 500 would end at 16500,
  // past 16384, and so starts the next chunk. Chunks are separate heap blocks that stay put when
  // the list grows, which keeps earlier views valid.
  if (used_ + text.size() > kChunk) {
    // A chunk that already stands next in the list is reused before another is allocated.
    if (++chunk_ == chunks_.size()) chunks_.push_back(std::make_unique<char[]>(kChunk));
    used_ = 0;
  }
  char* at = chunks_[chunk_].get() + used_;
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  used_ += text.size();
  return {at, text.size()};
}

// Appends a copy of the subtree at `from` and returns its index. `skip_entry` names a direct child
// to leave out, for a map by the index of its key; the recursive calls do not pass it on, so
// deeper levels are copied whole.
std::uint32_t Tape::copy(std::uint32_t from, std::uint32_t skip_entry) {
  // Taken by value, because push adds to the same `nodes` and a reference into them might not
  // survive that.
  const Node head = nodes[from];
  std::uint32_t at = push(head.kind);
  // This also copies the source's `end`, which is wrong at the new place; it is set again just
  // below for a scalar and by the closing step for a container.
  nodes[at] = head;
  if (head.kind != Kind::Seq && head.kind != Kind::Map) {
    nodes[at].end = at + 1;
    return at;
  }
  std::uint32_t count = 0;
  std::uint32_t child = from + 1;
  for (std::uint32_t n = 0; n < head.count; ++n) {
    bool map = head.kind == Kind::Map;
    // A map entry is a key node followed by the value's subtree, so the next entry starts at the
    // value's end. For {"a":1,"b":[2]} at node 0, the keys are nodes 1 and 3 and the map ends at
    // 6; skipping entry 1 appends the map, "b", the sequence and 2, with a count of 1.
    std::uint32_t next = map ? nodes[child + 1].end : nodes[child].end;
    if (child != skip_entry) {
      if (map) copy(child);
      copy(map ? child + 1 : child);
      ++count;
    }
    child = next;
  }
  close(at, count);
  return at;
}

// Appends a generic value as a subtree in depth-first order and returns its index. Nodes are
// addressed by index throughout, since the recursion pushes more of them.
std::uint32_t Tape::append_value(const Value& v) {
  std::uint32_t at = 0;
  switch (v.kind()) {
    case Value::Kind::Null: at = push(Kind::Null); break;
    case Value::Kind::Bool: at = push(Kind::Bool); nodes[at].b = *v.as_bool(); break;
    case Value::Kind::U64: at = push(Kind::U64); nodes[at].u = *v.as_u64(); break;
    case Value::Kind::I64: at = push(Kind::I64); nodes[at].i = *v.as_i64(); break;
    case Value::Kind::F64: at = push(Kind::F64); nodes[at].d = *v.as_f64(); break;
    case Value::Kind::String:
      at = push(Kind::Str);
      // The node points into the string held by `v`, as key nodes below do, so `v` must stay alive
      // and unchanged while these nodes are in use.
      nodes[at].s = v.as_string()->data();
      nodes[at].len = v.as_string()->size();
      break;
    case Value::Kind::Array:
      at = push(Kind::Seq);
      for (const Value& e : *v.as_array()) append_value(e);
      close(at, static_cast<std::uint32_t>(v.as_array()->size()));
      return at;
    case Value::Kind::Object:
      at = push(Kind::Map);
      for (const auto& [k, e] : *v.as_object()) {
        std::uint32_t key = push(Kind::Str);
        nodes[key].s = k.data();
        nodes[key].len = k.size();
        nodes[key].end = key + 1;
        append_value(e);
      }
      close(at, static_cast<std::uint32_t>(v.as_object()->size()));
      return at;
  }
  // Reached by scalars only: a scalar covers one node, while containers have returned above after
  // closing.
  nodes[at].end = at + 1;
  return at;
}

// Builds a value that owns copies of its strings, so it does not depend on the tape's text
// afterwards.
Value Tape::to_value(std::uint32_t at) const {
  const Node& n = nodes[at];
  switch (n.kind) {
    case Kind::Null: return Value();
    case Kind::Bool: return Value(n.b);
    case Kind::U64: return Value(n.u);
    case Kind::I64: return Value(n.i);
    case Kind::F64: return Value(n.d);
    case Kind::Str: return Value(std::string(n.str()));
    case Kind::Seq: {
      Array a;
      a.reserve(n.count);
      // Jumping to a child's `end` passes over all its descendants, so the loop meets direct
      // children only.
      for (std::uint32_t c = at + 1; c < n.end; c = nodes[c].end) a.push_back(to_value(c));
      return Value(std::move(a));
    }
    case Kind::Map: {
      Object o;
      // When a key is repeated the last value wins: entries "a":1 and "a":2 give 2.
      for (std::uint32_t c = at + 1; c < n.end; c = nodes[c + 1].end) o.insert_or_assign(std::string(nodes[c].str()), to_value(c + 1));
      return Value(std::move(o));
    }
  }
  return Value();
}

Unexpected Tape::unexpected(std::uint32_t at) const {
  const Node& n = nodes[at];
  switch (n.kind) {
    case Kind::Null: return Unexpected::null();
    case Kind::Bool: return Unexpected::boolean(n.b);
    case Kind::U64: return Unexpected::unsigned_int(n.u);
    case Kind::I64: return Unexpected::signed_int(n.i);
    case Kind::F64: return Unexpected::floating(n.d);
    case Kind::Str: return Unexpected::str(n.str());
    case Kind::Seq: return Unexpected::seq();
    case Kind::Map: return Unexpected::map();
  }
  return Unexpected::null();
}

// ---------------------------------------------------------------------------------------------------------------
// ContentReader

namespace {

// Expects a node that is_number accepts; any other kind would be taken for a double.
Number number_of(const Tape::Node& n) {
  Number num;
  if (n.kind == Tape::Kind::U64) {
    num.kind = Number::Kind::U64;
    num.u = n.u;
  } else if (n.kind == Tape::Kind::I64) {
    num.kind = Number::Kind::I64;
    num.i = n.i;
  } else {
    num.kind = Number::Kind::F64;
    num.d = n.d;
  }
  return num;
}

bool is_number(Tape::Kind k) { return k == Tape::Kind::U64 || k == Tape::Kind::I64 || k == Tape::Kind::F64; }

}  // namespace

// Returns false in every case, so a reader can report the mismatch and leave in one statement.
bool ContentReader::type_error(const Expect& exp) {
  err().set(msg_invalid_type(ctx_.tape.unexpected(node_), exp));
  return false;
}

bool ContentReader::read_string(std::string& out, const Expect& exp) {
  if (node().kind != Tape::Kind::Str) return type_error(exp);
  out.assign(node().s, node().len);
  return true;
}

bool ContentReader::read_unsigned(std::uint64_t& out, std::uint64_t max, const Expect& exp) {
  if (!is_number(node().kind)) return type_error(exp);
  return visit_unsigned(err(), number_of(node()), max, exp, out);
}

bool ContentReader::read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, const Expect& exp) {
  if (!is_number(node().kind)) return type_error(exp);
  return visit_signed(err(), number_of(node()), min, max, exp, out);
}

bool ContentReader::read_f64(double& out, const Expect& exp) {
  switch (node().kind) {
    case Tape::Kind::U64: out = static_cast<double>(node().u); return true;
    // Integers beyond 2^53 may be rounded here: 9007199254740993 becomes 9007199254740992.
    case Tape::Kind::I64: out = static_cast<double>(node().i); return true;
    case Tape::Kind::F64: out = node().d; return true;
    default: return type_error(exp);
  }
}

bool ContentReader::read_bool(bool& out) {
  if (node().kind != Tape::Kind::Bool) return type_error(kExpectBool);
  out = node().b;
  return true;
}

bool ContentReader::read_unit() {
  // Buffered content also takes an empty map as the unit value.
  if (node().kind == Tape::Kind::Null || (node().kind == Tape::Kind::Map && node().count == 0)) return true;
  return type_error(kExpectUnit);
}

bool ContentReader::read_value(Value& out) {
  out = ctx_.tape.to_value(node_);
  return true;
}

bool ContentReader::identifier(std::uint32_t at, std::span<const std::string_view> names, std::size_t& index) {
  const Tape::Node& n = ctx_.tape.nodes[at];
  if (n.kind != Tape::Kind::Str) {
    err().set(msg_invalid_type(ctx_.tape.unexpected(at), kExpectVariant));
    return false;
  }
  index = find_name(names, n.str());
  // An index outside `names` is how find_name reports that nothing matched. `index` has been
  // overwritten by then, so callers may use it only after success.
  if (index < names.size()) return true;
  err().set(msg_unknown_variant(n.str(), names));
  return false;
}

// Accepts a plain name or a map with one entry whose key is the name and whose value is a unit, as
// in {"name": null}.
bool ContentReader::read_enum(std::span<const std::string_view> names, std::size_t& index) {
  if (node().kind == Tape::Kind::Str) return identifier(node_, names, index);
  if (node().kind != Tape::Kind::Map) {
    err().set(msg_invalid_type(ctx_.tape.unexpected(node_), Expect{"", "string or map"}));
    return false;
  }
  // Must come before the key is looked at, because an empty map has no node of its own at node_ +
  // 1.
  if (node().count != 1) {
    err().set(msg_invalid_value(Unexpected::map(), Expect{"", "map with a single key"}));
    return false;
  }
  if (!identifier(node_ + 1, names, index)) return false;
  // The key takes exactly one node, which puts the value at node_ + 2. The nested reader shares
  // the context, so its error reaches the caller; its read_unit also lets {"name": {}} through.
  return ContentReader(ctx_, node_ + 2).read_unit();
}

// ---------------------------------------------------------------------------------------------------------------
// ValueReader

namespace {

// The last branch dereferences as_f64 without a test, so callers check is_number first.
Number number_of(const Value& v) {
  Number num;
  if (const auto* u = v.as_u64()) {
    num.kind = Number::Kind::U64;
    num.u = *u;
  } else if (const auto* i = v.as_i64()) {
    num.kind = Number::Kind::I64;
    num.i = *i;
  } else {
    num.kind = Number::Kind::F64;
    num.d = *v.as_f64();
  }
  return num;
}

}  // namespace

bool ValueReader::type_error(const Expect& exp) {
  err().set(msg_invalid_type(Unexpected::of(v_), exp));
  return false;
}

bool ValueReader::read_string(std::string& out, const Expect& exp) {
  const std::string* s = v_.as_string();
  if (!s) return type_error(exp);
  out = *s;
  return true;
}

bool ValueReader::read_unsigned(std::uint64_t& out, std::uint64_t max, const Expect& exp) {
  if (!v_.is_number()) return type_error(exp);
  return visit_unsigned(err(), number_of(v_), max, exp, out);
}

bool ValueReader::read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, const Expect& exp) {
  if (!v_.is_number()) return type_error(exp);
  return visit_signed(err(), number_of(v_), min, max, exp, out);
}

bool ValueReader::read_f64(double& out, const Expect& exp) {
  std::optional<double> d = v_.to_f64();
  if (!d) return type_error(exp);
  out = *d;
  return true;
}

bool ValueReader::read_bool(bool& out) {
  const bool* b = v_.as_bool();
  if (!b) return type_error(kExpectBool);
  out = *b;
  return true;
}

// Stricter than the buffered reader: an empty object is not taken as the unit value here.
bool ValueReader::read_unit() { return v_.is_null() || type_error(kExpectUnit); }

bool ValueReader::identifier(const Value& v, std::span<const std::string_view> names, std::size_t& index) {
  const std::string* s = v.as_string();
  if (!s) {
    err().set(msg_invalid_type(Unexpected::of(v), kExpectVariant));
    return false;
  }
  index = find_name(names, *s);
  if (index < names.size()) return true;
  err().set(msg_unknown_variant(*s, names));
  return false;
}

bool ValueReader::read_enum(std::span<const std::string_view> names, std::size_t& index) {
  if (v_.is_string()) return identifier(v_, names, index);
  const Object* o = v_.as_object();
  if (!o) {
    err().set(msg_invalid_type(Unexpected::of(v_), Expect{"", "string or map"}));
    return false;
  }
  if (o->size() != 1) {
    err().set(msg_invalid_value(Unexpected::map(), Expect{"", "map with a single key"}));
    return false;
  }
  // The key is wrapped in a temporary Value so that the same check serves both forms. The size
  // test above guarantees that begin() has an entry.
  if (!identifier(Value(o->begin()->first), names, index)) return false;
  return ValueReader(ctx_, o->begin()->second).read_unit();
}

}  // namespace engine::json::detail
