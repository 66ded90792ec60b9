// The JSON text source: syntax, strings, numbers, and the generic value and buffered content built from text.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/json_codec.hpp"
#include "engine/utf8.hpp"

namespace engine::json::detail {

namespace {

inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------------
// Positions and errors

Position TextReader::position_of(std::size_t offset) const {
  std::string_view seen(begin_, offset);
  std::size_t nl = seen.rfind('\n');
  std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
  std::size_t lines = static_cast<std::size_t>(std::count(begin_, begin_ + line_start, '\n'));
  return Position{1 + lines, offset - line_start};
}

Error TextReader::take_error() const {
  Error e{ctx_.err.message, std::nullopt};
  if (ctx_.err.positioned) e.position = position_of(ctx_.err.offset);
  return e;
}

void TextReader::error(Errc code) { err().set_at(std::string(errc_message(code)), offset()); }

void TextReader::peek_error(Errc code) {
  std::size_t size = static_cast<std::size_t>(end_ - begin_);
  err().set_at(std::string(errc_message(code)), std::min(size, offset() + 1));
}

bool TextReader::fix() {
  if (err().failed && !err().positioned) {
    err().positioned = true;
    err().offset = offset();
  }
  return false;
}

bool TextReader::eof_value() {
  peek_error(Errc::EofWhileParsingValue);
  return false;
}

int TextReader::skip_ws() {
#if defined(__SSE2__)
  // Whitespace that the inline checks of peek_ws do not settle: judged 16 bytes at a time.
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i tab = _mm_set1_epi8('\t');
  const __m128i cr = _mm_set1_epi8('\r');
  while (end_ - p_ >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p_));
    __m128i ws = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, lf)),
                              _mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, cr)));
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(ws));
    if (bits != 0xFFFF) {
      p_ += __builtin_ctz(~bits);
      return static_cast<unsigned char>(*p_);
    }
    p_ += 16;
  }
#endif
  while (p_ < end_) {
    char c = *p_;
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++p_;
  }
  return -1;
}

bool TextReader::enter() {
  if (--depth_ == 0) {
    peek_error(Errc::RecursionLimitExceeded);
    return false;
  }
  ++p_;
  return true;
}

bool TextReader::parse_ident(const char* rest) {
  for (; *rest; ++rest) {
    if (p_ == end_) {
      error(Errc::EofWhileParsingValue);
      return false;
    }
    if (*p_++ != *rest) {
      error(Errc::ExpectedSomeIdent);
      return false;
    }
  }
  return true;
}

