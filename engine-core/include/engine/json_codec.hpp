#pragma once
// Typed JSON reading and writing through declarative field tables.
//
// A record type T declares its JSON form once, in a specialisation of `json::Record<T>`:
//
//   template <> struct json::Record<Version> {
//     static constexpr std::string_view name = "Version";
//     static constexpr auto fields = std::tuple{json::required("major", &Version::major),
//                                               json::required("minor", &Version::minor)};
//   };
//
// Reading (`from_text`, `from_value`) and writing (`to_text`) walk that table, so every record of every subsystem
// reports unknown, repeated and missing keys with the same wording. A record is accepted in object form (keys in
// any order) and in array form (the field values in declaration order). Enumerations of unit values declare
// `json::Enum<E>::names`; unions tagged by a key declare `json::TaggedUnion<T>` and derive from std::variant.
//
// The reader reproduces one exact set of behaviours and messages; the three sources below (JSON text, buffered
// content of a tagged union, a generic Value) differ where their inputs differ, and the record code is shared.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/json.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine::json {

// ---------------------------------------------------------------------------------------------------------------
// Declarations a record, an enumeration or a tagged union provides.

enum class FieldRule : std::uint8_t {
  Required,  // must occur; its absence is "missing field"
  Optional,  // a std::optional member: absent when missing or null
  Default,   // keeps the member's default when missing (also when an array form ends early); null is not absent
};

template <class C, class M>
struct FieldDef {
  std::string_view name;
  M C::*member;
  FieldRule rule;
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class C, class M>
constexpr FieldDef<C, M> required(std::string_view name, M C::*member) {
  return {name, member, FieldRule::Required};
}
template <class C, class M>
constexpr FieldDef<C, M> optional_field(std::string_view name, M C::*member) {
  static_assert(is_optional<M>::value, "an optional field must be a std::optional member");
  return {name, member, FieldRule::Optional};
}
template <class C, class M>
constexpr FieldDef<C, M> defaulted(std::string_view name, M C::*member) {
  return {name, member, FieldRule::Default};
}

enum class UnknownKeys : std::uint8_t { Reject, Skip };
enum class AbsentOptional : std::uint8_t { Omit, WriteNull };

struct RecordPolicy {
  UnknownKeys unknown = UnknownKeys::Reject;
  AbsentOptional absent = AbsentOptional::Omit;
};

// Specialise with `name`, `fields` and optionally `policy`.
template <class T>
struct Record;
// Specialise with `static constexpr std::array<std::string_view, N> names` (value i is E(i)).
template <class E>
struct Enum;
// Specialise with `tag` (the key), `expecting` (the text naming the union in type errors) and `tags`
// (one per alternative of the std::variant that T derives from, in order).
template <class T>
struct TaggedUnion;

template <class T>
concept IsRecord = requires { Record<T>::fields; };
template <class T>
concept IsEnum = requires { Enum<T>::names; };
template <class T>
concept IsTagged = requires { TaggedUnion<T>::tags; };

namespace detail {

// ---------------------------------------------------------------------------------------------------------------
// Errors. A read keeps its first error here; every read function returns false once it is set.

struct ErrorState {
  bool failed = false;
  bool positioned = false;
  std::size_t offset = 0;
  std::string message;

  void set(std::string msg) {
    if (failed) return;
    failed = true;
    message = std::move(msg);
  }
  void set_at(std::string msg, std::size_t at) {
    if (failed) return;
    set(std::move(msg));
    positioned = true;
    offset = at;
  }
};

// What a type error found, for the "invalid type: {found}, expected {}" texts.
struct Unexpected {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, Str, Seq, Map };
  Kind kind = Kind::Null;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;
  std::string_view s;

  static Unexpected null() { return {}; }
  static Unexpected boolean(bool v) { Unexpected x; x.kind = Kind::Bool; x.b = v; return x; }
  static Unexpected unsigned_int(std::uint64_t v) { Unexpected x; x.kind = Kind::Unsigned; x.u = v; return x; }
  static Unexpected signed_int(std::int64_t v) { Unexpected x; x.kind = Kind::Signed; x.i = v; return x; }
  static Unexpected floating(double v) { Unexpected x; x.kind = Kind::Float; x.d = v; return x; }
  static Unexpected str(std::string_view v) { Unexpected x; x.kind = Kind::Str; x.s = v; return x; }
  static Unexpected seq() { Unexpected x; x.kind = Kind::Seq; return x; }
  static Unexpected map() { Unexpected x; x.kind = Kind::Map; return x; }
  static Unexpected of(const Value& v);
};

// An expectation text, formatted only when an error needs it: prefix + text + (count ? " with N elements" : "").
struct Expect {
  std::string_view prefix;
  std::string_view text;
  std::size_t elements = 0;  // 0: no " with N elements" suffix
  std::string str() const;
};
inline constexpr Expect kExpectString{"", "a string"};
inline constexpr Expect kExpectF64{"", "f64"};
inline constexpr Expect kExpectBool{"", "a boolean"};
inline constexpr Expect kExpectSeq{"", "a sequence"};
inline constexpr Expect kExpectMap{"", "a map"};
inline constexpr Expect kExpectUnit{"", "unit"};
inline constexpr Expect kExpectVariant{"", "variant identifier"};

std::string msg_invalid_type(const Unexpected& found, const Expect& exp);
std::string msg_invalid_value(const Unexpected& found, const Expect& exp);
std::string msg_invalid_length(std::size_t n, const Expect& exp);
std::string msg_invalid_length_in_seq(std::size_t given, std::size_t taken);
std::string msg_invalid_length_in_map(std::size_t given, std::size_t taken);
std::string msg_unknown_field(std::string_view key, std::span<const std::string_view> names);
std::string msg_unknown_variant(std::string_view name, std::span<const std::string_view> names);
std::string msg_missing_field(std::string_view name);
std::string msg_duplicate_field(std::string_view name);

// Equality of `n` bytes at `a` and `b`, for the short texts of field names and tags: whole words compared, the
// last one overlapping the one before, so a name of any length takes a few steps and no library call.
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b, std::size_t n) {
  auto word = [](const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  };
  auto half = [](const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8)
      if (word(a + i) != word(b + i)) return false;
    return word(a + n - 8) == word(b + n - 8);
  }
  if (n >= 4) return half(a) == half(b) && half(a + n - 4) == half(b + n - 4);
  for (std::size_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Byte equality of two short texts.
inline bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// Index of `name` in `names`, or names.size().
inline std::size_t find_name(std::span<const std::string_view> names, std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (same_text(names[i], name)) return i;
  return names.size();
}

// ---------------------------------------------------------------------------------------------------------------
// Buffered content: the entries of a tagged union held between finding its tag and reading its alternative.
// A flat tape of nodes; a sequence or map node is followed by its children, a map's as key, value, key, value.

struct Tape {
  enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, Str, Seq, Map };
  struct Node {
    Kind kind = Kind::Null;
    bool b = false;
    std::uint32_t count = 0;  // elements of a sequence, entries of a map
    std::uint32_t end = 0;    // index one past this node's subtree
    union {
      std::uint64_t u;
      std::int64_t i;
      double d;
    };
    const char* s = nullptr;
    std::size_t len = 0;
    Node() : u(0) {}
    std::string_view str() const { return {s, len}; }
  };
  std::vector<Node> nodes;

  std::uint32_t push(Kind k) {
    nodes.emplace_back().kind = k;
    return static_cast<std::uint32_t>(nodes.size() - 1);
  }
  // Copies a decoded text (one that held escapes) into storage owned by the tape, valid until clear().
  std::string_view keep(std::string_view text);
  // Empties the tape; its storage is kept for the next block.
  void clear() {
    nodes.clear();
    large_.clear();
    chunk_ = 0;
    used_ = 0;
  }
  void close(std::uint32_t at, std::uint32_t count) {
    nodes[at].count = count;
    nodes[at].end = static_cast<std::uint32_t>(nodes.size());
  }
  // Copies the subtree at `from` to the end of the tape; `skip_entry` names a map entry (by its key node) to leave out.
  std::uint32_t copy(std::uint32_t from, std::uint32_t skip_entry = UINT32_MAX);
  std::uint32_t append_value(const Value& v);
  Value to_value(std::uint32_t at) const;
  Unexpected unexpected(std::uint32_t at) const;

 private:
  // Kept texts are bump-allocated in fixed chunks that survive clear(); long ones get their own allocation.
  std::vector<std::unique_ptr<char[]>> chunks_;
  std::vector<std::unique_ptr<char[]>> large_;
  std::size_t chunk_ = 0;
  std::size_t used_ = 0;
};

