#pragma once
// The one JSON value type of the project, with its strict reader and its writer.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace engine::json {

class Value;
using Array = std::vector<Value>;
// Keys are unique and held in ascending byte order of their UTF-8 text.
using Object = std::map<std::string, Value, std::less<>>;

// A generic JSON value. Numbers keep the form of their literal: a non-negative integer that fits is U64, a
// negative one that fits is I64, everything else (fractions, exponents, out-of-range integers, -0) is a double.
class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, U64, I64, F64, String, Array, Object };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(std::uint64_t n) : v_(n) {}
  // Non-negative integers are held as U64 and negative ones as I64, whatever their C++ type.
  Value(std::int64_t n) { set_int(n); }
  Value(int n) { set_int(n); }
  Value(unsigned n) : v_(static_cast<std::uint64_t>(n)) {}
  Value(double d) : v_(d) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(Array a) : v_(std::move(a)) {}
  Value(Object o) : v_(std::move(o)) {}

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::Null; }
  bool is_bool() const { return kind() == Kind::Bool; }
  bool is_number() const { return kind() == Kind::U64 || kind() == Kind::I64 || kind() == Kind::F64; }
  bool is_string() const { return kind() == Kind::String; }
  bool is_array() const { return kind() == Kind::Array; }
  bool is_object() const { return kind() == Kind::Object; }

  // Typed access; each returns nullptr when the value is of another kind.
  const bool* as_bool() const { return std::get_if<bool>(&v_); }
  const std::uint64_t* as_u64() const { return std::get_if<std::uint64_t>(&v_); }
  const std::int64_t* as_i64() const { return std::get_if<std::int64_t>(&v_); }
  const double* as_f64() const { return std::get_if<double>(&v_); }
  const std::string* as_string() const { return std::get_if<std::string>(&v_); }
  const Array* as_array() const { return std::get_if<Array>(&v_); }
  const Object* as_object() const { return std::get_if<Object>(&v_); }
  std::string* as_string() { return std::get_if<std::string>(&v_); }
  Array* as_array() { return std::get_if<Array>(&v_); }
  Object* as_object() { return std::get_if<Object>(&v_); }

  // The number as a double (integers converted to the nearest double); nullopt for non-numbers.
  std::optional<double> to_f64() const;

  // Member lookup on an object; nullptr when this is no object or the key is absent.
  const Value* find(std::string_view key) const;

  bool operator==(const Value&) const = default;

 private:
  void set_int(std::int64_t n) {
    if (n >= 0) v_ = static_cast<std::uint64_t>(n);
    else v_ = n;
  }
  std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> v_;
};

// Where a reading error was found: the line counts from 1, the column counts the bytes from the start of the
// line up to the reader's position (0 at the very start of a line).
struct Position {
  std::size_t line = 0;
  std::size_t column = 0;
  bool operator==(const Position&) const = default;
};

// A reading error: one message and, when read from text, the position where the reader stood.
struct Error {
  std::string message;
  std::optional<Position> position;

  // The user-facing text: the message, then " at line L column C" when there is a position.
  std::string text() const;
  bool operator==(const Error&) const = default;
};

// A record that the writer refuses: a required number that is not finite, which would be written as null and then
// no longer read. `field` is its path from the record written ("steps[0].blocks[1].expected").
struct WriteError {
  std::string field;

  // "cannot write a non-finite number in field `{field}`".
  std::string text() const;
  bool operator==(const WriteError&) const = default;
};

enum class Style : std::uint8_t { Compact, Pretty };

// Reads exactly one JSON value from `text`; only space, tab, line feed and carriage return may surround it.
[[nodiscard]] std::expected<Value, Error> parse(std::string_view text);

// Writes a value. Object members come out in key order; non-finite doubles are written as null.
std::string write(const Value& value, Style style = Style::Compact);
void write_to(std::string& out, const Value& value, Style style = Style::Compact);

// The layout of a double used by the writer and by error texts: shortest round-trip digits, plain decimal form
// when the exponent of the first digit lies in -5..15 ("12.5", "100.0", "0.00001"), else "1e+16", "1.5e-7".
void write_double(std::string& out, double d);
std::string format_double(double d);
// The same layout for a 32-bit float, from the shortest digits that read back as the same float (0.1f is "0.1").
void write_float(std::string& out, float f);

}  // namespace engine::json