bool TextReader::finish() {
  if (err().failed) return false;
  if (peek_ws() < 0) return true;
  peek_error(Errc::TrailingCharacters);
  return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Structure

bool TextReader::seq_advance(bool& first, bool& got) {
  // In the pretty form an element starts a line of the inner indentation, and the closing bracket one a step out.
  const int indent = inner_indent();
  int c = peek_line(first ? indent : indent - 2);
  if (c == ']') {
    got = false;
    return true;
  }
  if (c == ',' && !first) {
    ++p_;
    c = peek_line(indent);
  } else if (c >= 0) {
    if (!first) {
      peek_error(Errc::ExpectedListCommaOrEnd);
      return false;
    }
    first = false;
  } else {
    peek_error(Errc::EofWhileParsingList);
    return false;
  }
  if (c == ']') {
    peek_error(Errc::TrailingComma);
    return false;
  }
  if (c < 0) return eof_value();
  got = true;
  return true;
}

// Steps to the next key of an object: true with `got` set when the reader stands on the key's opening quote, true
// with `got` cleared at the closing brace (not consumed), false after a syntax error.
bool TextReader::map_key_begins(bool& first, bool& got) {
  // In the pretty form a key starts a line of the inner indentation, and the closing brace one a step out.
  const int indent = inner_indent();
  int c = peek_line(first ? indent : indent - 2);
  if (c == '}') {
    got = false;
    return true;
  }
  if (c == ',' && !first) {
    ++p_;
    c = peek_line(indent);
  } else if (c >= 0) {
    if (!first) {
      peek_error(Errc::ExpectedObjectCommaOrEnd);
      return false;
    }
    first = false;
  } else {
    peek_error(Errc::EofWhileParsingObject);
    return false;
  }
  if (c == '"') {
    got = true;
    return true;
  }
  if (c == '}') peek_error(Errc::TrailingComma);
  else if (c < 0) peek_error(Errc::EofWhileParsingValue);
  else peek_error(Errc::KeyMustBeAString);
  return false;
}

bool TextReader::map_next_key(bool& first, bool& got, std::string_view& key) {
  if (!map_key_begins(first, got) || !got) return !err().failed;
  ++p_;
  return parse_string(key);
}

bool TextReader::map_next_field(bool& first, bool& got, std::span<const std::string_view> names, std::size_t& expect,
                                std::size_t& index, std::string_view& key) {
  if (!map_key_begins(first, got) || !got) return !err().failed;
  // A key written plainly as a field name (no escapes) is recognised in place, without decoding it. Records are
  // mostly written in field order, so the search starts at the field after the last one found.
  const char* q = p_ + 1;
  const auto avail = static_cast<std::size_t>(end_ - q);
  for (std::size_t k = 0, i = expect; k < names.size(); ++k, i = i + 1 == names.size() ? 0 : i + 1) {
    std::size_t n = names[i].size();
    if (n < avail && q[n] == '"' && same_bytes(q, names[i].data(), n)) {
      index = i;
      key = names[i];
      p_ = q + n + 1;
      expect = i + 1 == names.size() ? 0 : i + 1;
      return true;
    }
  }
  ++p_;
  if (!parse_string(key)) return false;
  index = find_name(names, key);
  return true;
}

bool TextReader::parse_colon_spaced() {
  int c = peek_ws();
  if (c == ':') {
    ++p_;
    return true;
  }
  peek_error(c < 0 ? Errc::EofWhileParsingObject : Errc::ExpectedColon);
  return false;
}

// The end of a sequence or map runs even after its visitor failed, so that the error's position is taken where
// the reader stops; its own error counts only when `report` is set.
bool TextReader::end_seq(bool report) {
  int c = peek_ws();
  Errc code;
  if (c == ']') {
    ++p_;
    return true;
  }
  if (c == ',') {
    ++p_;
    code = peek_ws() == ']' ? Errc::TrailingComma : Errc::TrailingCharacters;
  } else {
    code = c < 0 ? Errc::EofWhileParsingList : Errc::TrailingCharacters;
  }
  if (report) peek_error(code);
  return false;
}

bool TextReader::end_map(bool report) {
  int c = peek_ws();
  if (c == '}') {
    ++p_;
    return true;
  }
  if (report)
    peek_error(c == ',' ? Errc::TrailingComma : c < 0 ? Errc::EofWhileParsingObject : Errc::TrailingCharacters);
  return false;
}

bool TextReader::peek_invalid_type(const Expect& exp) {
  Unexpected found;
  Number n;
  std::string_view s;
  switch (*p_) {
    case 'n':
      ++p_;
      if (!parse_ident("ull")) return false;
      found = Unexpected::null();
      break;
    case 't':
      ++p_;
      if (!parse_ident("rue")) return false;
      found = Unexpected::boolean(true);
      break;
    case 'f':
      ++p_;
      if (!parse_ident("alse")) return false;
      found = Unexpected::boolean(false);
      break;
    case '-':
    case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      if (!parse_number(n)) return false;
      found = n.unexpected();
      break;
    case '"':
      ++p_;
      if (!parse_string(s)) return false;
      found = Unexpected::str(s);
      break;
    case '[': found = Unexpected::seq(); break;
    case '{': found = Unexpected::map(); break;
    default: peek_error(Errc::ExpectedSomeValue); return false;
  }
  err().set_at(msg_invalid_type(found, exp), offset());
  return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Strings

#if defined(__SSE2__)
namespace {

// The bytes of a 16-byte block that end a run of plain string text: quotes, backslashes and control characters.
inline unsigned special_bytes(__m128i v) {
  const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))), control)));
}

}  // namespace
#endif

// Advances p_ to the first quote, backslash or control character of a string, or to the end of the text, and
// notes in `high` whether it passed a byte from 0x80 up (UTF-8 to check once the string is complete).
inline void TextReader::scan_plain(bool& high) {
  const char* p = p_;
  const char* const end = end_;
  bool seen = false;
#if defined(__SSE2__)
  while (end - p >= 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    unsigned bits = special_bytes(v);
    unsigned highs = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (bits != 0) {
      unsigned at = static_cast<unsigned>(__builtin_ctz(bits));
      high = seen || (highs & ((1u << at) - 1)) != 0;
      p_ = p + at;
      return;
    }
    seen = seen || highs != 0;
    p += 16;
  }
#endif
  for (; p < end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) break;
    seen = seen || c >= 0x80;
  }
  high = seen;
  p_ = p;
}