struct ReadContext {
  ErrorState err;
  Tape tape;
  std::vector<char> scratch;  // the decoded text of the last string with escapes (TextReader::Decoded)
};

// A read context for one entry-point call. The last one released on a thread is kept for the next call, so
// that reading many documents does not grow a fresh tape each time.
class ContextLease {
 public:
  ContextLease() : ctx_(spare() ? std::move(spare()) : std::make_unique<ReadContext>()) {}
  ~ContextLease() {
    ctx_->err = ErrorState{};
    ctx_->tape.clear();
    if (ctx_->scratch.size() > kKeepScratch) ctx_->scratch = std::vector<char>();
    if (ctx_->tape.nodes.capacity() <= kKeepNodes) spare() = std::move(ctx_);
  }
  ContextLease(const ContextLease&) = delete;
  ContextLease& operator=(const ContextLease&) = delete;
  ReadContext& operator*() { return *ctx_; }

 private:
  static constexpr std::size_t kKeepNodes = 1 << 16;
  static constexpr std::size_t kKeepScratch = 1 << 16;
  static std::unique_ptr<ReadContext>& spare() {
    thread_local std::unique_ptr<ReadContext> kept;
    return kept;
  }
  std::unique_ptr<ReadContext> ctx_;
};

class ContentReader;

// The parsed form of a number literal.
struct Number {
  enum class Kind : std::uint8_t { U64, I64, F64 } kind = Kind::U64;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double d = 0;
  Unexpected unexpected() const;
};

enum class Errc : std::uint8_t {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  UnexpectedEndOfHexEscape,
  TrailingComma,
  TrailingCharacters,
  RecursionLimitExceeded,
};
std::string_view errc_message(Errc code);

// Shared number visitors: what an integer or float field accepts from a parsed number.
bool visit_unsigned(ErrorState& err, const Number& n, std::uint64_t max, const Expect& exp, std::uint64_t& out);
bool visit_signed(ErrorState& err, const Number& n, std::int64_t min, std::int64_t max, const Expect& exp,
                  std::int64_t& out);

// ---------------------------------------------------------------------------------------------------------------
// Source 1: JSON text.

class TextReader {
 public:
  TextReader(std::string_view text, ReadContext& ctx)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), ctx_(ctx) {
    // The scans below find where to look next from the bytes they have just loaded, so the processor cannot run
    // ahead of them to fetch the text: its first kAhead bytes are asked for up front, in parallel, and each line
    // break of the pretty form asks for the line kAhead bytes further on.
    const char* stop = text.size() > kAhead ? begin_ + kAhead : end_;
    for (const char* q = begin_; q < stop; q += 64) __builtin_prefetch(q);
  }

  ErrorState& err() { return ctx_.err; }
  ReadContext& context() { return ctx_; }
  Error take_error() const;
  Position position_of(std::size_t offset) const;

  // `exp` names the expected value in a type error ("a string" unless a codec names its own, e.g. "path string").
  bool read_string(std::string& out, const Expect& exp = kExpectString);
  // The same without a copy, for a text that is only parsed: `out` views the input, or the decoded text of a
  // string with escapes, until the next read.
  bool read_text(std::string_view& out, const Expect& exp = kExpectString);
  // Where, after at most one space, a quote, N bytes and a quote stand, `out` views those N bytes and true is
  // given; nothing is read. Only a caller that accepts none of a quote, a backslash or a control byte among them
  // may take them as the string's text, with take_quoted.
  template <std::size_t N>
  bool peek_quoted(std::string_view& out) const {
    if (end_ - p_ < static_cast<std::ptrdiff_t>(N + 3)) return false;
    const char* p = p_ + (*p_ == ' ');
    if (*p != '"' || p[N + 1] != '"') return false;
    out = std::string_view(p + 1, N);
    return true;
  }
  // Reads the string whose text peek_quoted gave.
  void take_quoted(std::string_view text) { p_ = text.data() + text.size() + 1; }
  // A short plain integer after at most one space (the pretty form's after a colon) is read inline: up to 18
  // digits, no leading zero, no fraction or exponent after it, within `max`. Every other text, and every fault,
  // takes the general route from the start.
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, const Expect& exp) {
    if (end_ - p_ >= 24) {
      const char* p = p_ + (*p_ == ' ');
      const char* const first = p;
      auto digit = static_cast<unsigned>(static_cast<unsigned char>(*p) - '0');
      if (digit <= 9) {
        std::uint64_t v = digit;
        for (const char* stop = first + 19; ++p < stop && (digit = static_cast<unsigned char>(*p) - '0') <= 9;)
          v = v * 10 + digit;
        const char c = *p;
        if (digit > 9 && c != '.' && c != 'e' && c != 'E' && v <= max && (*first != '0' || p == first + 1)) {
          p_ = p;
          out = v;
          return true;
        }
      }
    }
    return read_unsigned_general(out, max, exp);
  }
  bool read_unsigned_general(std::uint64_t& out, std::uint64_t max, const Expect& exp);
  bool read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, const Expect& exp);
  bool read_f64(double& out, const Expect& exp = kExpectF64);
  bool read_bool(bool& out);
  bool read_unit();
  bool read_value(Value& out);
  bool skip();
  bool read_enum(std::span<const std::string_view> names, std::size_t& index);
  // Only whitespace may follow the value.
  bool finish();

  template <class F>
  bool read_option(bool& present, F&& some) {
    if (peek_ws() == 'n') {
      ++p_;
      present = false;
      return parse_ident("ull");
    }
    present = true;
    return some(*this);
  }

  class Seq {
   public:
    explicit Seq(TextReader& r) : r_(r) {}
    ErrorState& err() { return r_.err(); }
    template <class F>
    bool next(bool& got, F&& f) {
      switch (r_.pretty_element(first_)) {
        case PrettyStep::Field:
          first_ = false;
          got = true;
          return f(r_);
        case PrettyStep::End:
          got = false;
          return true;
        case PrettyStep::Other: break;
      }
      if (!r_.seq_advance(first_, got)) return false;
      return !got || f(r_);
    }

   private:
    TextReader& r_;
    bool first_ = true;
  };

  class Map {
   public:
    explicit Map(TextReader& r) : r_(r) {}
    ErrorState& err() { return r_.err(); }
    // The key view is valid until the next read.
    bool next_key(bool& got, std::string_view& key) { return r_.map_next_key(first_, got, key); }
    // The next key as its index in `names` (names.size() when it is none of them); `key` holds the key.
    bool next_field(bool& got, std::span<const std::string_view> names, std::size_t& index, std::string_view& key) {
      switch (r_.pretty_field(first_, names, expect_)) {
        case PrettyStep::Field:
          got = true;
          index = expect_;
          key = names[index];
          first_ = false;
          expect_ = expect_ + 1 == names.size() ? 0 : expect_ + 1;
          return true;
        case PrettyStep::End:
          got = false;
          return true;
        case PrettyStep::Other: break;
      }
      return r_.map_next_field(first_, got, names, expect_, index, key);
    }
    // Whether the next key, colon included, is the field `name` (N bytes, index `index` of `count`) in the layout
    // the pretty form writes (see pretty_key); when it is, it has been read and the value comes next.
    template <std::size_t N>
    [[gnu::always_inline]] bool next_key_in_order(const char* name, std::size_t index, std::size_t count) {
      if (!r_.pretty_key<N>(first_, name)) return false;
      first_ = false;
      expect_ = index + 1 == count ? 0 : index + 1;
      return true;
    }
    TextReader& reader() { return r_; }
    template <class F>
    bool value(F&& f) {
      return r_.parse_colon() && f(r_);
    }
    // Whether the first key is `name` written plainly; when it is, it has been read. Otherwise the reader stands
    // anywhere in the object, and the caller starts the object again.
    bool first_key_is(std::string_view name) {
      bool got = false;
      return r_.map_key_begins(first_, got) && got && r_.map_key_is(name);
    }

   private:
    TextReader& r_;
    bool first_ = true;
    std::size_t expect_ = 0;  // the field that follows the last one matched, tried first (written order)
  };

  template <class F>
  bool read_seq(const Expect& exp, F&& visit) {
    int c = peek_ws();
    if (c != '[') return c < 0 ? eof_value() : peek_invalid_type(exp);
    return in_seq(visit);
  }
  template <class F>
  bool read_map(const Expect& exp, F&& visit) {
    int c = peek_ws();
    if (c != '{') return c < 0 ? eof_value() : peek_invalid_type(exp);
    return in_map(visit);
  }
  template <class FM, class FS>
  bool read_struct(const Expect& exp, FM&& visit_map, FS&& visit_seq) {
    int c = peek_ws();
    if (c == '{') return in_map(visit_map);
    if (c == '[') return in_seq(visit_seq);
    return c < 0 ? eof_value() : peek_invalid_type(exp);
  }

  // A union tagged by `tag`: the tag is judged as soon as it is read, every other entry is buffered; then `f(index,
  // ContentReader&)` reads the alternative from the buffer. Errors of `f` carry no position: the enclosing
  // sequence or record places them where it stops.
  template <class F>
  bool read_tagged(std::string_view tag, const Expect& expecting, std::span<const std::string_view> tags, F&& f);
  // The same, first trying the common layout directly: an object whose first key is the tag. Then `direct(index,
  // Map&)` reads the alternative's remaining members straight from the text. Any failure of that attempt rewinds
  // and reads the union by the buffered route above, so messages and positions are always those of the buffered
  // reading; only a union that reads without error takes the direct route, which then gives the same record.
  template <class F, class G>
  bool read_tagged(std::string_view tag, const Expect& expecting, std::span<const std::string_view> tags, F&& f,
                   G&& direct);

  // Internals used by the access objects.
  // The next byte after whitespace (space, tab, line feed, carriage return), or -1 at the end.
  int peek_ws() {
    if (end_ - p_ >= 2) {
      if (static_cast<unsigned char>(p_[0]) > ' ') return static_cast<unsigned char>(p_[0]);
      // The one space after a colon of the pretty form.
      if (p_[0] == ' ' && static_cast<unsigned char>(p_[1]) > ' ') return static_cast<unsigned char>(*++p_);
#if defined(__SSE2__)
      // A line feed and the indentation of the pretty form, up to 16 spaces counted in one step.
      if (p_[0] == '\n' && end_ - p_ >= 18) {
        if (end_ - p_ > static_cast<std::ptrdiff_t>(kAhead)) __builtin_prefetch(p_ + kAhead);
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + 1)), _mm_set1_epi8(' '))));
        const auto spaces = static_cast<unsigned>(__builtin_ctz(~mask));
        const auto c = static_cast<unsigned char>(p_[1 + spaces]);
        if (c > ' ') {
          p_ += 1 + spaces;
          return c;
        }
      }
