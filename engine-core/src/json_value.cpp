#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/json.hpp"
#include "engine/json_codec.hpp"

namespace engine::json {

std::optional<double> Value::to_f64() const {
  switch (kind()) {
    case Kind::U64: return static_cast<double>(*as_u64());
    case Kind::I64: return static_cast<double>(*as_i64());
    case Kind::F64: return *as_f64();
    default: return std::nullopt;
  }
}

const Value* Value::find(std::string_view key) const {
  const Object* o = as_object();
  if (!o) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

std::string Error::text() const {
  if (!position) return message;
  return message + " at line " + std::to_string(position->line) + " column " + std::to_string(position->column);
}

std::string WriteError::text() const { return "cannot write a non-finite number in field `" + field + "`"; }

namespace {

// Lays out shortest round-trip digits given in scientific form ("1.2345e+17", "-5e-07").
void layout_scientific(std::string& out, const char* p, const char* end) {
  if (*p == '-') {
    out += '-';
    ++p;
  }
  char digits[20];
  int n = 0;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.') digits[n++] = *p;
  int exp = 0;
  std::from_chars(p + 1 + (p[1] == '+'), end, exp);
  if (exp >= -5 && exp <= 15) {
    if (exp >= 0) {
      int whole = exp + 1;
      for (int i = 0; i < whole; ++i) out += i < n ? digits[i] : '0';
      out += '.';
      if (n > whole) out.append(digits + whole, static_cast<std::size_t>(n - whole));
      else out += '0';
    } else {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out.append(digits, static_cast<std::size_t>(n));
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits + 1, static_cast<std::size_t>(n - 1));
  }
  out += 'e';
  out += exp < 0 ? '-' : '+';
  char e[8];
  auto er = std::to_chars(e, e + sizeof e, exp < 0 ? -exp : exp);
  out.append(e, er.ptr);
}

template <class F>
void write_floating(std::string& out, F d) {
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  if (d == 0) {
    out += std::signbit(d) ? "-0.0" : "0.0";
    return;
  }
  char sci[32];
  auto res = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific);
  layout_scientific(out, sci, res.ptr);
}

}  // namespace

void write_double(std::string& out, double d) { write_floating(out, d); }

void write_float(std::string& out, float f) { write_floating(out, f); }

std::string format_double(double d) {
  std::string s;
  write_double(s, d);
  return s;
}

std::expected<Value, Error> parse(std::string_view text) {
  detail::ContextLease ctx;
  detail::TextReader reader(text, *ctx);
  Value v;
  if (!reader.read_value(v) || !reader.finish()) return std::unexpected(reader.take_error());
  return v;
}

std::string write(const Value& value, Style style) {
  std::string out;
  write_to(out, value, style);
  return out;
}

void write_to(std::string& out, const Value& value, Style style) {
  Writer w(out, style);
  w.value(value);
}

// ---------------------------------------------------------------------------------------------------------------

float Codec<float>::narrow_to_float(double d) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (d > kMax) return std::numeric_limits<float>::max();
  if (d < -kMax) return -std::numeric_limits<float>::max();
  return static_cast<float>(d);
}

// The digits are put straight into the text's room (a one-digit number as one byte); appending a range of
// characters would take the string's general replace.
void Writer::u64(std::uint64_t n) {
  if (n < 10) {
    *extend(1) = static_cast<char>('0' + n);
    return;
  }
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  const auto len = static_cast<std::size_t>(r.ptr - buf);
  std::memcpy(extend(len), buf, len);
}

void Writer::i64(std::int64_t n) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  const auto len = static_cast<std::size_t>(r.ptr - buf);
  std::memcpy(extend(len), buf, len);
}

namespace {

// The bytes of a word (eight at a time, high bit set) that a string must escape: a quote, a backslash or a
// control character. A flag may also stand on a later byte than a real one, never on an earlier one (a borrow runs
// only from a flagged byte upwards), so the first flag is exact.
inline std::uint64_t escapes_in(std::uint64_t x) {
  constexpr std::uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
  const auto zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
  return zero(x ^ (kOnes * '"')) | zero(x ^ (kOnes * '\\')) | ((x - kOnes * 0x20) & ~x & kHigh);
}

inline bool must_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// The first byte of [p, end) that a string must escape (a quote, a backslash or a control character), or end. A
// last piece shorter than a step is read as the step ending at `end`, over bytes already found plain: those raise
// no flag, so the first flag still stands on the first byte to escape.
const char* find_escape(const char* p, const char* end) {
  const char* const begin = p;
#if defined(__SSE2__)
  if (end - p >= 16) {
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i below_space = _mm_set1_epi8(0x1F);
    const auto flags = [&](const char* at) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
      __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                                     _mm_cmpeq_epi8(_mm_min_epu8(v, below_space), v));
      return static_cast<unsigned>(_mm_movemask_epi8(special));
    };
    for (; end - p >= 16; p += 16)
      if (unsigned bits = flags(p)) return p + __builtin_ctz(bits);
    if (p == end) return end;
    const char* last = end - 16;
    unsigned bits = flags(last);
    return bits ? last + __builtin_ctz(bits) : end;
  }