// The decoded text of a string with escapes, written into the context's scratch buffer; its room is kept from one
// string and one document to the next. The writing position is a plain pointer that the copy loop keeps in a
// register and hands back when it is done.
class TextReader::Decoded {
 public:
  explicit Decoded(std::vector<char>& buf) : buf_(buf), at_(buf.data()), stop_(buf.data() + buf.size()) {}
  // Room for `more` bytes after the ones written.
  char* room(std::size_t more) {
    if (static_cast<std::size_t>(stop_ - at_) < more) grow(more);
    return at_;
  }
  void wrote(std::size_t n) { at_ += n; }
  std::string_view text() const { return {buf_.data(), static_cast<std::size_t>(at_ - buf_.data())}; }
  const char* room_end() const { return stop_; }
  // The writing position and the end of the room, for a loop that writes ahead itself.
  char* at() const { return at_; }
  char* stop() const { return stop_; }
  void set_at(char* at) { at_ = at; }

  [[gnu::noinline]] void grow(std::size_t more) {
    const auto used = static_cast<std::size_t>(at_ - buf_.data());
    buf_.resize(std::max({buf_.size() * 2, used + more, std::size_t{256}}));
    at_ = buf_.data() + used;
    stop_ = buf_.data() + buf_.size();
  }

 private:
  std::vector<char>& buf_;
  char* at_;
  char* stop_;
};

namespace {

// What each escape letter stands for; 0 for none (and for "u", which has four hexadecimal digits to come).
constexpr auto kEscapes = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['/'] = '/';
  t['b'] = '\b';
  t['f'] = '\f';
  t['n'] = '\n';
  t['r'] = '\r';
  t['t'] = '\t';
  return t;
}();

}  // namespace

// Copies plain text from `p` on into `out` up to the first quote, backslash or control character, as scan_plain
// scans it, and gives where it stopped. Each 16-byte block is stored whole before its end is known, so runs of
// any length cost no search.
inline const char* TextReader::copy_plain(Decoded& out, const char* p, bool& high) {
  const char* const end = end_;
  char* at = out.at();
  char* stop = out.stop();
  bool seen = high;
#if defined(__SSE2__)
  while (end - p >= 16) {
    if (stop - at < 16) {
      out.set_at(at);
      out.grow(16);
      at = out.at();
      stop = out.stop();
    }
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v);
    unsigned bits = special_bytes(v);
    unsigned highs = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (bits != 0) {
      unsigned n = static_cast<unsigned>(__builtin_ctz(bits));
      high = seen || (highs & ((1u << n) - 1)) != 0;
      out.set_at(at + n);
      return p + n;
    }
    seen = seen || highs != 0;
    p += 16;
    at += 16;
  }
#endif
  out.set_at(at);
  for (; p < end; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '"' || c == '\\' || c < 0x20) break;
    seen = seen || c >= 0x80;
    *out.room(1) = static_cast<char>(c);
    out.wrote(1);
  }
  high = seen;
  return p;
}

bool TextReader::parse_string(std::string_view& out) {
  const char* start = p_;
  bool high = false;
  scan_plain(high);
  if (p_ < end_ && *p_ == '"') {
    out = std::string_view(start, static_cast<std::size_t>(p_ - start));
    ++p_;
    return !high || check_string(out, end_);
  }
  Decoded decoded(ctx_.scratch);
  const auto prefix = static_cast<std::size_t>(p_ - start);
  if (prefix != 0) std::memcpy(decoded.room(prefix), start, prefix);
  decoded.wrote(prefix);
  const char* p = p_;
  const char* const end = end_;
  for (;;) {
    if (p == end) {
      p_ = p;
      error(Errc::EofWhileParsingString);
      return false;
    }
    const char c = *p;
    if (c == '"') {
      p_ = p + 1;
      out = decoded.text();
      return !high || check_string(out, decoded.room_end());
    }
    if (c != '\\') {
      p_ = p + 1;
      error(Errc::ControlCharacterWhileParsingString);
      return false;
    }
    // The one-letter escapes are decoded here; "\u" and faults take the full route.
    const char letter = end - p >= 2 ? kEscapes[static_cast<unsigned char>(p[1])] : 0;
    if (letter != 0) {
      *decoded.room(1) = letter;
      decoded.wrote(1);
      p += 2;
    } else {
      p_ = p + 1;
      if (!parse_escape(decoded)) return false;
      p = p_;
    }
    p = copy_plain(decoded, p, high);
  }
}