#endif
    }
    return skip_ws();
  }
  // peek_ws where the pretty form starts a new line indented by `indent` spaces. The guess lets the reader go on
  // before the spaces are counted; any other whitespace, or a guess out of 0 to 16, reads alike, only slower.
  int peek_line(int indent) {
#if defined(__SSE2__)
    if (end_ - p_ >= 18 && p_[0] == '\n' && static_cast<unsigned>(indent) <= 16) {
      if (end_ - p_ > static_cast<std::ptrdiff_t>(kAhead)) __builtin_prefetch(p_ + kAhead);
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p_ + 1)), _mm_set1_epi8(' '))));
      const int spaces = __builtin_ctz(~mask);
      const char* guessed = p_ + 1 + indent;
      const auto g = static_cast<unsigned char>(*guessed);
      if ((spaces == indent) & (g > ' ')) {
        p_ = guessed;
        return g;
      }
    }
#endif
    return peek_ws();
  }
  // The indentation of the pretty form's lines inside the innermost open sequence or map.
  int inner_indent() const { return 2 * (kDepth - depth_); }
  enum class PrettyStep : std::uint8_t { Field, End, Other };
  // The step to a record's next key in the layout the pretty form writes, inline: Field when a comma (none before
  // the first key), a line feed, the inner indentation and names[expect] in quotes follow, which are then read;
  // End when a line feed, the indentation a step out and the closing brace follow (the reader then stands on the
  // brace). Other, with nothing read, for anything else (another key, other whitespace, a fault, the end of the
  // text near), which the general step then reads; so the two agree on every text, this one only being quicker
  // on a record written in field order.
  // The same for one field known when the program is compiled, its colon included: true when it was read.
  template <std::size_t N>
  [[gnu::always_inline]] bool pretty_key(bool first, const char* name) {
#if defined(__SSE2__)
    if (end_ - p_ < static_cast<std::ptrdiff_t>(21 + N)) return false;
    const int indent = inner_indent();
    const char* p = first ? p_ : p_ + 1;
    if ((!first && *p_ != ',') || *p != '\n' || indent > 16) return false;
    const char* q = p + 1 + indent;  // the opening quote
    if (spaces_at(p + 1) != indent || *q != '"' || q[1 + N] != '"' || q[2 + N] != ':' || !same_bytes(q + 1, name, N))
      return false;
    p_ = q + N + 3;
    return true;
#else
    (void)first, (void)name;
    return false;
#endif
  }
  // The same step to a sequence's next element: Field when a comma (none before the first element), a line feed,
  // the inner indentation and a byte that starts no whitespace and no closing bracket follow, the reader then
  // standing on that byte; End and Other as above.
  PrettyStep pretty_element(bool first) {
#if defined(__SSE2__)
    if (end_ - p_ < 20) return PrettyStep::Other;
    const int indent = inner_indent();
    if (!first && *p_ != ',') return pretty_end(indent, ']');
    const char* p = first ? p_ : p_ + 1;
    if (indent > 16 || *p != '\n' || spaces_at(p + 1) != indent) return PrettyStep::Other;
    const auto c = static_cast<unsigned char>(p[1 + indent]);
    if (c <= ' ' || c == ']') return PrettyStep::Other;
    p_ = p + 1 + indent;
    return PrettyStep::Field;
#else
    (void)first;
    return PrettyStep::Other;
#endif
  }
#if defined(__SSE2__)
  // End when a line feed, the outer indentation and `close` follow, the reader then standing on `close`; else
  // Other. The caller has checked that 20 bytes are left.
  PrettyStep pretty_end(int indent, char close) {
    if (*p_ != '\n' || indent > 18 || spaces_at(p_ + 1) != indent - 2 || p_[indent - 1] != close)
      return PrettyStep::Other;
    p_ += indent - 1;
    return PrettyStep::End;
  }
  // How many of the sixteen bytes at `at` are spaces before the first other one (16 when all are).
  static int spaces_at(const char* at) {
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), _mm_set1_epi8(' '))));
    return __builtin_ctz(~mask);
  }
