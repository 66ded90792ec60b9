// The sixteen-byte scans at every alignment: a quote, backslash, control byte or multi-byte sequence placed at each
// offset around a block boundary and at the very end of the text reads as it does at the start, only shifted. Each
// text lives in an allocation of exactly its size, so a load past the end shows under the address sanitizer.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/json.hpp"
#include "engine/lesson.hpp"

namespace engine::json {
namespace {

// The text copied into a heap block of exactly its length (std::string keeps spare bytes past its end; a vector
// built from a range allocates just what it holds).
class Exact {
 public:
  explicit Exact(std::string_view s) : buf_(s.begin(), s.end()) {}
  std::string_view view() const { return {buf_.data(), buf_.size()}; }

 private:
  std::vector<char> buf_;
};

struct Outcome {
  bool ok = false;
  std::string value;  // the string read, when ok
  std::string message;
  std::size_t column = 0;
};

Outcome read_string(std::string_view text) {
  Exact exact(text);
  auto v = parse(exact.view());
  Outcome o;
  if (v) {
    o.ok = true;
    o.value = v->as_string() ? *v->as_string() : "<not a string>";
  } else {
    o.message = v.error().message;
    o.column = v.error().position ? v.error().position->column : 0;
  }
  return o;
}

struct BoundaryRow {
  const char* name;
  std::string piece;    // placed after a run of plain bytes
  std::string decoded;  // what the string reads as after the run, when it reads
};

TEST(JsonBoundary, StringBytesAtEveryOffset) {
  const BoundaryRow rows[] = {
      {"closing quote", "", ""},
      {"escaped quote", "\\\"", "\""},
      {"escaped backslash", "\\\\", "\\"},
      {"unicode escape", "\\u00e9", "é"},
      {"surrogate pair", "\\uD83D\\uDE00", "😀"},
      {"two-byte character", "é", "é"},
      {"three-byte character", "ệ", "ệ"},
      {"four-byte character", "😀", "😀"},
      {"delete is plain", "\x7F", "\x7F"},
      {"control byte", "\x01", ""},
      {"tab", "\t", ""},
      {"lone continuation byte", "\x80", ""},
      {"cut two-byte sequence", "\xC3", ""},
      {"cut four-byte sequence", "\xF0\x9F\x98", ""},
      {"surrogate encoded", "\xED\xA0\x80", ""},
      {"overlong", "\xC0\xAF", ""},
      {"bad escape", "\\x", ""},
      {"lone trailing surrogate", "\\uDC00", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Closed strings, and the same strings cut off at the end of the text after the piece.
    for (bool closed : {true, false}) {
      SCOPED_TRACE(closed ? "closed" : "cut off");
      const std::string tail = closed ? "\"" : "";
      const Outcome base = read_string("\"" + row.piece + tail);
      if (closed && !row.decoded.empty()) {
        ASSERT_TRUE(base.ok) << base.message;
        EXPECT_EQ(base.value, row.decoded);
      }
      if (!closed) {
        ASSERT_FALSE(base.ok);
      }
      for (std::size_t run = 1; run <= 48; ++run) {
        SCOPED_TRACE(run);
        const std::string plain(run, 'a');
        const Outcome o = read_string("\"" + plain + row.piece + tail);
        ASSERT_EQ(o.ok, base.ok) << o.message;
        if (o.ok) {
          EXPECT_EQ(o.value, plain + base.value);
        } else {
          EXPECT_EQ(o.message, base.message);
          EXPECT_EQ(o.column, base.column + run);
        }
      }
    }
  }
}

TEST(JsonBoundary, WhitespaceRunsOfEveryLength) {
  struct Row {
    const char* name;
    std::string before, after;  // around a run of blanks
  };
  const Row rows[] = {
      {"before an element", "[", "1]"},
      {"after an element", "[1", "]"},
      {"after a colon", "{\"a\":", "2}"},
      {"trailing", "3", ""},
      {"trailing then a byte", "3", "x"},
      {"until the end inside an array", "[", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (char blank : {' ', '\n', '\t', '\r'}) {
      const Outcome base = read_string(row.before + row.after);
      for (std::size_t run = 1; run <= 40; ++run) {
        SCOPED_TRACE(run);
        const Outcome o = read_string(row.before + std::string(run, blank) + row.after);
        ASSERT_EQ(o.ok, base.ok) << o.message;
        EXPECT_EQ(o.message, base.message);
        if (!o.ok && blank != '\n') {
          EXPECT_EQ(o.column, base.column + run);
        }
      }
    }
  }
}

// After an escape the rest of a string is copied block by block into the decoding buffer, which grows as it
// fills: the text after it reads whole at every length, and a fault after an escape is found and placed as it
// is in a string that holds none.
TEST(JsonBoundary, TextAfterAnEscapeAtEveryLength) {
  const std::pair<std::string, std::string> escapes[] = {
      {"\\n", "\n"}, {"\\\\", "\\"}, {"\\u00e9", "é"}, {"\\uD83D\\uDE00", "😀"}};
  const std::pair<const char*, std::string> faults[] = {
      {"control byte", "\x01"}, {"cut sequence", "\xC3"}, {"lone continuation byte", "\x80"}, {"bad escape", "\\q"}};
  std::vector<std::size_t> runs;
  for (std::size_t n = 0; n <= 40; ++n) runs.push_back(n);
  for (std::size_t n : {250, 255, 256, 257, 300, 1000, 70000}) runs.push_back(n);
  for (const auto& [escape, decoded] : escapes) {
    SCOPED_TRACE(escape);
    for (std::size_t run : runs) {
      SCOPED_TRACE(run);
      const std::string plain(run, 'a'), mixed = run % 3 ? std::string("ệ") + plain : plain;
      const Outcome o = read_string("\"x" + escape + mixed + escape + "b\"");
      ASSERT_TRUE(o.ok) << o.message;
      ASSERT_EQ(o.value, "x" + decoded + mixed + decoded + "b");
      for (const auto& [name, fault] : faults) {
        SCOPED_TRACE(name);
        // The same string with the escape written as plain bytes of its length.
        const Outcome with = read_string("\"" + escape + mixed + fault + "\"");
        const Outcome without = read_string("\"" + std::string(escape.size(), 'b') + mixed + fault + "\"");
        ASSERT_FALSE(with.ok);
        EXPECT_EQ(with.message, without.message);
        EXPECT_EQ(with.column, without.column);
      }
    }
  }
}

// Lines of the pretty form are read ahead on a guess of their indentation; any other indentation, at any depth,
// reads alike.
TEST(JsonBoundary, IndentationOfEveryWidthAndDepth) {
  const Value compact = *parse(R"({"a":[1,{"b":[{"c":[[[[{"d":true,"e":"f"}]]]]}]}],"g":{}})");
  for (std::size_t width = 0; width <= 20; ++width) {
    for (const char* extra : {"", "\t", "\r", " "}) {
      SCOPED_TRACE(testing::Message() << width << " " << testing::PrintToString(std::string(extra)));
      // Every structural character starts a line indented by `width` spaces, then `extra`.
      const std::string line = "\n" + std::string(width, ' ') + extra;
      std::string text;
      for (char c : std::string_view(R"({"a":[1,{"b":[{"c":[[[[{"d":true,"e":"f"}]]]]}]}],"g":{}})")) {
        if (c == ',' || c == '}' || c == ']') text += line;
        text += c;
        if (c == '{' || c == '[' || c == ',') text += line;
      }
      auto v = parse(Exact(text).view());
      ASSERT_TRUE(v.has_value()) << v.error().message;
      EXPECT_EQ(*v, compact);
    }
  }
}

TEST(JsonBoundary, WriterEscapesAtEveryOffset) {
  const std::pair<std::string, std::string> rows[] = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {"\x1F", "\\u001f"}, {std::string(1, '\0'), "\\u0000"},
      {"\x7F", "\x7F"}, {"é", "é"},
  };
  for (const auto& [raw, escaped] : rows) {
    SCOPED_TRACE(testing::PrintToString(raw));
    for (std::size_t before = 0; before <= 40; ++before) {
      for (std::size_t after : {0, 1, 15, 16, 17}) {
        const std::string a(before, 'a'), b(after, 'b');
        const std::string text = a + raw + b;
        Exact exact(text);
        const std::string written = write(Value(std::string(exact.view())));
        ASSERT_EQ(written, "\"" + a + escaped + b + "\"") << before << " " << after;
        auto back = parse(written);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back->as_string(), text);
      }
    }
  }
}

// Keys recognised in place compare a field name against the bytes up to the end of the text.
TEST(JsonBoundary, LessonCutOffInsideAKey) {
  const std::string lesson =
      R"({"id":"l1","schema_version":{"major":1,"minor":0},"title":"Phân số","domain":"math","objective_id":"o",)"
      R"("estimated_seconds":60,"steps":[{"id":"s1","blocks":[{"type":"text","id":"t","version":{"major":1,)"
      R"("minor":0},"content":"x\n"},{"type":"numeric_input","id":"n","version":{"major":1,"minor":0},"prompt":"p",)"
      R"("expected":3.0,"units":"","bind":"answers.n"}],"advance_on":"auto"}],"signals":{"a":{"type":"string",)"
      R"("init":null},"b":{"type":"number","init":100.0}},"metadata":{}})";
  ASSERT_TRUE(Lesson::deserialize(Exact(lesson).view()).has_value());
  for (std::size_t cut = 0; cut < lesson.size(); ++cut) {
    SCOPED_TRACE(cut);
    Exact exact(std::string_view(lesson).substr(0, cut));
    auto r = Lesson::deserialize(exact.view());
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(r.error().position.has_value()) << r.error().message;
  }
}

}  // namespace
}  // namespace engine::json