// Escapes decode to whole sequences, so checking the decoded text judges the raw bytes alike; the error comes once
// the string has ended, after any error of the string's syntax. `readable_end` bounds the buffer the text lies in.
bool TextReader::check_string(std::string_view text, const char* readable_end) {
  if (utf8::is_valid_within(text, readable_end)) return true;
  error(Errc::InvalidUnicodeCodePoint);
  return false;
}

bool TextReader::parse_escape(Decoded& out) {
  if (p_ == end_) {
    error(Errc::EofWhileParsingString);
    return false;
  }
  const auto c = static_cast<unsigned char>(*p_++);
  if (const char decoded = kEscapes[c]; decoded != 0) {
    *out.room(1) = decoded;
    out.wrote(1);
    return true;
  }
  if (c == 'u') return parse_unicode_escape(out);
  error(Errc::InvalidEscape);
  return false;
}

bool TextReader::decode_hex(std::uint32_t& out) {
  if (end_ - p_ < 4) {
    p_ = end_;
    error(Errc::EofWhileParsingString);
    return false;
  }
  out = 0;
  for (int i = 0; i < 4; ++i) {
    int v = hex_value(*p_++);
    if (v < 0) {
      error(Errc::InvalidEscape);
      return false;
    }
    out = (out << 4) | static_cast<std::uint32_t>(v);
  }
  return true;
}