#endif
  PrettyStep pretty_field(bool first, std::span<const std::string_view> names, std::size_t expect) {
#if defined(__SSE2__)
    // Room for the comma, the line feed, sixteen bytes of indentation looked at in one step and the quoted name.
    if (end_ - p_ < 20) return PrettyStep::Other;
    const int indent = inner_indent();
    if (!first && *p_ != ',') return pretty_end(indent, '}');
    const char* p = first ? p_ : p_ + 1;
    if (names.empty() || indent > 16 || *p != '\n') return PrettyStep::Other;
    const std::string_view name = names[expect];
    const std::size_t n = name.size();
    const char* q = p + 1 + indent;  // the opening quote
    if (static_cast<std::size_t>(end_ - q) < n + 2 || spaces_at(p + 1) != indent || *q != '"' || q[1 + n] != '"' ||
        !same_bytes(q + 1, name.data(), n))
      return PrettyStep::Other;
    p_ = q + n + 2;
    return PrettyStep::Field;
#else
    (void)first, (void)names, (void)expect;
    return PrettyStep::Other;
#endif
  }
  bool seq_advance(bool& first, bool& got);
  bool map_key_begins(bool& first, bool& got);
  bool map_next_key(bool& first, bool& got, std::string_view& key);
  bool map_next_field(bool& first, bool& got, std::span<const std::string_view> names, std::size_t& expect,
                      std::size_t& index, std::string_view& key);
  // At a key's opening quote: when the key is `name` written plainly, reads it and gives true.
  bool map_key_is(std::string_view name) {
    const char* q = p_ + 1;
    const std::size_t n = name.size();
    if (static_cast<std::size_t>(end_ - q) <= n || q[n] != '"' || !same_bytes(q, name.data(), n)) return false;
    p_ = q + n + 1;
    return true;
  }
  bool parse_colon() {
    // The colon follows a key directly in both written forms.
    if (p_ < end_ && *p_ == ':') {
      ++p_;
      return true;
    }
    return parse_colon_spaced();
  }
  bool end_seq(bool report);
  bool end_map(bool report);
  bool enter();
  void leave() { ++depth_; }
  bool fix();
  bool eof_value();
  bool peek_invalid_type(const Expect& exp);
  bool parse_ident(const char* rest);
  // Reads a string after its opening quote. A text with escapes is decoded into the context's scratch text and
  // `out` views it (until the next string); otherwise `out` views the input.
  bool parse_string(std::string_view& out);
  bool parse_number(Number& out);
  bool read_identifier(std::span<const std::string_view> names, std::size_t& index);
  bool read_content(Tape& tape);

 private:
  template <class F>
  bool in_seq(F& visit) {
    if (!enter()) return false;
    Seq seq(*this);
    bool ok = visit(seq);
    bool ended = end_seq(ok);
    leave();
    return (ok && ended) || fix();
  }
  template <class F>
  bool in_map(F& visit) {
    if (!enter()) return false;
    Map map(*this);
    bool ok = visit(map);
    bool ended = end_map(ok);
    leave();
    return (ok && ended) || fix();
  }

  int skip_ws();
  void scan_plain(bool& high);
  void error(Errc code);
  void peek_error(Errc code);
  bool parse_colon_spaced();
  bool parse_integer(bool positive, const char* literal, Number& out);
  bool finish_number(bool positive, std::uint64_t significand, bool overflow, const char* literal, Number& out);
  class Decoded;
  const char* copy_plain(Decoded& out, const char* p, bool& high);
  bool check_string(std::string_view text, const char* readable_end);
  bool parse_escape(Decoded& out);
  bool parse_unicode_escape(Decoded& out);
  bool decode_hex(std::uint32_t& out);
  bool tagged_map(std::string_view tag, std::span<const std::string_view> tags, std::size_t& index,
                  std::uint32_t& node);
  bool tagged_seq(std::string_view tag, std::span<const std::string_view> tags, std::size_t& index,
                  std::uint32_t& node);
  std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }

  const char* begin_;
  const char* p_;
  const char* end_;
  static constexpr std::size_t kAhead = 2048;
  static constexpr int kDepth = 128;
  ReadContext& ctx_;
  int depth_ = kDepth;
};

// ---------------------------------------------------------------------------------------------------------------
// Source 2: buffered content.

class ContentReader {
 public:
  ContentReader(ReadContext& ctx, std::uint32_t node) : ctx_(ctx), node_(node) {}

  ErrorState& err() { return ctx_.err; }
  // `exp` names the expected value in a type error ("a string" unless a codec names its own, e.g. "path string").
  bool read_string(std::string& out, const Expect& exp = kExpectString);
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, const Expect& exp);
  bool read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, const Expect& exp);
  bool read_f64(double& out, const Expect& exp = kExpectF64);
  bool read_bool(bool& out);
  bool read_unit();
  bool read_value(Value& out);
  bool skip() { return true; }
  bool read_enum(std::span<const std::string_view> names, std::size_t& index);

  template <class F>
  bool read_option(bool& present, F&& some) {
    present = node().kind != Tape::Kind::Null;
    return !present || some(*this);
  }

  class Seq {
   public:
    Seq(ReadContext& ctx, std::uint32_t first, std::uint32_t count) : ctx_(ctx), at_(first), left_(count) {}
    ErrorState& err() { return ctx_.err; }
    template <class F>
    bool next(bool& got, F&& f) {
      got = left_ > 0;
      if (!got) return true;
      ContentReader sub(ctx_, at_);
      at_ = ctx_.tape.nodes[at_].end;
      --left_;
      ++taken_;
      return f(sub);
    }
    std::uint32_t left() const { return left_; }
    std::uint32_t taken() const { return taken_; }

   private:
    ReadContext& ctx_;
    std::uint32_t at_;
    std::uint32_t left_;
    std::uint32_t taken_ = 0;
  };

  class Map {
   public:
    Map(ReadContext& ctx, std::uint32_t first, std::uint32_t count) : ctx_(ctx), at_(first), left_(count) {}
    ErrorState& err() { return ctx_.err; }
    bool next_key(bool& got, std::string_view& key) {
      got = left_ > 0;
      if (!got) return true;
      key = ctx_.tape.nodes[at_].str();
      value_ = at_ + 1;
      at_ = ctx_.tape.nodes[value_].end;
      --left_;
      ++taken_;
      return true;
    }
    bool next_field(bool& got, std::span<const std::string_view> names, std::size_t& index, std::string_view& key) {
      if (!next_key(got, key)) return false;
      if (got) index = find_name(names, key);
      return true;
    }
    template <class F>
    bool value(F&& f) {
      ContentReader sub(ctx_, value_);
      return f(sub);
    }
    std::uint32_t left() const { return left_; }
    std::uint32_t taken() const { return taken_; }

   private:
    ReadContext& ctx_;
    std::uint32_t at_;
    std::uint32_t value_ = 0;
    std::uint32_t left_;
    std::uint32_t taken_ = 0;
  };

  template <class F>
  bool read_seq(const Expect& exp, F&& visit) {
    if (node().kind != Tape::Kind::Seq) return type_error(exp);
    return as_seq(visit);
  }
  template <class F>
  bool read_map(const Expect& exp, F&& visit) {
    if (node().kind != Tape::Kind::Map) return type_error(exp);
    return as_map(visit);
  }
  template <class FM, class FS>
  bool read_struct(const Expect& exp, FM&& visit_map, FS&& visit_seq) {
    if (node().kind == Tape::Kind::Map) return as_map(visit_map);
    if (node().kind == Tape::Kind::Seq) return as_seq(visit_seq);
    return type_error(exp);
  }
  template <class F>
  bool read_tagged(std::string_view tag, const Expect& expecting, std::span<const std::string_view> tags, F&& f);

 private:
  const Tape::Node& node() const { return ctx_.tape.nodes[node_]; }
  bool type_error(const Expect& exp);
  bool identifier(std::uint32_t at, std::span<const std::string_view> names, std::size_t& index);
  template <class F>
  bool as_seq(F& visit) {
    Seq seq(ctx_, node_ + 1, node().count);
    if (!visit(seq)) return false;
    if (seq.left() == 0) return true;
    err().set(msg_invalid_length_in_seq(seq.taken() + seq.left(), seq.taken()));
    return false;
  }
  template <class F>
  bool as_map(F& visit) {
    Map map(ctx_, node_ + 1, node().count);
    if (!visit(map)) return false;
    if (map.left() == 0) return true;
    err().set(msg_invalid_length_in_map(map.taken() + map.left(), map.taken()));
    return false;
  }

  ReadContext& ctx_;
  std::uint32_t node_;
};

// ---------------------------------------------------------------------------------------------------------------
// Source 3: a generic value (no positions; object members in key order, so no repeated keys).

class ValueReader {
 public:
  ValueReader(ReadContext& ctx, const Value& v) : ctx_(ctx), v_(v) {}