#endif
  if (end - begin >= 8) {
    for (; end - p >= 8; p += 8) {
      std::uint64_t word;
      std::memcpy(&word, p, sizeof word);
      if (std::uint64_t m = escapes_in(word)) return p + __builtin_ctzll(m) / 8;
    }
    if (p == end) return end;
    const char* last = end - 8;
    std::uint64_t word;
    std::memcpy(&word, last, sizeof word);
    const std::uint64_t m = escapes_in(word);
    return m ? last + __builtin_ctzll(m) / 8 : end;
  }
  while (p < end && !must_escape(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// Whether [p, end) holds a byte that a string must escape. A short text is read as two overlapping pieces of four
// bytes (a flag in either is a real one), so a key or a short value needs no loop over its bytes.
bool has_escape(const char* p, const char* end) {
  const auto n = static_cast<std::size_t>(end - p);
  if (n >= 8) return find_escape(p, end) != end;
  if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, p, sizeof head);
    std::memcpy(&tail, end - 4, sizeof tail);
    return escapes_in(std::uint64_t{head} | std::uint64_t{tail} << 32) != 0;
  }
  for (; p < end; ++p)
    if (must_escape(static_cast<unsigned char>(*p))) return true;
  return false;
}

}  // namespace

void Writer::string(std::string_view s) {
  const char* end = s.data() + s.size();
  if (!has_escape(s.data(), end)) {
    put_plain(extend(s.size() + 2), s);
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  // Room for the worst case, every byte a six-byte escape; only what is written becomes text.
  char* const start = room(s.size() * 6 + 2);
  char* at = start;
  *at++ = '"';
  const char* run = s.data();
  for (const char* p = find_escape(run, end); p != end; p = find_escape(run, end)) {
    const auto plain = static_cast<std::size_t>(p - run);
    if (plain != 0) std::memcpy(at, run, plain);
    at += plain;
    const unsigned char c = static_cast<unsigned char>(*p);
    *at++ = '\\';
    switch (c) {
      case '"': *at++ = '"'; break;
      case '\\': *at++ = '\\'; break;
      case '\b': *at++ = 'b'; break;
      case '\t': *at++ = 't'; break;
      case '\n': *at++ = 'n'; break;
      case '\f': *at++ = 'f'; break;
      case '\r': *at++ = 'r'; break;
      default: {
        const char u[5] = {'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        std::memcpy(at, u, sizeof u);
        at += sizeof u;
      }
    }
    run = p + 1;
  }
  const auto rest = static_cast<std::size_t>(end - run);
  if (rest != 0) std::memcpy(at, run, rest);
  at += rest;
  *at++ = '"';
  len_ += static_cast<std::size_t>(at - start);
}

void Writer::f64(double d) {
  number_.clear();
  write_double(number_, d);
  std::memcpy(extend(number_.size()), number_.data(), number_.size());
}

void Writer::f32(float f) {
  number_.clear();
  write_float(number_, f);
  std::memcpy(extend(number_.size()), number_.data(), number_.size());
}

void Writer::hand_over() {
  if (len_ == 0) return;
  if (!take_) {
    (*sink_)(std::string_view(out_.data(), len_));
    len_ = 0;
    return;
  }
  out_.resize(len_);
  (*take_)(out_);
  len_ = 0;
  // The string left in its place is all room; one short of a piece is made as large as the first was at once.
  if (out_.capacity() < chunk_ + chunk_ / 2) out_.reserve(chunk_ + chunk_ / 2);
  out_.resize_and_overwrite(out_.capacity(), [](char*, std::size_t size) { return size; });
}

void Writer::grow(std::size_t n) {
  // The text is kept; the room after it is left as it is (each byte is written before it becomes text), so the
  // string takes its whole capacity at once, and doubles when that is not enough.
  const std::size_t want = std::max({len_ + n, out_.capacity(), out_.size() * 2, std::size_t{256}});
  out_.resize_and_overwrite(want, [](char*, std::size_t size) { return size; });
}

void Writer::open(char c) {
  *extend(1) = c;
  empty_.push_back(1);
}

void Writer::close(char c) {
  bool was_empty = empty_.back();
  empty_.pop_back();
  if (!pretty_ || was_empty) {
    *extend(1) = c;
    return;
  }
  // Line feed, indentation and bracket in one piece, the indentation sixteen spaces a step into room asked for
  // beyond it (as a key's).
  const std::size_t indent = empty_.size() * 2;
  char* p = room(indent + 2 + 16);
  *p++ = '\n';
  put_spaces(p, indent);
  p[indent] = c;
  len_ += indent + 2;
}

void Writer::key(std::string_view k) {
  if (has_escape(k.data(), k.data() + k.size())) {
    item();
    string(k);
    if (pretty_) std::memcpy(extend(2), ": ", 2);
    else *extend(1) = ':';
    return;
  }
  plain_key(k);
}

void Writer::value(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: null(); break;
    case Value::Kind::Bool: boolean(*v.as_bool()); break;
    case Value::Kind::U64: u64(*v.as_u64()); break;
    case Value::Kind::I64: i64(*v.as_i64()); break;
    case Value::Kind::F64: f64(*v.as_f64()); break;
    case Value::Kind::String: string(*v.as_string()); break;
    case Value::Kind::Array:
      begin_array();
      for (const Value& e : *v.as_array()) {
        element();
        value(e);
      }
      end_array();
      break;
    case Value::Kind::Object:
      begin_object();
      for (const auto& [k, e] : *v.as_object()) {
        key(k);
        value(e);
      }
      end_object();
      break;
  }
}

}  // namespace engine::json
