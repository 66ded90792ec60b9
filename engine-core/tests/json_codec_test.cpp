// The field-table mechanism with records of its own: name lists of one, two and more fields, and the policies
// other subsystems use (unknown keys skipped, absent optionals written as null).
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engine/json_codec.hpp"

namespace engine::json {
namespace {

using namespace std::string_literals;

struct Solo {
  int x = 0;
  bool operator==(const Solo&) const = default;
};
struct Loose {
  std::string name;
  std::optional<std::string> note;
  std::optional<Solo> solo;
  bool flag = false;
  bool operator==(const Loose&) const = default;
};
enum class Colour { Red, Green };
// A map key with a text form of its own: one lower-case letter.
struct Letter {
  char c = 0;
  auto operator<=>(const Letter&) const = default;
};

// A union whose alternative holds JSON text of its own, read by a nested read while the outer one is under way.
struct Circle {
  int r = 0;
  bool operator==(const Circle&) const = default;
};
struct Square {
  std::string side;
  bool operator==(const Square&) const = default;
};
struct Inner : std::variant<Circle, Square> {
  using variant::variant;
};
struct Embedded {
  std::vector<Inner> shapes;
  bool operator==(const Embedded&) const = default;
};
struct Label {
  std::string name;
  Embedded more;
  std::string tail;
  bool operator==(const Label&) const = default;
};
struct Outer : std::variant<Circle, Label> {
  using variant::variant;
};

// A union whose alternative has a field of the tag's own name.
struct Tagged {
  std::string kind;
  bool operator==(const Tagged&) const = default;
};
struct Named : std::variant<Tagged, Circle> {
  using variant::variant;
};

}  // namespace

template <>
struct MapKey<Letter> {
  static bool read(detail::ErrorState& err, std::string_view key, Letter& out) {
    if (key.size() != 1 || key[0] < 'a' || key[0] > 'z') {
      err.set("not a letter: `" + std::string(key) + "`");
      return false;
    }
    out.c = key[0];
    return true;
  }
  static std::string text(const Letter& key) { return std::string(1, key.c); }
};

template <>
struct Record<Solo> {
  static constexpr std::string_view name = "Solo";
  static constexpr auto fields = std::tuple{required("x", &Solo::x)};
};
template <>
struct Record<Loose> {
  static constexpr std::string_view name = "Loose";
  static constexpr auto fields = std::tuple{required("name", &Loose::name), optional_field("note", &Loose::note),
                                            optional_field("solo", &Loose::solo), defaulted("flag", &Loose::flag)};
  static constexpr RecordPolicy policy{UnknownKeys::Skip, AbsentOptional::WriteNull};
};
template <>
struct Enum<Colour> {
  static constexpr std::array<std::string_view, 2> names{"red", "green"};
};

template <>
struct Record<Circle> {
  static constexpr std::string_view name = "Circle";
  static constexpr auto fields = std::tuple{required("r", &Circle::r)};
};
template <>
struct Record<Square> {
  static constexpr std::string_view name = "Square";
  static constexpr auto fields = std::tuple{required("side", &Square::side)};
};
template <>
struct Record<Label> {
  static constexpr std::string_view name = "Label";
  static constexpr auto fields =
      std::tuple{required("name", &Label::name), required("more", &Label::more), required("tail", &Label::tail)};
};
template <>
struct TaggedUnion<Inner> {
  static constexpr std::string_view tag = "kind";
  static constexpr std::string_view expecting = "internally tagged enum Inner";
  static constexpr std::array<std::string_view, 2> tags{"circle", "square"};
};
template <>
struct TaggedUnion<Outer> {
  static constexpr std::string_view tag = "kind";
  static constexpr std::string_view expecting = "internally tagged enum Outer";
  static constexpr std::array<std::string_view, 2> tags{"circle", "label"};
};
template <>
struct Record<Tagged> {
  static constexpr std::string_view name = "Tagged";
  static constexpr auto fields = std::tuple{required("kind", &Tagged::kind)};
};
template <>
struct TaggedUnion<Named> {
  static constexpr std::string_view tag = "kind";
  static constexpr std::string_view expecting = "internally tagged enum Named";
  static constexpr std::array<std::string_view, 2> tags{"tagged", "circle"};
};
template <>
struct Codec<Embedded> {
  template <class S>
  static bool read(S& s, Embedded& out) {
    std::string text;
    if (!s.read_string(text)) return false;
    auto shapes = from_text<std::vector<Inner>>(text);
    if (!shapes) {
      s.err().set("embedded: " + shapes.error().message);
      return false;
    }
    out.shapes = std::move(*shapes);
    return true;
  }
  static void write(Writer& w, const Embedded& v) { w.string(to_text(v.shapes)); }
};

namespace {

TEST(JsonCodec, NameListWording) {
  struct Row {
    const char* name;
    std::string error;
    std::string expected;
  };
  const Row rows[] = {
      {"one field", from_text<Solo>(R"({"y":1})").error().text(), "unknown field `y`, expected `x` at line 1 column 4"},
      {"one field from a value", from_value<Solo>(*parse(R"({"y":1})")).error().text(),
       "unknown field `y`, expected `x`"},
      {"i32 range", from_text<Solo>(R"({"x":2147483648})").error().text(),
       "invalid value: integer `2147483648`, expected i32 at line 1 column 15"},
      {"i32 negative range", from_text<Solo>(R"({"x":-2147483649})").error().text(),
       "invalid value: integer `-2147483649`, expected i32 at line 1 column 16"},
      {"two variants", from_text<Colour>(R"("blue")").error().text(),
       "unknown variant `blue`, expected `red` or `green` at line 1 column 6"},
      {"boolean field", from_text<Loose>(R"({"name":"n","flag":1})").error().text(),
       "invalid type: integer `1`, expected a boolean at line 1 column 20"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.error, row.expected);
  }
  EXPECT_EQ(from_text<Solo>(R"({"x":-2147483648})")->x, -2147483648);
}

TEST(JsonCodec, SkipAndWriteNullPolicies) {
  // Unknown keys of any shape are skipped; repeated known keys are still refused.
  auto loose = from_text<Loose>(R"({"extra":{"a":[1,{"b":"\u00e9"}]},"name":"n","more":[],"flag":true})");
  ASSERT_TRUE(loose) << loose.error().text();
  EXPECT_EQ(loose->name, "n");
  EXPECT_TRUE(loose->flag);
  EXPECT_EQ(to_text(*loose), R"({"name":"n","note":null,"solo":null,"flag":true})");
  EXPECT_EQ(to_text(*loose, Style::Pretty), "{\n  \"name\": \"n\",\n  \"note\": null,\n  \"solo\": null,\n  \"flag\": true\n}");

  auto dup = from_text<Loose>(R"({"name":"n","name":"m"})");
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().text(), "duplicate field `name` at line 1 column 18");
  auto broken = from_text<Loose>(R"({"name":"n","extra":[1,}})");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().text(), "expected value at line 1 column 24");
  auto missing = from_text<Loose>(R"({"note":null})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "missing field `name` at line 1 column 13");

  auto from_val = from_value<Loose>(*parse(R"({"zzz":1,"name":"n","note":"x","solo":{"x":3}})"));
  ASSERT_TRUE(from_val) << from_val.error().text();
  EXPECT_EQ(from_val->note, "x");
  EXPECT_EQ(from_val->solo, Solo{3});
  EXPECT_EQ(to_value(*from_val), *parse(R"({"name":"n","note":"x","solo":{"x":3},"flag":false})"));
}

TEST(JsonCodec, ReadInsideARead) {
  // The inner read runs while the outer union's entries are held for its alternative: the embedded text is long
  // enough to be kept apart, and the escaped text after it is kept where the inner read keeps its own.
  const std::string inner = "[" + std::string(5000, ' ') +
                            R"({\"side\":\"\\u00e9\",\"kind\":\"square\"},{\"kind\":\"circle\",\"r\":2}])";
  const Outer want = Label{"n\xC3\xA9", Embedded{{Square{"\xC3\xA9"}, Circle{2}}}, "t\n"};
  struct Row {
    const char* name;
    std::string text;
  };
  const Row rows[] = {
      {"tag first", R"({"kind":"label","more":")" + inner + R"(","tail":"t\n","name":"n\u00e9"})"},
      {"tag last", R"({"more":")" + inner + R"(","tail":"t\n","name":"n\u00e9","kind":"label"})"},
      {"array form", R"(["label","n\u00e9",")" + inner + R"(","t\n"])"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = from_text<std::vector<Outer>>("[" + row.text + "," + row.text + "]");
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(*got, (std::vector<Outer>{want, want}));
    auto from_val = from_value<Outer>(*parse(row.text));
    ASSERT_TRUE(from_val) << from_val.error().text();
    EXPECT_EQ(*from_val, want);
  }
  auto bad = from_text<Outer>(R"({"name":"n","more":"[{\"kind\":\"oval\"}]","tail":"t","kind":"label"})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "embedded: unknown variant `oval`, expected `circle` or `square`");
}

// Only the union whose alternative names a field like its tag leaves out the direct route.
static_assert(detail::direct_alternatives<Outer>() && !detail::direct_alternatives<Named>());

TEST(JsonCodec, TagRepeatedForAFieldOfItsName) {
  // The tag is taken once; a second one is a repeated tag, whichever member comes first.
  struct Row {
    const char* name;
    std::string text;
    std::string error;
  };
  const Row rows[] = {
      {"tag first", R"({"kind":"tagged","kind":"x"})", "duplicate field `kind` at line 1 column 23"},
      {"tag alone", R"({"kind":"tagged"})", "missing field `kind`"},
      {"other alternative", R"({"kind":"circle","r":1,"kind":"x"})", "duplicate field `kind` at line 1 column 29"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto got = from_text<Named>(row.text);
    ASSERT_FALSE(got) << testing::PrintToString(got->index());
    EXPECT_EQ(got.error().text(), row.error);
  }
  EXPECT_EQ(from_text<Named>(R"({"kind":"circle","r":1})")->index(), 1u);
}

TEST(JsonCodec, MapWithItsOwnKeyType) {
  using Letters = std::map<Letter, int>;
  auto read = from_text<Letters>(R"({"b":1,"a":2,"a":3})");
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, (Letters{{{'a'}, 3}, {{'b'}, 1}}));  // the later "a" replaces the earlier one
  EXPECT_EQ(to_text(*read, Style::Compact), R"({"a":3,"b":1})");
  auto from_val = from_value<Letters>(*parse(R"({"c":4})"));
  ASSERT_TRUE(from_val) << from_val.error().text();
  EXPECT_EQ(*from_val, (Letters{{{'c'}, 4}}));

  EXPECT_EQ(from_text<Letters>(R"({"a":1,"B":2})").error().text(), "not a letter: `B` at line 1 column 10");
  EXPECT_EQ(from_value<Letters>(*parse(R"({"ab":1})")).error().text(), "not a letter: `ab`");
}

// Unsigned integers are read from text by a quick route for plain literals of up to 19 digits; every literal
// reads as the generic value of the same text does: the same number, the same refusal (text errors also say
// where), the same syntax error. A number out of the type's range is refused before what follows it is read.
template <class T>
void unsigned_reads_as_the_value(const std::string& text) {
  SCOPED_TRACE(text);
  const auto typed = from_text<T>(text);
  const auto value = parse(text);
  if (!value) {
    ASSERT_FALSE(typed.has_value());
    // Only a text that starts with a number is read as one; the longest start that is a number decides.
    if (text.find_first_not_of(' ') == std::string::npos || !std::strchr("-0123456789", text[text.find_first_not_of(' ')]))
      return;
    std::optional<Value> number;
    std::size_t n = text.size();
    for (; n > 0 && !number; --n)
      if (auto v = parse(text.substr(0, n))) number = *v;
    // A digit after it ("-00") makes the literal itself faulty.
    if (number && !from_value<T>(*number) && (n + 1 == text.size() || !std::isdigit(text[n + 1])))
      EXPECT_EQ(typed.error().message, from_value<T>(*number).error().message);
    else
      EXPECT_EQ(typed.error(), value.error());
    return;
  }
  const auto expected = from_value<T>(*value);
  ASSERT_EQ(typed.has_value(), expected.has_value());
  if (typed) {
    EXPECT_EQ(*typed, *expected);
  } else {
    EXPECT_EQ(typed.error().message, expected.error().message);
    EXPECT_TRUE(typed.error().position.has_value());
  }
}

TEST(JsonCodec, UnsignedNumbersOfEveryLength) {
  std::vector<std::string> texts = {"0", "00", "01", "-0", "-1", "0.0", "1.", "1e", "0e0", "4294967295", "4294967296",
                                    "18446744073709551615", "18446744073709551616", "255", "256", "", " 7 ", "7 x"};
  for (std::size_t len = 1; len <= 22; ++len) {
    for (const std::string& digits : {std::string(len, '9'), "1" + std::string(len - 1, '0'), std::string(len, '0')}) {
      for (const char* around : {"", " ", ".5", "e1", "E+2", "x", "]", "-"}) texts.push_back(digits + around);
      texts.push_back("-" + digits);
      texts.push_back("[" + digits + "]");
      // After the one space the pretty form puts after a colon, and after more.
      texts.push_back(" " + digits + ",");
      texts.push_back("  " + digits);
      texts.push_back(" -" + digits);
    }
  }
  for (const std::string& text : texts) {
    unsigned_reads_as_the_value<std::uint8_t>(text);
    unsigned_reads_as_the_value<std::uint32_t>(text);
    unsigned_reads_as_the_value<std::uint64_t>(text);
  }
}

// The writer writes into room it keeps after its text. Whatever the room, the text is the plain layout: strings
// escaped byte by byte as a reference does it (no escape, every escape, each in the middle of long plain runs,
// Vietnamese), numbers, nesting deep enough to indent past sixteen spaces; appended after text already in the
// string; and handed over in pieces of any size, copied or in their own strings, which put together make the same
// text.
TEST(JsonCodec, WriterRoomKeepsThePlainLayout) {
  const auto reference = [](std::string_view raw) {
    std::string out = "\"";
    for (unsigned char c : raw) {
      if (c == '"' || c == '\\') out += {'\\', static_cast<char>(c)};
      else if (c == '\n') out += "\\n";
      else if (c == '\t') out += "\\t";
      else if (c == '\r') out += "\\r";
      else if (c == '\b') out += "\\b";
      else if (c == '\f') out += "\\f";
      else if (c < 0x20) out += "\\u00"s + "0123456789abcdef"[c >> 4] + "0123456789abcdef"[c & 15];
      else out += static_cast<char>(c);
    }
    return out + "\"";
  };
  std::string controls;
  for (int i = 0; i < 600; ++i) controls += static_cast<char>(i % 32);
  std::vector<std::string> texts = {"", "a", "Chương 1: Phân số", std::string(1000, 'y'), controls,
                                    std::string(300, '"'), std::string(300, '\\')};
  for (const char* escape : {"\"", "\\", "\n", "\x01", "\x1f"})
    for (std::size_t at : {0, 1, 15, 16, 17, 255, 256})
      texts.push_back(std::string(at, 'p') + escape + std::string(300 - at, 'q') + escape);
  // A list, so that the pieces are cut between its elements.
  std::vector<Value> doc;
  for (const std::string& t : texts) {
    SCOPED_TRACE(testing::PrintToString(t.substr(0, 20)));
    EXPECT_EQ(to_text(t), reference(t));
    doc.emplace_back(t);
  }
  Value deep = Value(Array{Value(1.5), Value(-7), Value(std::uint64_t{18446744073709551615u}), Value(true), Value()});
  for (int level = 0; level < 12; ++level) deep = Value(Object{{"level " + std::to_string(level), deep}, {"k\"", "v"}});
  doc.push_back(deep);
  doc.emplace_back(0.1);
  for (Style style : {Style::Compact, Style::Pretty}) {
    const std::string whole = to_text(doc, style);
    ASSERT_EQ(parse(whole), Value(Array(doc)));
    EXPECT_EQ(whole, write(Value(Array(doc)), style));
    std::string appended = "before ";
    to_text_into(appended, doc, style);
    EXPECT_EQ(appended, "before " + whole);
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{4096}, std::size_t{1} << 20}) {
      SCOPED_TRACE(chunk);
      std::string joined;
      std::size_t pieces = 0;
      to_text_pieces(doc, style, chunk, [&](std::string_view piece) {
        EXPECT_FALSE(piece.empty());
        joined += piece;
        ++pieces;
      });
      EXPECT_EQ(joined, whole);
      if (chunk < 64) {
        EXPECT_GT(pieces, 10u);
      }
      // Each piece handed over in its own string, which is kept; the string left in its place is an empty one or
      // that of an earlier piece with its text still in it. A kept string is never written into again.
      for (bool give_back_earlier : {false, true}) {
        SCOPED_TRACE(give_back_earlier ? "earlier strings given back" : "empty strings given back");
        std::string joined_buffers;
        std::vector<std::pair<std::string, std::string>> kept;  // a piece's string, and its text when handed over
        to_text_buffers(doc, style, chunk, [&](std::string& piece) {
          EXPECT_FALSE(piece.empty());
          joined_buffers += piece;
          const std::string text = piece;
          kept.emplace_back(std::move(piece), text);
          if (give_back_earlier && kept.size() > 2) {
            piece = std::move(kept.front().first);
            kept.erase(kept.begin());
          } else {
            piece = std::string();
          }
        });
        EXPECT_EQ(joined_buffers, whole);
        for (const auto& [buffer, text] : kept) EXPECT_EQ(buffer, text);
      }
    }
  }
}

}  // namespace
}  // namespace engine::json