  ErrorState& err() { return ctx_.err; }
  // `exp` names the expected value in a type error ("a string" unless a codec names its own, e.g. "path string").
  bool read_string(std::string& out, const Expect& exp = kExpectString);
  bool read_unsigned(std::uint64_t& out, std::uint64_t max, const Expect& exp);
  bool read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, const Expect& exp);
  bool read_f64(double& out, const Expect& exp = kExpectF64);
  bool read_bool(bool& out);
  bool read_unit();
  bool read_value(Value& out) {
    out = v_;
    return true;
  }
  bool skip() { return true; }
  bool read_enum(std::span<const std::string_view> names, std::size_t& index);

  template <class F>
  bool read_option(bool& present, F&& some) {
    present = !v_.is_null();
    return !present || some(*this);
  }

  class Seq {
   public:
    Seq(ReadContext& ctx, const Array& a) : ctx_(ctx), a_(a) {}
    ErrorState& err() { return ctx_.err; }
    template <class F>
    bool next(bool& got, F&& f) {
      got = i_ < a_.size();
      if (!got) return true;
      ValueReader sub(ctx_, a_[i_++]);
      return f(sub);
    }
    bool done() const { return i_ == a_.size(); }

   private:
    ReadContext& ctx_;
    const Array& a_;
    std::size_t i_ = 0;
  };

  class Map {
   public:
    Map(ReadContext& ctx, const Object& o) : ctx_(ctx), it_(o.begin()), end_(o.end()) {}
    ErrorState& err() { return ctx_.err; }
    bool next_key(bool& got, std::string_view& key) {
      got = it_ != end_;
      if (!got) return true;
      key = it_->first;
      cur_ = &it_->second;
      ++it_;
      return true;
    }
    bool next_field(bool& got, std::span<const std::string_view> names, std::size_t& index, std::string_view& key) {
      if (!next_key(got, key)) return false;
      if (got) index = find_name(names, key);
      return true;
    }
    template <class F>
    bool value(F&& f) {
      ValueReader sub(ctx_, *cur_);
      return f(sub);
    }
    bool done() const { return it_ == end_; }

   private:
    ReadContext& ctx_;
    Object::const_iterator it_, end_;
    const Value* cur_ = nullptr;
  };

  template <class F>
  bool read_seq(const Expect& exp, F&& visit) {
    if (!v_.is_array()) return type_error(exp);
    return as_seq(visit);
  }
  template <class F>
  bool read_map(const Expect& exp, F&& visit) {
    if (!v_.is_object()) return type_error(exp);
    return as_map(visit);
  }
  template <class FM, class FS>
  bool read_struct(const Expect& exp, FM&& visit_map, FS&& visit_seq) {
    if (v_.is_object()) return as_map(visit_map);
    if (v_.is_array()) return as_seq(visit_seq);
    return type_error(exp);
  }
  template <class F>
  bool read_tagged(std::string_view tag, const Expect& expecting, std::span<const std::string_view> tags, F&& f);

 private:
  bool type_error(const Expect& exp);
  bool identifier(const Value& v, std::span<const std::string_view> names, std::size_t& index);
  template <class F>
  bool as_seq(F& visit) {
    Seq seq(ctx_, *v_.as_array());
    if (!visit(seq)) return false;
    if (seq.done()) return true;
    err().set(msg_invalid_length(v_.as_array()->size(), Expect{"", "fewer elements in array"}));
    return false;
  }
  template <class F>
  bool as_map(F& visit) {
    Map map(ctx_, *v_.as_object());
    if (!visit(map)) return false;
    if (map.done()) return true;
    err().set(msg_invalid_length(v_.as_object()->size(), Expect{"", "fewer elements in map"}));
    return false;
  }

  ReadContext& ctx_;
  const Value& v_;
};

template <class F>
bool TextReader::read_tagged(std::string_view tag, const Expect& expecting, std::span<const std::string_view> tags,
                             F&& f) {
  int c = peek_ws();
  std::size_t index = 0;
  std::uint32_t node = 0;
  bool ok;
  // Unions read from text never nest inside each other's buffering, so the tape starts afresh.
  ctx_.tape.clear();
  if (c == '{') {
    if (!enter()) return false;
    ok = tagged_map(tag, tags, index, node);
    bool ended = end_map(ok);
    leave();
    ok = ok && ended;
  } else if (c == '[') {
    if (!enter()) return false;
    ok = tagged_seq(tag, tags, index, node);
    bool ended = end_seq(ok);
    leave();
    ok = ok && ended;
  } else {
    return c < 0 ? eof_value() : peek_invalid_type(expecting);
  }
  if (!ok) return fix();
  ContentReader content(ctx_, node);
  return f(index, content);
}

template <class F, class G>
bool TextReader::read_tagged(std::string_view tag, const Expect& expecting, std::span<const std::string_view> tags,
                             F&& f, G&& direct) {
  if (peek_ws() == '{' && !err().failed) {
    const char* start = p_;
    const int depth = depth_;
    bool ok = false;
    if (enter()) {
      Map map(*this);
      std::size_t index = 0;
      ok = map.first_key_is(tag) && parse_colon() && read_identifier(tags, index) && direct(index, map) &&
           end_map(true);
      leave();
    }
    if (ok) return true;
    p_ = start;
    depth_ = depth;
    err() = ErrorState{};
  }
  return read_tagged(tag, expecting, tags, std::forward<F>(f));
}

template <class F>
bool ContentReader::read_tagged(std::string_view tag, const Expect& expecting,
                                std::span<const std::string_view> tags, F&& f) {
  Tape& t = ctx_.tape;
  std::size_t index = 0;
  std::uint32_t rest = 0;
  if (node().kind == Tape::Kind::Map) {
    std::uint32_t at = node_ + 1, tag_key = UINT32_MAX;
    for (std::uint32_t n = 0; n < node().count; ++n) {
      std::uint32_t value = at + 1;
      if (same_text(t.nodes[at].str(), tag)) {
        if (tag_key != UINT32_MAX) {
          err().set(msg_duplicate_field(tag));
          return false;
        }
        if (!identifier(value, tags, index)) return false;
        tag_key = at;
      }
      at = t.nodes[value].end;
    }
    if (tag_key == UINT32_MAX) {
      err().set(msg_missing_field(tag));
      return false;
    }
    rest = t.copy(node_, tag_key);
  } else if (node().kind == Tape::Kind::Seq) {
    if (node().count == 0) {
      err().set(msg_missing_field(tag));
      return false;
    }
    if (!identifier(node_ + 1, tags, index)) return false;
    rest = t.copy(node_, node_ + 1);
  } else {
    return type_error(expecting);
  }
  ContentReader content(ctx_, rest);
  return f(index, content);
}