bool TextReader::parse_unicode_escape(Decoded& out) {
  std::uint32_t n = 0;
  if (!decode_hex(n)) return false;
  if (n >= 0xDC00 && n <= 0xDFFF) {
    error(Errc::LoneLeadingSurrogateInHexEscape);
    return false;
  }
  if (n >= 0xD800 && n <= 0xDBFF) {
    // A leading surrogate must be followed by an escaped trailing one.
    for (char want : {'\\', 'u'}) {
      if (p_ == end_) {
        error(Errc::EofWhileParsingString);
        return false;
      }
      if (*p_++ != want) {
        error(Errc::UnexpectedEndOfHexEscape);
        return false;
      }
    }
    std::uint32_t n2 = 0;
    if (!decode_hex(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) {
      error(Errc::LoneLeadingSurrogateInHexEscape);
      return false;
    }
    n = (((n - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
  }
  char* d = out.room(4);
  std::size_t len = 1;
  if (n < 0x80) {
    d[0] = static_cast<char>(n);
  } else if (n < 0x800) {
    d[0] = static_cast<char>(0xC0 | (n >> 6));
    d[1] = static_cast<char>(0x80 | (n & 0x3F));
    len = 2;
  } else if (n < 0x10000) {
    d[0] = static_cast<char>(0xE0 | (n >> 12));
    d[1] = static_cast<char>(0x80 | ((n >> 6) & 0x3F));
    d[2] = static_cast<char>(0x80 | (n & 0x3F));
    len = 3;
  } else {
    d[0] = static_cast<char>(0xF0 | (n >> 18));
    d[1] = static_cast<char>(0x80 | ((n >> 12) & 0x3F));
    d[2] = static_cast<char>(0x80 | ((n >> 6) & 0x3F));
    d[3] = static_cast<char>(0x80 | (n & 0x3F));
    len = 4;
  }
  out.wrote(len);
  return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Numbers

bool TextReader::parse_number(Number& out) {
  const char* literal = p_;
  if (*p_ == '-') {
    ++p_;
    return parse_integer(false, literal, out);
  }
  return parse_integer(true, literal, out);
}

bool TextReader::parse_integer(bool positive, const char* literal, Number& out) {
  if (p_ == end_) {
    error(Errc::EofWhileParsingValue);
    return false;
  }
  char c = *p_++;
  if (c == '0') {
    if (p_ < end_ && is_digit(*p_)) {
      peek_error(Errc::InvalidNumber);
      return false;
    }
    return finish_number(positive, 0, false, literal, out);
  }
  if (c < '1' || c > '9') {
    error(Errc::InvalidNumber);
    return false;
  }
  std::uint64_t sig = static_cast<std::uint64_t>(c - '0');
  while (p_ < end_ && is_digit(*p_)) {
    std::uint64_t d = static_cast<std::uint64_t>(*p_ - '0');
    if (sig > (UINT64_MAX - d) / 10) {
      // Too long for 64 bits: the literal becomes a double.
      while (p_ < end_ && is_digit(*p_)) ++p_;
      return finish_number(positive, sig, true, literal, out);
    }
    sig = sig * 10 + d;
    ++p_;
  }
  return finish_number(positive, sig, false, literal, out);
}

bool TextReader::finish_number(bool positive, std::uint64_t sig, bool overflow, const char* literal, Number& out) {
  bool is_float = overflow;
  if (p_ < end_ && *p_ == '.') {
    is_float = true;
    ++p_;
    const char* digits = p_;
    while (p_ < end_ && is_digit(*p_)) ++p_;
    if (p_ == digits) {
      peek_error(p_ < end_ ? Errc::InvalidNumber : Errc::EofWhileParsingValue);
      return false;
    }
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    is_float = true;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ == end_) {
      error(Errc::EofWhileParsingValue);
      return false;
    }
    if (!is_digit(*p_++)) {
      error(Errc::InvalidNumber);
      return false;
    }
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (!is_float) {
    if (positive) {
      out.kind = Number::Kind::U64;
      out.u = sig;
    } else if (sig == 0 || sig > (std::uint64_t{1} << 63)) {
      // -0 and integers below the signed range are doubles.
      out.kind = Number::Kind::F64;
      out.d = -static_cast<double>(sig);
    } else {
      out.kind = Number::Kind::I64;
      out.i = static_cast<std::int64_t>(0 - sig);
    }
    return true;
  }
  double d = 0;
  auto res = std::from_chars(literal, p_, d, std::chars_format::general);
  if (res.ec == std::errc::result_out_of_range) {
    // Either beyond the double range or below the smallest subnormal; only the first is an error.
    const char* q = literal + (positive ? 0 : 1);
    long long magnitude = 0;  // decimal exponent of the first significant digit, roughly
    bool seen_digit = false, after_point = false;
    for (; q < p_ && *q != 'e' && *q != 'E'; ++q) {
      if (*q == '.') {
        after_point = true;
        continue;
      }
      if (!seen_digit && *q == '0') {
        if (after_point) --magnitude;
        continue;
      }
      if (!seen_digit) seen_digit = true;
      if (!after_point) ++magnitude;
    }
    long long e = 0;
    if (q < p_) {
      ++q;
      bool neg = *q == '-';
      if (*q == '+' || *q == '-') ++q;
      for (; q < p_ && e < 100000000; ++q) e = e * 10 + (*q - '0');
      if (neg) e = -e;
    }
    if (seen_digit && magnitude + e > 0) {
      error(Errc::NumberOutOfRange);
      return false;
    }
    d = positive ? 0.0 : -0.0;
  } else if (!std::isfinite(d)) {
    error(Errc::NumberOutOfRange);
    return false;
  }
  out.kind = Number::Kind::F64;
  out.d = d;
  return true;
}

// ---------------------------------------------------------------------------------------------------------------
// Scalar reads

bool TextReader::read_string(std::string& out, const Expect& exp) {
  int c = peek_ws();
  if (c != '"') return c < 0 ? eof_value() : peek_invalid_type(exp);
  ++p_;
  // A text with escapes is decoded into the scratch text, whose room is kept from one string to the next, and
  // then copied once: one allocation of the right size, however the decoded text grew.
  std::string_view s;
  if (!parse_string(s)) return false;
  out.assign(s.data(), s.size());
  return true;
}

bool TextReader::read_text(std::string_view& out, const Expect& exp) {
  int c = peek_ws();
  if (c != '"') return c < 0 ? eof_value() : peek_invalid_type(exp);
  ++p_;
  return parse_string(out);
}

bool TextReader::read_unsigned_general(std::uint64_t& out, std::uint64_t max, const Expect& exp) {
  int c = peek_ws();
  if (c < 0) return eof_value();
  // A plain integer of up to 19 digits (no leading zero, no fraction or exponent after it) within `max` is read
  // here in one pass; every other literal, and every fault, takes the general number reader from the start.
  if (c >= '0' && c <= '9') {
    const char* p = p_ + 1;
    const char* const stop = end_ - p_ > 19 ? p_ + 19 : end_;
    std::uint64_t v = static_cast<std::uint64_t>(c - '0');
    while (p < stop && is_digit(*p)) v = v * 10 + static_cast<std::uint64_t>(*p++ - '0');
    const bool ends = p == end_ || (!is_digit(*p) && *p != '.' && *p != 'e' && *p != 'E');
    if (ends && v <= max && (c != '0' || p == p_ + 1)) {
      p_ = p;
      out = v;
      return true;
    }
  }
  if (c != '-' && !is_digit(static_cast<char>(c))) return peek_invalid_type(exp);
  Number n;
  if (!parse_number(n)) return false;
  // Fast path for the common case.
  if (n.kind == Number::Kind::U64 && n.u <= max) {
    out = n.u;
    return true;
  }
  return visit_unsigned(err(), n, max, exp, out) || fix();
}

bool TextReader::read_signed(std::int64_t& out, std::int64_t min, std::int64_t max, const Expect& exp) {
  int c = peek_ws();
  if (c < 0) return eof_value();
  if (c != '-' && !is_digit(static_cast<char>(c))) return peek_invalid_type(exp);
  Number n;
  if (!parse_number(n)) return false;
  return visit_signed(err(), n, min, max, exp, out) || fix();
}

bool TextReader::read_f64(double& out, const Expect& exp) {
  int c = peek_ws();
  if (c < 0) return eof_value();
  if (c != '-' && !is_digit(static_cast<char>(c))) return peek_invalid_type(exp);
  Number n;
  if (!parse_number(n)) return false;
  out = n.kind == Number::Kind::U64 ? static_cast<double>(n.u)
        : n.kind == Number::Kind::I64 ? static_cast<double>(n.i)
                                      : n.d;
  return true;
}

bool TextReader::read_bool(bool& out) {
  int c = peek_ws();
  if (c == 't') {
    ++p_;
    out = true;
    return parse_ident("rue");
  }
  if (c == 'f') {
    ++p_;
    out = false;
    return parse_ident("alse");
  }
  return c < 0 ? eof_value() : peek_invalid_type(kExpectBool);
}

bool TextReader::read_unit() {
  int c = peek_ws();
  if (c == 'n') {
    ++p_;
    return parse_ident("ull");
  }
  return c < 0 ? eof_value() : peek_invalid_type(kExpectUnit);
}

bool TextReader::read_identifier(std::span<const std::string_view> names, std::size_t& index) {
  int c = peek_ws();
  if (c != '"') return c < 0 ? eof_value() : peek_invalid_type(kExpectVariant);
  ++p_;
  // A name written plainly (names hold no escapes) is recognised in place, as keys are.
  const auto avail = static_cast<std::size_t>(end_ - p_);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::size_t n = names[i].size();
    if (n < avail && p_[n] == '"' && same_bytes(p_, names[i].data(), n)) {
      index = i;
      p_ += n + 1;
      return true;
    }
  }
  std::string_view s;
  if (!parse_string(s)) return false;
  index = find_name(names, s);
  if (index < names.size()) return true;
  err().set_at(msg_unknown_variant(s, names), offset());
  return false;
}

bool TextReader::read_enum(std::span<const std::string_view> names, std::size_t& index) {
  int c = peek_ws();
  if (c == '"') return read_identifier(names, index);
  if (c != '{') {
    peek_error(c < 0 ? Errc::EofWhileParsingValue : Errc::ExpectedSomeValue);
    return false;
  }
  // One-member object form: {"name": null}.
  if (!enter()) return false;
  if (!read_identifier(names, index) || !parse_colon() || !read_unit()) return false;
  leave();
  c = peek_ws();
  if (c == '}') {
    ++p_;
    return true;
  }
  error(c < 0 ? Errc::EofWhileParsingObject : Errc::ExpectedSomeValue);
  return false;
}

// ---------------------------------------------------------------------------------------------------------------
// Generic value, buffered content and skipping

bool TextReader::read_value(Value& out) {
  int c = peek_ws();
  switch (c) {
    case -1: return eof_value();
    case 'n':
      ++p_;
      out = Value();
      return parse_ident("ull") || fix();
    case 't':
      ++p_;
      out = Value(true);
      return parse_ident("rue") || fix();
    case 'f':
      ++p_;
      out = Value(false);
      return parse_ident("alse") || fix();
    case '"': {
      ++p_;
      std::string_view s;
      if (!parse_string(s)) return false;
      out = Value(std::string(s));
      return true;
    }
    case '[': {
      if (!enter()) return false;
      Array arr;
      bool first = true, got = false, ok = true;
      while ((ok = seq_advance(first, got)) && got) {
        arr.emplace_back();
        if (!(ok = read_value(arr.back()))) break;
      }
      bool ended = end_seq(ok);
      leave();
      if (!(ok && ended)) return fix();
      out = Value(std::move(arr));
      return true;
    }
    case '{': {
      if (!enter()) return false;
      Object obj;
      bool first = true, got = false, ok = true;
      std::string_view key;
      while ((ok = map_next_key(first, got, key)) && got) {
        std::string k(key);
        Value v;
        if (!(ok = parse_colon() && read_value(v))) break;
        obj.insert_or_assign(std::move(k), std::move(v));
      }
      bool ended = end_map(ok);
      leave();
      if (!(ok && ended)) return fix();
      out = Value(std::move(obj));
      return true;
    }
    default:
      if (c == '-' || is_digit(static_cast<char>(c))) {
        Number n;
        if (!parse_number(n)) return false;
        out = n.kind == Number::Kind::U64 ? Value(n.u) : n.kind == Number::Kind::I64 ? Value(n.i) : Value(n.d);
        return true;
      }
      peek_error(Errc::ExpectedSomeValue);
      return false;
  }
}

bool TextReader::read_content(Tape& tape) {
  int c = peek_ws();
  std::uint32_t at;
  switch (c) {
    case -1: return eof_value();
    case 'n':
      ++p_;
      at = tape.push(Tape::Kind::Null);
      tape.nodes[at].end = at + 1;
      return parse_ident("ull");
    case 't':
    case 'f':
      ++p_;
      at = tape.push(Tape::Kind::Bool);
      tape.nodes[at].b = c == 't';
      tape.nodes[at].end = at + 1;
      return parse_ident(c == 't' ? "rue" : "alse");
    case '"': {
      ++p_;
      std::string_view s;
      if (!parse_string(s)) return false;
      // Views into the input stay valid for the whole read; decoded texts are kept by the tape.
      if (s.data() == ctx_.scratch.data()) s = tape.keep(s);
      at = tape.push(Tape::Kind::Str);
      tape.nodes[at].s = s.data();
      tape.nodes[at].len = s.size();
      tape.nodes[at].end = at + 1;
      return true;
    }
    case '[': {
      if (!enter()) return false;
      at = tape.push(Tape::Kind::Seq);
      std::uint32_t count = 0;
      bool first = true, got = false, ok = true;
      while ((ok = seq_advance(first, got)) && got) {
        if (!(ok = read_content(tape))) break;
        ++count;
      }
      bool ended = end_seq(ok);
      leave();
      if (!(ok && ended)) return fix();
      tape.close(at, count);
      return true;
    }
    case '{': {
      if (!enter()) return false;
      at = tape.push(Tape::Kind::Map);
      std::uint32_t count = 0;
      bool first = true, got = false, ok = true;
      std::string_view key;
      while ((ok = map_next_key(first, got, key)) && got) {
        if (key.data() == ctx_.scratch.data()) key = tape.keep(key);
        std::uint32_t k = tape.push(Tape::Kind::Str);
        tape.nodes[k].s = key.data();
        tape.nodes[k].len = key.size();
        tape.nodes[k].end = k + 1;
        if (!(ok = parse_colon() && read_content(tape))) break;
        ++count;
      }
      bool ended = end_map(ok);
      leave();
      if (!(ok && ended)) return fix();
      tape.close(at, count);
      return true;
    }
    default:
      if (c == '-' || is_digit(static_cast<char>(c))) {
        Number n;
        if (!parse_number(n)) return false;
        at = tape.push(n.kind == Number::Kind::U64   ? Tape::Kind::U64
                       : n.kind == Number::Kind::I64 ? Tape::Kind::I64
                                                     : Tape::Kind::F64);
        Tape::Node& node = tape.nodes[at];
        if (n.kind == Number::Kind::U64) node.u = n.u;
        else if (n.kind == Number::Kind::I64) node.i = n.i;
        else node.d = n.d;
        node.end = at + 1;
        return true;
      }
      peek_error(Errc::ExpectedSomeValue);
      return false;
  }
}

// Skips one value of any depth without recursion (an explicit stack of open brackets).
bool TextReader::skip() {
  std::vector<char> open;
  for (;;) {
    int c = peek_ws();
    if (c < 0) return eof_value();
    Number n;
    std::string_view s;
    switch (c) {
      case 'n': ++p_; if (!parse_ident("ull")) return false; break;
      case 't': ++p_; if (!parse_ident("rue")) return false; break;
      case 'f': ++p_; if (!parse_ident("alse")) return false; break;
      case '"': ++p_; if (!parse_string(s)) return false; break;
      case '[':
      case '{':
        ++p_;
        open.push_back(static_cast<char>(c));
        c = peek_ws();
        if (open.back() == '[' && c == ']') {
          ++p_;
          open.pop_back();
          break;
        }
        if (open.back() == '{') {
          if (c == '}') {
            ++p_;
            open.pop_back();
            break;
          }
          if (c != '"') {
            peek_error(c < 0 ? Errc::EofWhileParsingObject : Errc::KeyMustBeAString);
            return false;
          }
          ++p_;
          if (!parse_string(s) || !parse_colon()) return false;
        }
        continue;
      default:
        if (c == '-' || is_digit(static_cast<char>(c))) {
          if (!parse_number(n)) return false;
          break;
        }
        peek_error(Errc::ExpectedSomeValue);
        return false;
    }
    // After a value: close finished containers, or step to the next element or member.
    for (;;) {
      if (open.empty()) return true;
      c = peek_ws();
      char close = open.back() == '[' ? ']' : '}';
      if (c == close) {
        ++p_;
        open.pop_back();
        continue;
      }
      if (c != ',') {
        peek_error(c < 0 ? (close == ']' ? Errc::EofWhileParsingList : Errc::EofWhileParsingObject)
                         : (close == ']' ? Errc::ExpectedListCommaOrEnd : Errc::ExpectedObjectCommaOrEnd));
        return false;
      }
      ++p_;
      if (open.back() == '{') {
        c = peek_ws();
        if (c != '"') {
          peek_error(c == '}' ? Errc::TrailingComma : c < 0 ? Errc::EofWhileParsingValue : Errc::KeyMustBeAString);
          return false;
        }
        ++p_;
        if (!parse_string(s) || !parse_colon()) return false;
      } else if (peek_ws() == ']') {
        peek_error(Errc::TrailingComma);
        return false;
      }
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Tagged unions

bool TextReader::tagged_map(std::string_view tag, std::span<const std::string_view> tags, std::size_t& index,
                            std::uint32_t& node) {
  Tape& tape = ctx_.tape;
  node = tape.push(Tape::Kind::Map);
  std::uint32_t count = 0;
  bool found = false, first = true, got = false;
  std::string_view key;
  for (;;) {
    if (!map_next_key(first, got, key)) return false;
    if (!got) break;
    if (same_text(key, tag)) {
      if (found) {
        err().set(msg_duplicate_field(tag));
        return false;
      }
      found = true;
      if (!parse_colon() || !read_identifier(tags, index)) return false;
      continue;
    }
    if (key.data() == ctx_.scratch.data()) key = tape.keep(key);
    std::uint32_t k = tape.push(Tape::Kind::Str);
    tape.nodes[k].s = key.data();
    tape.nodes[k].len = key.size();
    tape.nodes[k].end = k + 1;
    if (!parse_colon() || !read_content(tape)) return false;
    ++count;
  }
  if (!found) {
    err().set(msg_missing_field(tag));
    return false;
  }
  tape.close(node, count);
  return true;
}

bool TextReader::tagged_seq(std::string_view tag, std::span<const std::string_view> tags, std::size_t& index,
                            std::uint32_t& node) {
  bool first = true, got = false;
  if (!seq_advance(first, got)) return false;
  if (!got) {
    err().set(msg_missing_field(tag));
    return false;
  }
  if (!read_identifier(tags, index)) return false;
  Tape& tape = ctx_.tape;
  node = tape.push(Tape::Kind::Seq);
  std::uint32_t count = 0;
  for (;;) {
    if (!seq_advance(first, got)) return false;
    if (!got) break;
    if (!read_content(tape)) return false;
    ++count;
  }
  tape.close(node, count);
  return true;
}

}  // namespace engine::json::detail