template <class F>
bool ValueReader::read_tagged(std::string_view tag, const Expect& expecting, std::span<const std::string_view> tags,
                              F&& f) {
  Tape& t = ctx_.tape;
  t.clear();
  std::size_t index = 0;
  std::uint32_t rest = 0;
  if (const Object* o = v_.as_object()) {
    auto found = o->find(tag);
    if (found == o->end()) {
      err().set(msg_missing_field(tag));
      return false;
    }
    // Members are visited in key order, so a member before the tag with a bad tag still fails on the tag.
    if (!identifier(found->second, tags, index)) return false;
    rest = t.push(Tape::Kind::Map);
    std::uint32_t count = 0;
    for (const auto& [k, v] : *o) {
      if (k == tag) continue;
      std::uint32_t key = t.push(Tape::Kind::Str);
      t.nodes[key].s = k.data();
      t.nodes[key].len = k.size();
      t.nodes[key].end = key + 1;
      t.append_value(v);
      ++count;
    }
    t.close(rest, count);
  } else if (const Array* a = v_.as_array()) {
    if (a->empty()) {
      err().set(msg_missing_field(tag));
      return false;
    }
    if (!identifier((*a)[0], tags, index)) return false;
    rest = t.push(Tape::Kind::Seq);
    for (std::size_t i = 1; i < a->size(); ++i) t.append_value((*a)[i]);
    t.close(rest, static_cast<std::uint32_t>(a->size() - 1));
  } else {
    return type_error(expecting);
  }
  ContentReader content(ctx_, rest);
  return f(index, content);
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------------------------
// Writing.

class Writer {
 public:
  // The text is appended to `out`. While the writer works, `out` also holds room beyond the text written so far
  // (see extend); it is cut back to the text when the writer is destroyed.
  Writer(std::string& out, Style style) : out_(out), len_(out.size()), pretty_(style == Style::Pretty) {}
  ~Writer() { out_.resize(len_); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // From now on, whenever the text has reached `chunk` bytes at the end of a list element or map entry, it is
  // handed to `sink` and emptied, so that a long text goes out piece by piece from a buffer of about that size.
  void hand_to(const std::function<void(std::string_view)>* sink, std::size_t chunk) {
    sink_ = sink;
    chunk_ = chunk;
  }
  // The same with each piece handed over in its string, cut to the piece: `take` keeps it and leaves another string
  // in its place, whose content does not matter, for the writer to go on in. No piece is copied on its way.
  void hand_to(const std::function<void(std::string&)>* take, std::size_t chunk) {
    take_ = take;
    chunk_ = chunk;
  }
  // The end of a list element or map entry.
  void item_done() {
    if ((sink_ || take_) && len_ >= chunk_) [[unlikely]] hand_over();
  }
  // Hands the text written since the last piece to the sink, if there is any.
  void hand_over();

  void null() { std::memcpy(extend(4), "null", 4); }
  void boolean(bool b) {
    if (b) std::memcpy(extend(4), "true", 4);
    else std::memcpy(extend(5), "false", 5);
  }
  void u64(std::uint64_t n);
  void i64(std::int64_t n);
  void f64(double d);
  void f32(float f);
  void string(std::string_view s);
  void value(const Value& v);

  void begin_object() { open('{'); }
  void key(std::string_view k);
  // A key with nothing to escape in it (a record's field names are checked when the record is compiled):
  // separator, key and colon in one piece.
  void plain_key(std::string_view k) {
    const std::size_t colon = pretty_ ? 2 : 1;
    char* p = put_plain(put_separator(extend(separator_size() + k.size() + 2 + colon)), k);
    *p++ = ':';
    if (pretty_) *p = ' ';
  }
  // The same for a key of N bytes known when the program is compiled (a record's field name): every byte is
  // stored inline, the indentation sixteen spaces a step into room asked for beyond the piece.
  template <std::size_t N>
  void plain_key(const char* k) {
    const bool comma = !empty_.back();
    empty_.back() = 0;
    const std::size_t indent = pretty_ ? empty_.size() * 2 : 0;
    const std::size_t n = comma + (pretty_ ? 1 + indent + N + 4 : N + 3);
    char* const base = room(n + 16);
    char* p = base;
    *p = ',';
    p += comma;
    if (pretty_) {
      *p++ = '\n';
      put_spaces(p, indent);
      p += indent;
    }
    *p++ = '"';
    std::memcpy(p, k, N);
    p += N;
    *p++ = '"';
    *p++ = ':';
    *p = ' ';  // the pretty form's space; in the compact form outside the piece
    len_ += n;
  }
  // A text known to hold nothing to escape (a UUID's digits and hyphens, a name fixed in the program).
  void plain_string(std::string_view s) { put_plain(extend(s.size() + 2), s); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void element() { item(); }
  void end_array() { close(']'); }

 private:
  void open(char c);
  void close(char c);
  void item() { put_separator(extend(separator_size())); }
  // Room for `n` bytes after the text, where the caller may write; they become text only through extend or
  // len_. The string is kept longer than the text, so that a short piece costs one comparison and no library
  // call; it grows geometrically, as by append.
  char* room(std::size_t n) {
    if (out_.size() - len_ < n) [[unlikely]] grow(n);
    return out_.data() + len_;
  }
  // Lengthens the text by `n` bytes and returns where they go; the caller writes all of them.
  char* extend(std::size_t n) {
    char* p = room(n);
    len_ += n;
    return p;
  }
  void grow(std::size_t n);
  // `n` spaces at `p`, sixteen at a time: the room after them must hold the sixteen bytes of the last step.
  static void put_spaces(char* p, std::size_t n) {
    std::memcpy(p, "                ", 16);
    for (std::size_t i = 16; i < n; i += 16) std::memcpy(p + i, "                ", 16);
  }
  // A quote, the bytes, a quote: the bytes hold nothing to escape.
  static char* put_plain(char* p, std::string_view s) {
    *p++ = '"';
    if (!s.empty()) std::memcpy(p, s.data(), s.size());  // an empty view may hold no pointer
    p += s.size();
    *p++ = '"';
    return p;
  }
  // The separator before an item: a comma unless it is the first of its level, and in the pretty form a line feed
  // and the indentation of the level.
  std::size_t separator_size() const { return (empty_.back() ? 0 : 1) + (pretty_ ? 1 + empty_.size() * 2 : 0); }
  char* put_separator(char* p) {
    if (!empty_.back()) *p++ = ',';
    empty_.back() = 0;
    if (pretty_) {
      *p++ = '\n';
      const std::size_t indent = empty_.size() * 2;
      std::memset(p, ' ', indent);
      p += indent;
    }
    return p;
  }

  std::string& out_;
  std::size_t len_;  // the length of the text in out_; the bytes after it are room
  bool pretty_;
  std::vector<std::uint8_t> empty_;  // per open level: 1 while nothing is written in it yet
  const std::function<void(std::string_view)>* sink_ = nullptr;
  const std::function<void(std::string&)>* take_ = nullptr;
  std::size_t chunk_ = 0;
  std::string number_;  // the text of the last floating-point number
};

// ---------------------------------------------------------------------------------------------------------------
// Codecs: how each type reads from any source and writes.

template <class T, class = void>
struct Codec;

template <>
struct Codec<std::string> {
  template <class S>
  static bool read(S& s, std::string& out) {
    return s.read_string(out);
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<bool> {
  template <class S>
  static bool read(S& s, bool& out) {
    return s.read_bool(out);
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
};

namespace detail {
template <class T>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else return "i64";
}
}  // namespace detail

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  template <class S>
  static bool read(S& s, T& out) {
    static constexpr detail::Expect exp{"", detail::int_name<T>()};
    if constexpr (std::is_unsigned_v<T>) {
      std::uint64_t v = 0;
      if (!s.read_unsigned(v, std::numeric_limits<T>::max(), exp)) return false;
      out = static_cast<T>(v);
    } else {
      std::int64_t v = 0;
      if (!s.read_signed(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), exp)) return false;
      out = static_cast<T>(v);
    }
    return true;
  }
  static void write(Writer& w, T v) {
    if constexpr (std::is_unsigned_v<T>) w.u64(v);
    else w.i64(v);
  }
};

template <>
struct Codec<double> {
  template <class S>
  static bool read(S& s, double& out) {
    return s.read_f64(out);
  }
  static void write(Writer& w, double v) { w.f64(v); }
};

// A 32-bit float: any JSON number reads as the nearest float (saturating at the largest finite one, so every
// value read can be written back readable); written as the shortest text that reads back as the same float.
template <>
struct Codec<float> {
  template <class S>
  static bool read(S& s, float& out) {
    static constexpr detail::Expect exp{"", "f32"};
    double d = 0;
    if (!s.read_f64(d, exp)) return false;
    out = narrow_to_float(d);
    return true;
  }
  static void write(Writer& w, float v) { w.f32(v); }
  static float narrow_to_float(double d);
};

template <>
struct Codec<Value> {
  template <class S>
  static bool read(S& s, Value& out) {
    return s.read_value(out);
  }
  static void write(Writer& w, const Value& v) { w.value(v); }
};

template <class T>
struct Codec<std::optional<T>> {
  template <class S>
  static bool read(S& s, std::optional<T>& out) {
    bool present = false;
    bool ok = s.read_option(present, [&](auto& sub) { return Codec<T>::read(sub, out.emplace()); });
    if (!present) out.reset();
    return ok;
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) Codec<T>::write(w, *v);
    else w.null();
  }
};

template <class T>
struct Codec<std::vector<T>> {
  template <class S>
  static bool read(S& s, std::vector<T>& out) {
    out.clear();
    return s.read_seq(detail::kExpectSeq, [&](auto& seq) {
      for (;;) {
        bool got = false;
        // Elements are read in place (a failed read discards the whole list anyway); room for a few is made at
        // the first one, since lists of the lesson model are short.
        bool ok = seq.next(got, [&](auto& sub) {
          if (out.empty()) out.reserve(4);
          return Codec<T>::read(sub, out.emplace_back());
        });
        if (!ok) return false;
        if (!got) return true;
      }
    });
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const T& item : v) {
      w.element();
      Codec<T>::write(w, item);
      w.item_done();
    }
    w.end_array();
  }
};

// How the keys of a std::map are read from object keys and written back. Strings are read as they are; specialise
// it for a key type with its own text form, whose read sets the error in `err` and returns false for a key that
// does not parse.
template <class K>
struct MapKey;

template <>
struct MapKey<std::string> {
  static bool read(detail::ErrorState&, std::string_view key, std::string& out) {
    out = key;
    return true;
  }
  static std::string_view text(const std::string& key) { return key; }
};

// A map from a JSON object; a later entry for the same key replaces an earlier one.
template <class K, class T, class Cmp>
struct Codec<std::map<K, T, Cmp>> {
  template <class S>
  static bool read(S& s, std::map<K, T, Cmp>& out) {
    out.clear();
    return s.read_map(detail::kExpectMap, [&](auto& map) {
      for (;;) {
        bool got = false;
        std::string_view key;
        if (!map.next_key(got, key)) return false;
        if (!got) return true;
        K k{};  // read before the value, while the key view is still valid
        if (!MapKey<K>::read(map.err(), key, k)) return false;
        T item{};
        if (!map.value([&](auto& sub) { return Codec<T>::read(sub, item); })) return false;
        out.insert_or_assign(std::move(k), std::move(item));
      }
    });
  }
  static void write(Writer& w, const std::map<K, T, Cmp>& v) {
    w.begin_object();
    for (const auto& [k, item] : v) {
      w.key(MapKey<K>::text(k));
      Codec<T>::write(w, item);
      w.item_done();
    }
    w.end_object();
  }
};

// A fixed-size array: read from a JSON array of exactly N elements ("an array of length N").
template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static_assert(N >= 1 && N <= 9);
  static constexpr char kDigit[2] = {static_cast<char>('0' + N), '\0'};
  template <class S>
  static bool read(S& s, std::array<T, N>& out) {
    static constexpr detail::Expect exp{"an array of length ", std::string_view(kDigit, 1)};
    return s.read_seq(exp, [&](auto& seq) {
      for (std::size_t i = 0; i < N; ++i) {
        bool got = false;
        if (!seq.next(got, [&](auto& sub) { return Codec<T>::read(sub, out[i]); })) return false;
        if (!got) {
          seq.err().set(detail::msg_invalid_length(i, exp));
          return false;
        }
      }
      return true;
    });
  }
  static void write(Writer& w, const std::array<T, N>& v) {
    w.begin_array();
    for (const T& item : v) {
      w.element();
      Codec<T>::write(w, item);
    }
    w.end_array();
  }
};

template <class E>
  requires IsEnum<E>
struct Codec<E> {
  template <class S>
  static bool read(S& s, E& out) {
    std::size_t index = 0;
    if (!s.read_enum(Enum<E>::names, index)) return false;
    out = static_cast<E>(index);
    return true;
  }
  static void write(Writer& w, E v) { w.string(Enum<E>::names[static_cast<std::size_t>(v)]); }
};

// The JSON name of an enumeration value.
template <class E>
  requires IsEnum<E>
constexpr std::string_view enum_name(E v) {
  return Enum<E>::names[static_cast<std::size_t>(v)];
}

namespace detail {

template <class T>
constexpr RecordPolicy record_policy() {
  if constexpr (requires { Record<T>::policy; }) return Record<T>::policy;
  else return RecordPolicy{};
}

template <class T>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(Record<T>::fields)>>;

template <class T>
struct FieldNames {
  static constexpr auto value = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<std::string_view, sizeof...(I)>{std::get<I>(Record<T>::fields).name...};
  }(std::make_index_sequence<field_count<T>>{});
};

template <class T>
constexpr bool unique_names() {
  constexpr auto& n = FieldNames<T>::value;
  for (std::size_t i = 0; i < n.size(); ++i)
    for (std::size_t j = i + 1; j < n.size(); ++j)
      if (n[i] == n[j]) return false;
  return true;
}

template <class T>
constexpr std::uint64_t required_mask() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return ((std::get<I>(Record<T>::fields).rule == FieldRule::Required ? std::uint64_t{1} << I : 0) | ... | 0);
  }(std::make_index_sequence<field_count<T>>{});
}

template <class T, class F>
bool with_field(std::size_t index, F&& f) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = false;
    if constexpr (sizeof...(I) > 0)
      static_cast<void>(((index == I ? (ok = f(std::get<I>(Record<T>::fields)), true) : false) || ...));
    else (void)index, (void)f;
    return ok;
  }(std::make_index_sequence<field_count<T>>{});
}

// Reads the fields of a record from JSON text as long as they come as the pretty form writes them, in declaration
// order: each key is matched against its own name, known when the program is compiled, and its value read by its
// own codec. Sets `seen` for each field read; false only when a value failed to read. At the first key written
// otherwise (or at the end) it stops with nothing read, and the general loop goes on from there.
template <class T>
bool record_fields_in_order(TextReader::Map& map, T& out, std::uint64_t& seen) {
  constexpr auto& names = FieldNames<T>::value;
  bool failed = false;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto one = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
      if (!map.template next_key_in_order<names[J].size()>(names[J].data(), J, names.size())) return false;
      seen |= std::uint64_t{1} << J;
      auto& member = out.*(std::get<J>(Record<T>::fields).member);
      if (Codec<std::remove_cvref_t<decltype(member)>>::read(map.reader(), member)) return true;
      failed = true;
      return false;
    };
    (void)one;  // a record without fields has none to read
    (void)(one(std::integral_constant<std::size_t, I>{}) && ...);
  }(std::make_index_sequence<field_count<T>>{});
  return !failed;
}

template <class T, class M>
bool record_visit_map(M& map, T& out) {
  static_assert(unique_names<T>(), "field names must be unique");
  static_assert(field_count<T> <= 64);
  constexpr auto& names = FieldNames<T>::value;
  std::uint64_t seen = 0;
  if constexpr (std::is_same_v<M, TextReader::Map>)
    if (!record_fields_in_order(map, out, seen)) return false;
  for (;;) {
    bool got = false;
    std::string_view key;
    std::size_t i = 0;
    if (!map.next_field(got, names, i, key)) return false;
    if (!got) break;
    if (i == names.size()) {
      if constexpr (record_policy<T>().unknown == UnknownKeys::Skip) {
        if (!map.value([](auto& sub) { return sub.skip(); })) return false;
        continue;
      } else {
        map.err().set(msg_unknown_field(key, names));
        return false;
      }
    }
    if (seen & (std::uint64_t{1} << i)) {
      map.err().set(msg_duplicate_field(names[i]));
      return false;
    }
    seen |= std::uint64_t{1} << i;
    bool ok = map.value([&](auto& sub) {
      return with_field<T>(i, [&](const auto& f) {
        using Member = std::remove_cvref_t<decltype(out.*(f.member))>;
        return Codec<Member>::read(sub, out.*(f.member));
      });
    });
    if (!ok) return false;
  }
  if (std::uint64_t lacking = required_mask<T>() & ~seen) {
    map.err().set(msg_missing_field(names[static_cast<std::size_t>(__builtin_ctzll(lacking))]));
    return false;
  }
  return true;
}

template <class T, class Q>
bool record_visit_seq(Q& seq, T& out) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto one = [&](const auto& f, std::size_t index) {
      using Member = std::remove_cvref_t<decltype(out.*(f.member))>;
      bool got = false;
      if (!seq.next(got, [&](auto& sub) { return Codec<Member>::read(sub, out.*(f.member)); })) return false;
      if (got || f.rule != FieldRule::Required) return true;
      seq.err().set(msg_invalid_length(index, Expect{"struct ", Record<T>::name, field_count<T>}));
      return false;
    };
    (void)one;  // a record without fields has nothing to read
    return (one(std::get<I>(Record<T>::fields), I) && ...);
  }(std::make_index_sequence<field_count<T>>{});
}

// Whether a text needs no escape in a JSON string, so that it is written as it stands.
constexpr bool plain_text(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') return false;
  return true;
}

// Whether none of the texts needs an escape.
template <class Texts>
constexpr bool all_plain(const Texts& texts) {
  for (std::string_view t : texts)
    if (!plain_text(t)) return false;
  return true;
}

template <class T>
void write_fields(Writer& w, const T& v) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto one = [&]<std::size_t J>(std::integral_constant<std::size_t, J>) {
      const auto& field = std::get<J>(Record<T>::fields);
      const auto& m = v.*(field.member);
      using Member = std::remove_cvref_t<decltype(m)>;
      if constexpr (is_optional<Member>::value) {
        if (!m && record_policy<T>().absent == AbsentOptional::Omit) return;
      }
      if constexpr (plain_text(FieldNames<T>::value[J])) {
        w.template plain_key<FieldNames<T>::value[J].size()>(FieldNames<T>::value[J].data());
      } else {
        w.key(field.name);
      }
      Codec<Member>::write(w, m);
    };
    (void)one;  // a record without fields writes none
    (one(std::integral_constant<std::size_t, I>{}), ...);
  }(std::make_index_sequence<field_count<T>>{});
}

}  // namespace detail

namespace detail {

// Record and tagged-union reading and writing, for Codec specialisations that are compiled once elsewhere.
template <class T, class S>
bool read_record(S& s, T& out) {
  static constexpr Expect exp{"struct ", Record<T>::name};
  return s.read_struct(
      exp, [&](auto& map) { return record_visit_map(map, out); }, [&](auto& seq) { return record_visit_seq(seq, out); });
}

template <class T>
void write_record(Writer& w, const T& v) {
  w.begin_object();
  write_fields(w, v);
  w.end_object();
}

template <class T>
bool read_alternative(std::size_t index, ContentReader& content, T& out) {
  using V = typename T::variant;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = false;
    static_cast<void>(
        ((index == I ? (ok = Codec<std::variant_alternative_t<I, V>>::read(content, out.template emplace<I>()), true)
                     : false) ||
         ...));
    return ok;
  }(std::make_index_sequence<std::variant_size_v<V>>{});
}

// The direct route of a union read from text takes alternatives that are records rejecting unknown keys (a skipped
// key would escape the nesting limit that buffering applies) and having no field of the tag's name (read directly,
// a second tag would fill that field, where buffering refuses it as a repeated tag).
template <class A, class T>
constexpr bool direct_alternative() {
  if constexpr (IsRecord<A>) {
    if (record_policy<A>().unknown != UnknownKeys::Reject) return false;
    for (std::string_view name : FieldNames<A>::value)
      if (name == TaggedUnion<T>::tag) return false;
    return true;
  } else {
    return false;
  }
}

template <class T>
constexpr bool direct_alternatives() {
  using V = typename T::variant;
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return (direct_alternative<std::variant_alternative_t<I, V>, T>() && ...);
  }(std::make_index_sequence<std::variant_size_v<V>>{});
}

template <class T>
bool read_alternative_members(std::size_t index, TextReader::Map& map, T& out) {
  using V = typename T::variant;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    bool ok = false;
    static_cast<void>(((index == I ? (ok = record_visit_map(map, out.template emplace<I>()), true) : false) || ...));
    return ok;
  }(std::make_index_sequence<std::variant_size_v<V>>{});
}

template <class T, class S>
bool read_tagged_union(S& s, T& out) {
  static constexpr Expect exp{"", TaggedUnion<T>::expecting};
  auto buffered = [&](std::size_t index, ContentReader& content) { return read_alternative(index, content, out); };
  if constexpr (std::is_same_v<S, TextReader> && direct_alternatives<T>()) {
    return s.read_tagged(TaggedUnion<T>::tag, exp, TaggedUnion<T>::tags, buffered,
                         [&](std::size_t index, TextReader::Map& map) { return read_alternative_members(index, map, out); });
  } else {
    return s.read_tagged(TaggedUnion<T>::tag, exp, TaggedUnion<T>::tags, buffered);
  }
}

template <class T>
void write_tagged_union(Writer& w, const T& v) {
  w.begin_object();
  if constexpr (plain_text(TaggedUnion<T>::tag)) w.plain_key(TaggedUnion<T>::tag);
  else w.key(TaggedUnion<T>::tag);
  if constexpr (all_plain(TaggedUnion<T>::tags)) w.plain_string(TaggedUnion<T>::tags[v.index()]);
  else w.string(TaggedUnion<T>::tags[v.index()]);
  std::visit([&](const auto& alt) { write_fields(w, alt); }, static_cast<const typename T::variant&>(v));
  w.end_object();
}

}  // namespace detail

template <class T>
  requires IsRecord<T>
struct Codec<T> {
  template <class S>
  static bool read(S& s, T& out) {
    return detail::read_record(s, out);
  }
  static void write(Writer& w, const T& v) { detail::write_record(w, v); }
};

template <class T>
  requires IsTagged<T>
struct Codec<T> {
  template <class S>
  static bool read(S& s, T& out) {
    return detail::read_tagged_union(s, out);
  }
  static void write(Writer& w, const T& v) { detail::write_tagged_union(w, v); }
};

// ---------------------------------------------------------------------------------------------------------------
// Numbers that would not read back.

namespace detail {

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_std_array : std::false_type {};
template <class T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_std_map : std::false_type {};
template <class K, class T, class C, class A>
struct is_std_map<std::map<K, T, C, A>> : std::true_type {};

template <class T>
bool non_finite_in(const T& v, std::string& path);

// A place found below is named on the way back up, so a lesson without such a number costs no text at all.
template <class T>
bool non_finite_fields(const T& v, std::string& path) {
  return std::apply(
      [&](const auto&... f) {
        auto one = [&](const auto& field) {
          if (!non_finite_in(v.*(field.member), path)) return false;
          path.insert(0, "." + std::string(field.name));
          return true;
        };
        (void)one;  // a record without fields holds no number
        return (one(f) || ...);
      },
      Record<T>::fields);
}

// True when `v` holds, at a place where null does not read back, a floating-point number that is not finite;
// `path` then names that place, each member after a ".". An optional number is written as null and reads back as
// absent, and free JSON holds null as a value, so neither is looked at.
template <class T>
bool non_finite_in(const T& v, std::string& path) {
  if constexpr (std::is_floating_point_v<T>) {
    return !std::isfinite(v);
  } else if constexpr (is_optional<T>::value) {
    if constexpr (std::is_floating_point_v<typename T::value_type>) return false;
    else return v && non_finite_in(*v, path);
  } else if constexpr (is_vector<T>::value || is_std_array<T>::value) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!non_finite_in(v[i], path)) continue;
      path.insert(0, "[" + std::to_string(i) + "]");
      return true;
    }
    return false;
  } else if constexpr (is_std_map<T>::value) {
    for (const auto& [key, item] : v) {
      if (!non_finite_in(item, path)) continue;
      path.insert(0, "." + std::string(MapKey<typename T::key_type>::text(key)));
      return true;
    }
    return false;
  } else if constexpr (IsTagged<T>) {
    return std::visit([&](const auto& alt) { return non_finite_fields(alt, path); },
                      static_cast<const typename T::variant&>(v));
  } else if constexpr (IsRecord<T>) {
    return non_finite_fields(v, path);
  } else {
    return false;
  }
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------------------------
// Entry points.

// Reads a T from JSON text: exactly one value, only whitespace around it. Errors carry the position suffix.
template <class T>
[[nodiscard]] std::expected<T, Error> from_text(std::string_view text) {
  detail::ContextLease ctx;
  detail::TextReader reader(text, *ctx);
  T out{};
  if (!Codec<T>::read(reader, out) || !reader.finish()) return std::unexpected(reader.take_error());
  return out;
}

// Reads a T from a generic value. Errors carry no position.
template <class T>
[[nodiscard]] std::expected<T, Error> from_value(const Value& value) {
  detail::ContextLease ctx;
  detail::ValueReader reader(*ctx, value);
  T out{};
  if (!Codec<T>::read(reader, out)) return std::unexpected(Error{std::move((*ctx).err.message), std::nullopt});
  return out;
}

template <class T>
void to_text_into(std::string& out, const T& v, Style style = Style::Compact) {
  Writer w(out, style);
  Codec<T>::write(w, v);
}

namespace detail {
// Writes a T in pieces of about `chunk` bytes or more, each handed to `sink` (see Writer::hand_to).
template <class T, class Sink>
void write_handed(const T& v, Style style, std::size_t chunk, const Sink& sink) {
  std::string out;
  out.reserve(chunk + chunk / 2);
  Writer w(out, style);
  w.hand_to(&sink, chunk);
  Codec<T>::write(w, v);
  w.hand_over();
}
}  // namespace detail

// Writes a T as JSON text handed to `sink` in pieces of about `chunk` bytes or more, cut between list elements
// and map entries; in order they make the text to_text writes.
template <class T>
void to_text_pieces(const T& v, Style style, std::size_t chunk, const std::function<void(std::string_view)>& sink) {
  detail::write_handed(v, style, chunk, sink);
}

// The same text handed over as the strings it was written in, pieces of about `chunk` bytes or more: `take` keeps
// each one and leaves another string in its place (an empty one will do) for the next piece.
template <class T>
void to_text_buffers(const T& v, Style style, std::size_t chunk, const std::function<void(std::string&)>& take) {
  detail::write_handed(v, style, chunk, take);
}

// Writes a T as JSON text; writing cannot fail.
template <class T>
std::string to_text(const T& v, Style style = Style::Compact) {
  std::string out;
  to_text_into(out, v, style);
  return out;
}

// Writes a T as JSON text unless it holds a required number that is not finite (see WriteError), which the writer
// would put down as null and no reader would then accept.
template <class T>
[[nodiscard]] std::expected<std::string, WriteError> to_checked_text(const T& v, Style style = Style::Compact) {
  std::string path;
  if (detail::non_finite_in(v, path)) return std::unexpected(WriteError{path.starts_with('.') ? path.substr(1) : path});
  return to_text(v, style);
}

// The generic value of a T, as its text would read back. A value nested deeper than the reader accepts (only a
// value built in code can be) comes back as null rather than as a half-read tree.
template <class T>
Value to_value(const T& v) {
  auto parsed = parse(to_text(v));
  return parsed ? std::move(*parsed) : Value();
}

}  // namespace engine::json
