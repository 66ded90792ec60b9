// The lesson records' JSON form: record messages with their positions, array forms, enumerations, the block
// union, reading from a generic value, and writing.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <string_view>

#include "engine/lesson.hpp"

namespace engine {
namespace {

// Blocks whose "type" comes first are read straight from the text.
static_assert(json::detail::direct_alternatives<Block>());

// Inputs mark the expected error position with "^^": the line and column of the marker's offset.
constexpr std::string_view kMark = "^^";

// Removes the first marker, giving the text the reader sees: `null^^}` becomes `null}`. A text
// without a marker comes back unchanged.
std::string strip(std::string_view marked) {
  std::string out(marked);
  if (auto at = out.find(kMark); at != std::string::npos) out.erase(at, kMark.size());
  return out;
}

std::string at_marker(std::string_view marked) {
  std::size_t at = marked.find(kMark);
  // A row that lacks its marker gets a suffix no error has, so it fails with a visible reason
  // instead of matching by accident.
  if (at == std::string_view::npos) return " (no marker)";
  std::string_view before = marked.substr(0, at);
  std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  std::size_t nl = before.rfind('\n');
  // On the first line the offset is the column itself. Later the line feed at `nl` is left out: a
  // marker right behind it has offset `nl + 1` and column 0.
  std::size_t column = nl == std::string_view::npos ? at : at - nl - 1;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// A lesson left open inside its `steps` array. Whatever is appended has to bring the steps and
// their closing bracket; the brace that ends the lesson comes from lesson_steps or from the test
// that uses this directly.
const std::string kHead =
    R"({"id":"l","schema_version":[1,0],"title":"T","domain":"d","objective_id":"o","estimated_seconds":6,"signals":{},"steps":[)";
// A lesson around `steps` (the text of the steps array's elements and its closing bracket).
std::string lesson_steps(std::string_view steps) { return kHead + std::string(steps) + "}"; }
// A lesson of one step around `blocks` (the blocks array's elements and its closing bracket).
std::string lesson_blocks(std::string_view blocks) {
  // Closes in order the step object and the steps array; lesson_steps adds the brace of the
  // lesson. The argument must hold the bracket that ends the blocks array, so `]` alone gives a
  // step without blocks.
  return lesson_steps(R"({"id":"s","blocks":[)" + std::string(blocks) + "}]");
}
// A lesson of one step whose concept is `concept`.
std::string lesson_concept(std::string_view concept_text) {
  // Adds the end of the step and of the steps array after the concept. Some rejected rows bring
  // these ends themselves; the surplus is not reached, since reading stops at the error.
  return lesson_steps(R"({"id":"s","blocks":[],"concept":)" + std::string(concept_text) + "}]");
}

const std::string kText = R"({"type":"text","id":"b","version":[1,0],"content":"c"})";
// A complete rule explanation without its optional block form, put in front of the concept part a
// row is about.
const std::string kRule = R"({"id":"r","concept_id":"c","rule_statement":"rs","pattern_examples":[]})";

// One text the lesson reader must refuse. The message is kept without a position; that part is
// computed from the marker, so shifting text inside a row needs no counting by hand.
struct Rejected {
  const char* name;
  std::string input;  // with the "^^" marker
  std::string message;
};

// Reads the row without its marker and compares message and position together. A row that is
// accepted prints the lesson it gave; the assertion leaves only this function, so the rows after
// it still run.
void expect_rejected(const Rejected& row) {
  SCOPED_TRACE(row.name);
  auto lesson = Lesson::deserialize(strip(row.input));
  ASSERT_FALSE(lesson) << json::to_text(*lesson);
  EXPECT_EQ(lesson.error().text(), row.message + at_marker(row.input));
}

// The field list an unknown key is answered with, in the order in which the lesson is written. It
// is spelled out by hand, so a field added to Lesson has to be added here in the same place.
const std::string kLessonFields =
    "one of `id`, `schema_version`, `title`, `domain`, `language`, `objective_id`, `estimated_seconds`, `steps`, "
    "`signals`, `metadata`";
// The block tags in the order the unknown tag message lists them. A new block type changes this
// text in each message about an unknown tag.
const std::string kTags =
    "one of `text`, `multiple_choice`, `numeric_input`, `math_display`, `math_input`, `flashcard`, `fill_in_blank`, "
    "`drag_order`, `slider_explore`, `reveal_ladder`, `match_pairs`";

// Leaves the lesson open behind `estimated_seconds`, so the argument is the number and everything
// after it. A row can test the number alone with `-1}`, or give 6 and go on with `steps` and
// `signals`. Fields missing after a bad number do not matter, because the first error ends the
// reading.
std::string seconds(std::string_view value) {
  return R"({"id":"l","schema_version":[1,0],"title":"T","domain":"d","objective_id":"o","estimated_seconds":)" +
         std::string(value);
}

// Pins each message with the place it is reported. Errors about a key stand behind the closing
// quote of the key, before its value is read; errors about a scalar stand behind the scalar; an
// array or object of the wrong type is refused in front of its bracket, before it is entered; a
// missing field is noticed after the closing brace.
TEST(LessonJson, RecordMessages) {
  const Rejected rows[] = {
      {"duplicate key", R"({"id":"l","title":"a","title"^^:"b"})", "duplicate field `title`"},
      {"duplicate optional key, first null", R"({"id":"l","language":null,"language"^^:"vi"})",
       "duplicate field `language`"},
      {"unknown key names all fields", R"({"id":"l","Title"^^:1})", "unknown field `Title`, expected " + kLessonFields},
      {"unknown key before a duplicate", R"({"x"^^:1,"id":"l","id":"m"})", "unknown field `x`, expected " + kLessonFields},
      {"unknown key among two fields", R"({"id":"l","schema_version":{"major":1,"minor":0,"patch"^^:2}})",
       "unknown field `patch`, expected `major` or `minor`"},
      {"first missing field only", R"({"id":"l","schema_version":[1,0],"domain":"d"}^^)", "missing field `title`"},
      {"missing field after a complete object", R"({"id":"l"}^^)", "missing field `schema_version`"},
      {"escaped key is compared unescaped", R"({"\u0069d":"l","i\u0064"^^:"m"})", "duplicate field `id`"},
      {"key extending a field name", R"({"titles"^^:1})", "unknown field `titles`, expected " + kLessonFields},
      {"key cut short of a field name", R"({"titl"^^:1})", "unknown field `titl`, expected " + kLessonFields},
      {"key at the end of the text", R"({"id^^)", "EOF while parsing a string"},
      {"u32 one above the range", seconds("4294967296^^}"), "invalid value: integer `4294967296`, expected u32"},
      {"u32 negative", seconds("-1^^}"), "invalid value: integer `-1`, expected u32"},
      {"u32 given a fraction", seconds("60.0^^}"), "invalid type: floating point `60.0`, expected u32"},
      {"u32 given an exponent", seconds("6e1^^}"), "invalid type: floating point `60.0`, expected u32"},
      {"u32 given a string", seconds(R"("60"^^})"), R"(invalid type: string "60", expected u32)"},
      {"u32 given null", seconds("null^^}"), "invalid type: null, expected u32"},
      {"u32 given a boolean", seconds("true^^}"), "invalid type: boolean `true`, expected u32"},
      {"u32 given an array", seconds("^^[]}"), "invalid type: sequence, expected u32"},
      {"u32 given an object", seconds("^^{}}"), "invalid type: map, expected u32"},
      {"found strings are escaped", seconds(R"("q\"b\\t\tn\nr\rz\u0000c\u0001d\u007fe\u0085é"^^})"),
       R"(invalid type: string "q\"b\\t\tn\nr\rz\0c\u{1}d\u{7f}e\u{85}é", expected u32)"},
      {"text given a number", R"({"id":5^^})", "invalid type: integer `5`, expected a string"},
      {"text given a negative double", R"({"id":-2.5^^})", "invalid type: floating point `-2.5`, expected a string"},
      {"list given an object", seconds(R"(6,"steps":^^{}})"), "invalid type: map, expected a sequence"},
      {"map given an array", seconds(R"(6,"steps":[],"signals":^^[]})"), "invalid type: sequence, expected a map"},
      {"record given a string", R"("x"^^)", R"(invalid type: string "x", expected struct Lesson)"},
      {"record given null", "null^^", "invalid type: null, expected struct Lesson"},
      {"record given a number", "  12^^ ", "invalid type: integer `12`, expected struct Lesson"},
      {"nested record given a number", R"({"id":"l","schema_version":7^^})",
       "invalid type: integer `7`, expected struct Version"},
      {"signal without init", seconds(R"(6,"steps":[],"signals":{"x":{"type":"number"}^^}})"),
       "missing field `init`"},
      {"signal type misspelt", seconds(R"(6,"steps":[],"signals":{"x":{"type":"Number"^^,"init":1}}})"),
       "unknown variant `Number`, expected one of `number`, `string`, `boolean`, `object`"},
      {"text after the lesson", lesson_steps("]") + " x^^", "trailing characters"},
      {"second lesson after the first", lesson_steps("]") + "{^^" + lesson_steps("]").substr(1), "trailing characters"},
      {"syntax error inside a field", R"({"id":"l","title":trx^^})", "expected ident"},
      {"lesson text is empty", "^^", "EOF while parsing a value"},
      {"lesson text ends inside", R"({"id":"l",^^)", "EOF while parsing a value"},
      {"byte order mark", "\xEF^^\xBB\xBF{}", "expected value"},
  };
  for (const Rejected& row : rows) expect_rejected(row);
}

TEST(LessonJson, DeepNestingInFreeJson) {
  // The lesson object is level 1 and `metadata` level 2, so 126 arrays in it reach level 127.
  auto with_metadata = [](int depth) {
    // Builds `depth` arrays inside `metadata`, each holding the next; the text starts with `]` to
    // end the empty steps array first.
    return lesson_steps("],\"metadata\":" + std::string(static_cast<std::size_t>(depth), '[') +
                        std::string(static_cast<std::size_t>(depth), ']'));
  };
  // The lesson object plus 126 arrays are the 127 levels the generic reader allows too, so free
  // JSON inside a record gets no extra depth.
  EXPECT_TRUE(Lesson::deserialize(with_metadata(126)));
  // One more array would be level 128, the first that is refused. Only the message is compared, as
  // the column depends on the length of the text before it.
  auto deep = Lesson::deserialize(with_metadata(127));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().message, "recursion limit exceeded");
  auto deeper = Lesson::deserialize(with_metadata(100000));
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error().message, "recursion limit exceeded");
}

// Records may also be given as arrays, with the values in field order. Optional fields at the end
// can be left out; a required one cannot, and the error then gives the index at which the array
// fell short.
TEST(LessonJson, ArrayForms) {
  // The first row has four values. Index 4 is `language`, which is optional and passes as absent,
  // so the length reported is 5, the index of `objective_id`. `["s"]` for a step gives 2 for the
  // same reason: `title` is passed over and `blocks` is missing. Too many elements are noticed at
  // the first surplus byte, as trailing characters.
  const Rejected rows[] = {
      {"lesson of four fields stops at the first required one", R"(["l",[1,0],"T","d"]^^)",
       "invalid length 5, expected struct Lesson with 10 elements"},
      {"lesson of eleven elements", R"(["l",[1,0],"T","d",null,"o",5,[],{},null,1^^])", "trailing characters"},
      {"lesson with a trailing comma", R"(["l",[1,0],"T","d",null,"o",5,[],{},null,]^^)", "trailing comma"},
      {"version of one element", R"({"id":"l","schema_version":[1]^^})",
       "invalid length 1, expected struct Version with 2 elements"},
      {"version of three elements", R"({"id":"l","schema_version":[1,0,0^^]})", "trailing characters"},
      {"empty version", R"({"id":"l","schema_version":[]^^})",
       "invalid length 0, expected struct Version with 2 elements"},
      {"step without blocks", R"(["s"]^^])", "invalid length 2, expected struct Step with 5 elements"},
      {"step of six elements", R"(["s",null,[],null,null,1^^]])", "trailing characters"},
      {"signal of one element", seconds(R"(6,"steps":[],"signals":{"x":["number"]^^}})"),
       "invalid length 1, expected struct Signal with 2 elements"},
      {"concept of three elements", R"(["c","n",)" + kRule + "]^^}]",
       "invalid length 3, expected struct Concept with 5 elements"},
      {"rule explanation of three elements", R"(["c","n",["r","c","rs"]^^,[]]}])",
       "invalid length 3, expected struct RuleExplanation with 5 elements"},
      {"rotation of four elements", R"({"id":"c","name":"n","rule_explanation":)" + kRule +
                                        R"(,"rotation_pool":[["q","c",)" + kText + R"(,"beginner"]^^]}}])",
       "invalid length 4, expected struct Rotation with 5 elements"},
  };
  for (const Rejected& row : rows) {
    Rejected r = row;
    // Rows that start inside the steps array are wrapped into a lesson.
    std::string_view name = row.name;
    // The beginning of the name decides the wrapping, so it is part of the test: renaming a row to
    // start with `step` or `rule` changes the text that is read. Rows whose names start with
    // `lesson`, `version`, `signal` or `empty` are whole lessons already.
    if (name.starts_with("step")) r.input = kHead + row.input + "}";
    if (name.starts_with("concept") || name.starts_with("rule") || name.starts_with("rotation"))
      r.input = kHead + R"({"id":"s","blocks":[],"concept":)" + row.input + "}";
    expect_rejected(r);
  }

  // A text in array form and the object form it must be written as. `written` is the whole lesson
  // or only its concept, depending on the start of the name.
  struct Accepted {
    const char* name;
    std::string input;
    std::string written;
  };
  // Array forms are for reading only: each row is written back as objects with named fields. Nine
  // lesson elements leave out `metadata`; a concept of four gets the default threshold 1; a
  // language given as `null` disappears from the output. The forms mix: the last row puts an array
  // rotation with an array flashcard into a concept given as an object.
  const Accepted ok[] = {
      {"lesson of nine elements", R"(["l",[1,0],"T","d",null,"o",5,[],{}])",
       R"({"id":"l","schema_version":{"major":1,"minor":0},"title":"T","domain":"d","objective_id":"o","estimated_seconds":5,"steps":[],"signals":{}})"},
      {"lesson of ten elements", R"(["l",[1,2],"T","d","vi","o",5,[["s"  , "t", [], "auto"]],{"a":["string",null]},{}])",
       R"({"id":"l","schema_version":{"major":1,"minor":2},"title":"T","domain":"d","language":"vi","objective_id":"o","estimated_seconds":5,"steps":[{"id":"s","title":"t","blocks":[],"advance_on":"auto"}],"signals":{"a":{"type":"string","init":null}},"metadata":{}})"},
      {"concept of four elements", lesson_concept(R"(["c","n",["r","c","rs",[]],[]])"),
       R"({"id":"c","name":"n","rule_explanation":{"id":"r","concept_id":"c","rule_statement":"rs","pattern_examples":[]},"rotation_pool":[],"mastery_threshold":1})"},
      {"rule explanation with a block form",
       lesson_concept(R"(["c","n",["r","c","rs",["e"],["text","b",[1,0],"x"]],[],9])"),
       R"({"id":"c","name":"n","rule_explanation":{"id":"r","concept_id":"c","rule_statement":"rs","pattern_examples":["e"],"block_form":{"type":"text","id":"b","version":{"major":1,"minor":0},"content":"x"}},"rotation_pool":[],"mastery_threshold":9})"},
      {"rotation of five elements",
       lesson_concept(R"({"id":"c","name":"n","rule_explanation":)" + kRule +
                      R"(,"rotation_pool":[["q","c",["flashcard","f",[1,0],"a","b"],{"advanced":null},"sf"]]})"),
       R"({"id":"c","name":"n","rule_explanation":{"id":"r","concept_id":"c","rule_statement":"rs","pattern_examples":[]},"rotation_pool":[{"id":"q","concept_id":"c","question_block":{"type":"flashcard","id":"f","version":{"major":1,"minor":0},"front":"a","back":"b"},"difficulty_variant":"advanced","surface_form":"sf"}],"mastery_threshold":1})"},
  };
  for (const Accepted& row : ok) {
    SCOPED_TRACE(row.name);
    auto lesson = Lesson::deserialize(row.input);
    ASSERT_TRUE(lesson) << lesson.error().text();
    std::string_view name = row.name;
    // The same prefix rule as for the wrapping above: a `lesson` row compares the whole text, the
    // others only the concept of the first step.
    if (name.starts_with("lesson")) {
      EXPECT_EQ(lesson->serialize(), row.written);
    } else {
      ASSERT_TRUE(lesson->steps.at(0).concept_);
      EXPECT_EQ(json::to_text(*lesson->steps[0].concept_), row.written);
    }
  }
}

// Checks what reading fills in and what writing leaves out. An optional field is dropped whether
// it was absent or `null`; an empty object, or a `null` that is itself the value, has to stay.
TEST(LessonJson, OptionalFieldsAndDefaults) {
  struct Row {
    const char* name;
    std::string input;
    std::string written;
  };
  // 4294967295 is 2^32 - 1, the largest value `estimated_seconds` takes. In the second row the
  // `null` given as `init` is written, since `init` is a required field holding free JSON. Record
  // fields follow the record's order, whereas signals and the keys of free JSON are sorted: `z`
  // before `a` in the input comes out as `a`, `z`.
  const Row rows[] = {
      {"absent and null optionals are left out",
       R"({"id":"l","schema_version":{"major":1,"minor":0},"title":"T","domain":"d","language":null,"objective_id":"o","estimated_seconds":4294967295,"steps":[{"id":"s","title":null,"blocks":[],"advance_on":null,"concept":null}],"signals":{},"metadata":null})",
       R"({"id":"l","schema_version":{"major":1,"minor":0},"title":"T","domain":"d","objective_id":"o","estimated_seconds":4294967295,"steps":[{"id":"s","blocks":[]}],"signals":{}})"},
      {"empty metadata object is kept and init null is a value",
       seconds(R"(0,"metadata":{},"steps":[],"signals":{"b":{"init":null,"type":"object"},"a":{"type":"number","init":[1e2,-0,5,0.1]},"b":{"type":"boolean","init":false}}})"),
       R"({"id":"l","schema_version":{"major":1,"minor":0},"title":"T","domain":"d","objective_id":"o","estimated_seconds":0,"steps":[],"signals":{"a":{"type":"number","init":[100.0,-0.0,5,0.1]},"b":{"type":"boolean","init":false}},"metadata":{}})"},
      {"free JSON objects are written in key order",
       seconds(R"(0,"steps":[],"signals":{},"metadata":{"z":1,"a":{"y":18446744073709551616,"b":"\t/é\u0001"}}})"),
       R"({"id":"l","schema_version":{"major":1,"minor":0},"title":"T","domain":"d","objective_id":"o","estimated_seconds":0,"steps":[],"signals":{},"metadata":{"a":{"b":"\t/é\u0001","y":1.8446744073709552e+19},"z":1}})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto lesson = Lesson::deserialize(row.input);
    ASSERT_TRUE(lesson) << lesson.error().text();
    // serialize returns a result that may hold an error; an error does not equal the text, so a
    // failed write is caught here as well.
    EXPECT_EQ(lesson->serialize(), row.written);
  }
}

TEST(LessonJson, ConceptMessages) {
  // Leaves the concept object open after an empty rotation pool. The tail is either `}` or a
  // comma, further fields and the brace.
  auto concept_with = [](std::string_view tail) {
    return lesson_concept(R"({"id":"c","name":"n","rule_explanation":)" + kRule + R"(,"rotation_pool":[])" +
                          std::string(tail));
  };
  // Puts one rotation, given as a whole, into the pool of an otherwise valid concept and closes
  // the pool and the concept.
  auto rotation_with = [](std::string_view rotation) {
    return lesson_concept(R"({"id":"c","name":"n","rule_explanation":)" + kRule + R"(,"rotation_pool":[)" +
                          std::string(rotation) + "]}");
  };
  // The first three fields of a rotation without its braces; a row adds the brace in front,
  // `difficulty_variant` with the value under test and `surface_form`.
  const std::string q = R"("id":"q","concept_id":"c","question_block":)" + kText;
  // The threshold is a u8 whose default stands in only for an absent key: `null` is refused, and
  // so is 256, one above the range. A difficulty is either a name or an object with a name as its
  // single key and `null` as the value; a second member is noticed right after the first value,
  // where the closing brace should be. A missing `name` is reported before the missing pool, in
  // record order.
  const Rejected rows[] = {
      {"threshold above u8", concept_with(R"(,"mastery_threshold":256^^})"), "invalid value: integer `256`, expected u8"},
      {"threshold negative", concept_with(R"(,"mastery_threshold":-1^^})"), "invalid value: integer `-1`, expected u8"},
      {"threshold fraction", concept_with(R"(,"mastery_threshold":2.5^^})"),
       "invalid type: floating point `2.5`, expected u8"},
      {"threshold whole double", concept_with(R"(,"mastery_threshold":1.0^^})"),
       "invalid type: floating point `1.0`, expected u8"},
      {"threshold null is no default", concept_with(R"(,"mastery_threshold":null^^})"),
       "invalid type: null, expected u8"},
      {"threshold twice", concept_with(R"(,"mastery_threshold":1,"mastery_threshold"^^:1})"),
       "duplicate field `mastery_threshold`"},
      {"concept without name and pool", lesson_concept(R"({"id":"c","rule_explanation":)" + kRule + "}^^}]"),
       "missing field `name`"},
      {"unknown concept key", concept_with(R"(,"x"^^:1})"),
       "unknown field `x`, expected one of `id`, `name`, `rule_explanation`, `rotation_pool`, `mastery_threshold`"},
      {"rotation without question block",
       rotation_with(R"({"id":"q","concept_id":"c","difficulty_variant":"advanced","surface_form":"f"}^^)"),
       "missing field `question_block`"},
      {"difficulty with a capital", rotation_with("{" + q + R"(,"difficulty_variant":"Advanced"^^,"surface_form":"f"})"),
       "unknown variant `Advanced`, expected one of `beginner`, `intermediate`, `advanced`"},
      {"difficulty member not null",
       rotation_with("{" + q + R"(,"difficulty_variant":{"advanced":1^^},"surface_form":"f"})"),
       "invalid type: integer `1`, expected unit"},
      {"difficulty as a number", rotation_with("{" + q + R"(,"difficulty_variant":3^^,"surface_form":"f"})"),
       "expected value"},
      {"difficulty of two members",
       rotation_with("{" + q + R"(,"difficulty_variant":{"advanced":null^^,"beginner":null},"surface_form":"f"})"),
       "expected value"},
      {"difficulty empty object", rotation_with("{" + q + R"(,"difficulty_variant":{}^^,"surface_form":"f"})"),
       "expected value"},
      {"rule explanation block form not a block",
       lesson_concept(R"({"id":"c","name":"n","rule_explanation":{"id":"r","concept_id":"c","rule_statement":"s","pattern_examples":[],"block_form":3^^}}]})"),
       "invalid type: integer `3`, expected internally tagged enum Block"},
      {"pattern example not a string",
       lesson_concept(R"({"id":"c","name":"n","rule_explanation":{"id":"r","concept_id":"c","rule_statement":"s","pattern_examples":[null^^]}}]})"),
       "invalid type: null, expected a string"},
  };
  for (const Rejected& row : rows) expect_rejected(row);

  struct Row {
    const char* name;
    std::string input;
    std::string written;
  };
  // A rule explanation may carry a `concept_id` that differs from the enclosing concept, as
  // `other` does here; reading does not compare them. Keys may come in reverse order, a
  // `block_form` of `null` is left out on writing, and a difficulty in object form is written as a
  // plain name. 0 and 255 are both ends of the threshold's range.
  const Row ok[] = {
      {"threshold missing gives 1", concept_with("}"),
       R"({"id":"c","name":"n","rule_explanation":{"id":"r","concept_id":"c","rule_statement":"rs","pattern_examples":[]},"rotation_pool":[],"mastery_threshold":1})"},
      {"threshold 0", concept_with(R"(,"mastery_threshold":0})"),
       R"({"id":"c","name":"n","rule_explanation":{"id":"r","concept_id":"c","rule_statement":"rs","pattern_examples":[]},"rotation_pool":[],"mastery_threshold":0})"},
      {"threshold 255 and block form null",
       lesson_concept(R"({"mastery_threshold":255,"rotation_pool":[],"rule_explanation":{"block_form":null,"pattern_examples":["a"],"rule_statement":"s","concept_id":"other","id":"r"},"name":"n","id":"c"})"),
       R"({"id":"c","name":"n","rule_explanation":{"id":"r","concept_id":"other","rule_statement":"s","pattern_examples":["a"]},"rotation_pool":[],"mastery_threshold":255})"},
      {"difficulty in object form", rotation_with("{" + q + R"(,"difficulty_variant":{"intermediate":null},"surface_form":"f"})"),
       R"({"id":"c","name":"n","rule_explanation":{"id":"r","concept_id":"c","rule_statement":"rs","pattern_examples":[]},"rotation_pool":[{"id":"q","concept_id":"c","question_block":{"type":"text","id":"b","version":{"major":1,"minor":0},"content":"c"},"difficulty_variant":"intermediate","surface_form":"f"}],"mastery_threshold":1})"},
  };
  for (const Row& row : ok) {
    SCOPED_TRACE(row.name);
    auto lesson = Lesson::deserialize(row.input);
    ASSERT_TRUE(lesson) << lesson.error().text();
    ASSERT_TRUE(lesson->steps.at(0).concept_);
    EXPECT_EQ(json::to_text(*lesson->steps[0].concept_), row.written);
  }
}

// An enumeration is read from a name or from an object with one such name and `null`. A number, a
// boolean or an array fails with `expected value`, not with the type message a record field would
// give.
TEST(LessonJson, AdvanceOnForms) {
  auto step_with = [](std::string_view advance) {
    return lesson_steps(R"({"id":"s","blocks":[],"advance_on":)" + std::string(advance) + "}]");
  };
  // The marker shows how early the reader gives up: after the `t` of `true`, after the `[` of an
  // array, but after the closing brace of an empty object. Names are matched with their case, so
  // `Submit` and `Auto` are unknown. A member with a bad value is a type error; a second member is
  // refused in front of its comma.
  const Rejected rows[] = {
      {"capital letter", step_with(R"("Submit"^^)"),
       "unknown variant `Submit`, expected one of `submit`, `auto`, `manual`"},
      {"number", step_with("1^^"), "expected value"},
      {"boolean", step_with("t^^rue"), "expected value"},
      {"array", step_with("[^^]"), "expected value"},
      {"empty object", step_with("{}^^"), "expected value"},
      {"unknown member", step_with(R"({"Auto"^^:null})"),
       "unknown variant `Auto`, expected one of `submit`, `auto`, `manual`"},
      {"member value not null", step_with(R"({"auto":1^^})"), "invalid type: integer `1`, expected unit"},
      {"member value an empty object", step_with(R"({"auto":^^{}})"), "invalid type: map, expected unit"},
      {"two members", step_with(R"({"auto":null^^,"manual":null})"), "expected value"},
  };
  for (const Rejected& row : rows) expect_rejected(row);

  // The three accepted shapes: a plain name, the compact object and the object with spaces between
  // its tokens. Each must be written as a plain name.
  for (auto [input, value] : {std::pair{R"("submit")", AdvanceOn::Submit}, std::pair{R"({"auto":null})", AdvanceOn::Auto},
                              std::pair{R"( { "manual" : null } )", AdvanceOn::Manual}}) {
    SCOPED_TRACE(input);
    auto lesson = Lesson::deserialize(step_with(input));
    ASSERT_TRUE(lesson) << lesson.error().text();
    EXPECT_EQ(lesson->steps[0].advance_on, value);
    EXPECT_EQ(json::to_text(lesson->steps[0]),
              R"({"id":"s","blocks":[],"advance_on":")" + std::string(json::enum_name(value)) + "\"}");
  }
}

// The `type` key decides which record the rest of a block belongs to. Keys that stand before it
// cannot be judged until it is known, so these rows pin which error wins and where it is placed.
TEST(LessonJson, BlockTags) {
  // `foo` before `type` shows the order: with the unknown tag `Text` the tag is reported, at the
  // tag; with the known tag `text` the foreign key is reported, and only behind the blocks array.
  // Record errors in a block carry the position reached after it: behind the comma and spaces that
  // follow, behind the closing bracket for the last block, or behind the spaces alone when the
  // block is a rotation's question. A syntax error or a repeated `type` keeps its own place.
  const Rejected rows[] = {
      {"tag with a capital", lesson_blocks(R"({"type":"Text"^^,"id":"b"}])"), "unknown variant `Text`, expected " + kTags},
      {"tag with spaces", lesson_blocks(R"({"type":" text "^^}])"), "unknown variant ` text `, expected " + kTags},
      {"foreign key before an unknown tag", lesson_blocks(R"({"foo":1,"type":"Text"^^}])"),
       "unknown variant `Text`, expected " + kTags},
      {"foreign key before a known tag", lesson_blocks(R"({"foo":1,"type":"text","id":"b"}]^^)"),
       "unknown field `foo`, expected one of `id`, `version`, `content`"},
      {"type twice with the same value", lesson_blocks(R"({"type":"text","type"^^:"text"}])"),
       "duplicate field `type`"},
      {"type twice, the second after others", lesson_blocks(R"({"type":"text","id":"b","type"^^:"flashcard"}])"),
       "duplicate field `type`"},
      {"no type key", lesson_blocks(R"({"id":"b","content":"c"}^^])"), "missing field `type`"},
      {"type not a string", lesson_blocks(R"({"type":5^^}])"), "invalid type: integer `5`, expected variant identifier"},
      {"type null", lesson_blocks(R"({"type":null^^}])"), "invalid type: null, expected variant identifier"},
      {"empty array", lesson_blocks("[]^^]"), "missing field `type`"},
      {"array with an unknown tag", lesson_blocks(R"(["TEXT"^^]])"), "unknown variant `TEXT`, expected " + kTags},
      {"block as a string", lesson_blocks(R"("text"^^])"),
       R"(invalid type: string "text", expected internally tagged enum Block)"},
      {"block as null", lesson_blocks("null^^]"), "invalid type: null, expected internally tagged enum Block"},
      {"syntax error inside a block", lesson_blocks(R"({"type":"text","id":"b","version":[1,0],"content":"c",}^^])"),
       "trailing comma"},
      {"record error placed after the enclosing comma",
       lesson_blocks(R"({"type":"text","id":"b","version":[1,0]},  ^^)" + kText + "]"), "missing field `content`"},
      {"record error in the last block placed after the bracket",
       lesson_blocks(kText + R"(,{"type":"text","id":"b","version":[1,0]} ]^^)"), "missing field `content`"},
      {"record error in a rotation placed after its question block",
       lesson_concept(R"({"id":"c","name":"n","rule_explanation":)" + kRule +
                      R"(,"rotation_pool":[{"question_block":{"type":"text"} ^^,"id":"q"}]}}])"),
       "missing field `id`"},
  };
  for (const Rejected& row : rows) expect_rejected(row);

  // The tag may stand anywhere among the keys.
  auto first = Lesson::deserialize(lesson_blocks(kText + "]"));
  auto last = Lesson::deserialize(lesson_blocks(R"({"id":"b","version":[1,0],"content":"c","type":"text"}])"));
  ASSERT_TRUE(first) << first.error().text();
  ASSERT_TRUE(last) << last.error().text();
  // Both orders must give equal lessons, so the way the block was read leaves no trace in the
  // result.
  EXPECT_EQ(*first, *last);
  EXPECT_EQ(first->steps[0].blocks[0].kind(), BlockKind::Text);
}

// Block records: each input is the text of one block; rejections carry their position after the blocks array.
TEST(LessonJson, BlockRecordMessages) {
  struct Row {
    const char* name;
    std::string block;
    std::string message;
  };
  // Lengths leave out the tag: `["text","b",[1,0]]` has three elements and is reported as length
  // 2. Optional fields are passed over as in other records: the numeric array ending after
  // `expected` has four values, `tolerance` and `units` may be absent, and the missing `bind` is
  // index 6, hence length 6. A surplus is counted in full, so nine numeric values give length 9,
  // not trailing characters as in records outside a block.
  const Row rows[] = {
      {"text without content", R"({"type":"text","id":"b","version":[1,0]})", "missing field `content`"},
      {"text without id and content", R"({"type":"text","version":[1,0]})", "missing field `id`"},
      {"text with content twice", R"({"type":"text","id":"b","version":[1,0],"content":"x","content":"y"})",
       "duplicate field `content`"},
      {"text with a title", R"({"type":"text","title":"x","id":"b"})",
       "unknown field `title`, expected one of `id`, `version`, `content`"},
      {"text version too long", R"({"type":"text","id":"b","version":[1,0,0],"content":"c"})",
       "invalid length 3, expected 2 elements in sequence"},
      {"text version too short", R"({"type":"text","id":"b","version":[1],"content":"c"})",
       "invalid length 1, expected struct Version with 2 elements"},
      {"text array too short", R"(["text","b",[1,0]])", "invalid length 2, expected struct TextBlock with 3 elements"},
      {"text array too long", R"(["text","b",[1,0],"c","d"])", "invalid length 4, expected 3 elements in sequence"},
      {"math display array too short", R"(["math_display","b"])",
       "invalid length 1, expected struct MathDisplayBlock with 3 elements"},
      {"flashcard array too short", R"(["flashcard","b",[1,0],"front"])",
       "invalid length 3, expected struct FlashcardBlock with 4 elements"},
      {"choice with a label", R"({"type":"multiple_choice","id":"b","version":[1,0],"prompt":"p","choices":[{"id":"a","label":"A"}],"correct_id":"a"})",
       "unknown field `label`, expected `id` or `text`"},
      {"drag item with a label", R"({"type":"drag_order","id":"b","version":[1,0],"prompt":"p","items":[{"label":"A"}],"correct_order":[]})",
       "unknown field `label`, expected `id` or `text`"},
      {"choice as a string", R"({"type":"multiple_choice","id":"b","version":[1,0],"prompt":"p","choices":["a"],"correct_id":"a"})",
       R"(invalid type: string "a", expected struct Choice)"},
      {"drag item as a string", R"({"type":"drag_order","id":"b","version":[1,0],"prompt":"p","items":["a"],"correct_order":[]})",
       R"(invalid type: string "a", expected struct DragItem)"},
      {"choice with id twice", R"({"type":"multiple_choice","id":"b","version":[1,0],"prompt":"p","choices":[{"id":"a","id":"b"}],"correct_id":"a"})",
       "duplicate field `id`"},
      {"choice array too long", R"({"type":"multiple_choice","id":"b","version":[1,0],"prompt":"p","choices":[["a","A","x"]],"correct_id":"a"})",
       "invalid length 3, expected 2 elements in sequence"},
      {"explanation twice, first null", R"({"type":"multiple_choice","id":"b","version":[1,0],"prompt":"p","choices":[],"correct_id":"a","explanation":null,"explanation":"x"})",
       "duplicate field `explanation`"},
      {"multiple choice array of three", R"(["multiple_choice","b",[1,0],"p"])",
       "invalid length 3, expected struct MultipleChoiceBlock with 6 elements"},
      {"drag order array of four", R"(["drag_order","b",[1,0],"p",[]])",
       "invalid length 4, expected struct DragOrderBlock with 6 elements"},
      {"correct order element a number", R"(["drag_order","b",[1,0],"p",[],[1]])",
       "invalid type: integer `1`, expected a string"},
      {"pair without right", R"({"type":"match_pairs","id":"b","version":[1,0],"prompt":"p","pairs":[{"left":"a"}]})",
       "missing field `right`"},
      {"pair with neither key", R"({"type":"match_pairs","id":"b","version":[1,0],"prompt":"p","pairs":[{}]})",
       "missing field `left`"},
      {"pair of one text", R"({"type":"match_pairs","id":"b","version":[1,0],"prompt":"p","pairs":[["a"]]})",
       "invalid length 1, expected struct Pair with 2 elements"},
      {"pair of three texts", R"({"type":"match_pairs","id":"b","version":[1,0],"prompt":"p","pairs":[["a","b","c"]]})",
       "invalid length 3, expected 2 elements in sequence"},
      {"pair with another key", R"({"type":"match_pairs","id":"b","version":[1,0],"prompt":"p","pairs":[{"left":"a","up":"b"}]})",
       "unknown field `up`, expected `left` or `right`"},
      {"match pairs array of three", R"(["match_pairs","b",[1,0],"p"])",
       "invalid length 3, expected struct MatchPairsBlock with 5 elements"},
      {"match pairs array of six", R"(["match_pairs","b",[1,0],"p",[],null,"x"])",
       "invalid length 6, expected 5 elements in sequence"},
      {"fill in blank with a prompt", R"({"type":"fill_in_blank","id":"b","version":[1,0],"prompt":"p"})",
       "unknown field `prompt`, expected one of `id`, `version`, `template`, `answers`, `explanation`"},
      {"fill in blank answer a number", R"({"type":"fill_in_blank","id":"b","version":[1,0],"template":"t","answers":[1]})",
       "invalid type: integer `1`, expected a string"},
      {"fill in blank array of three", R"(["fill_in_blank","b",[1,0],"t"])",
       "invalid length 3, expected struct FillInBlankBlock with 5 elements"},
      {"numeric tolerance twice, first null", R"({"type":"numeric_input","id":"b","version":[1,0],"prompt":"p","expected":1,"tolerance":null,"tolerance":1,"bind":"x"})",
       "duplicate field `tolerance`"},
      {"numeric expected a string", R"({"type":"numeric_input","id":"b","version":[1,0],"prompt":"p","expected":"3","bind":"x"})",
       R"(invalid type: string "3", expected f64)"},
      {"numeric expected null", R"({"type":"numeric_input","id":"b","version":[1,0],"prompt":"p","expected":null,"bind":"x"})",
       "invalid type: null, expected f64"},
      {"numeric array ending after expected", R"(["numeric_input","b",[1,0],"p",3])",
       "invalid length 6, expected struct NumericInputBlock with 8 elements"},
      {"numeric array of nine", R"(["numeric_input","b",[1,0],"p",3,null,null,"x",null,1])",
       "invalid length 9, expected 8 elements in sequence"},
      {"numeric with an unknown key", R"({"type":"numeric_input","unit":"cm"})",
       "unknown field `unit`, expected one of `id`, `version`, `prompt`, `expected`, `tolerance`, `units`, `bind`, `explanation`"},
      {"math input expected a number", R"({"type":"math_input","id":"b","version":[1,0],"prompt":"p","expected":4,"grading":["numeric"],"bind":"x"})",
       "invalid type: integer `4`, expected a string"},
      {"grading as a string", R"({"type":"math_input","id":"b","version":[1,0],"prompt":"p","expected":"4","grading":"numeric","bind":"x"})",
       R"(invalid type: string "numeric", expected struct Grading)"},
      {"grading empty object", R"({"type":"math_input","grading":{}})", "missing field `method`"},
      {"grading empty array", R"({"type":"math_input","grading":[]})",
       "invalid length 0, expected struct Grading with 2 elements"},
      {"grading with another key", R"({"type":"math_input","grading":{"method":"numeric","tol":1}})",
       "unknown field `tol`, expected `method` or `tolerance`"},
      {"method with a capital", R"({"type":"math_input","grading":{"method":"Numeric"}})",
       "unknown variant `Numeric`, expected `symbolic` or `numeric`"},
      {"method member not unit", R"({"type":"math_input","grading":{"method":{"numeric":1}}})",
       "invalid type: integer `1`, expected unit"},
      {"method member unknown", R"({"type":"math_input","grading":{"method":{"exact":null}}})",
       "unknown variant `exact`, expected `symbolic` or `numeric`"},
      {"method empty object", R"({"type":"math_input","grading":{"method":{}}})",
       "invalid value: map, expected map with a single key"},
      {"method of two members", R"({"type":"math_input","grading":{"method":{"numeric":null,"symbolic":null}}})",
       "invalid value: map, expected map with a single key"},
      {"method null", R"({"type":"math_input","grading":{"method":null}})", "invalid type: null, expected string or map"},
      {"method a number", R"({"type":"math_input","grading":{"method":0}})",
       "invalid type: integer `0`, expected string or map"},
      {"method an array", R"({"type":"math_input","grading":{"method":["numeric"]}})",
       "invalid type: sequence, expected string or map"},
      {"math input array ending after expected", R"(["math_input","b",[1,0],"p","4"])",
       "invalid length 4, expected struct MathInputBlock with 7 elements"},
      {"target range of one", R"({"type":"slider_explore","target_range":[1]})",
       "invalid length 1, expected an array of length 2"},
      {"target range empty", R"({"type":"slider_explore","target_range":[]})",
       "invalid length 0, expected an array of length 2"},
      {"target range of three", R"({"type":"slider_explore","target_range":[1,2,3]})",
       "invalid length 3, expected 2 elements in sequence"},
      {"target range with a string", R"({"type":"slider_explore","target_range":["1",2]})",
       R"(invalid type: string "1", expected f64)"},
      {"target range an object", R"({"type":"slider_explore","target_range":{}})",
       "invalid type: map, expected an array of length 2"},
      {"slider without step", R"({"type":"slider_explore","id":"b","version":[1,0],"prompt":"p","min":0,"max":1,"target_range":[0,1]})",
       "missing field `step`"},
      {"slider array of six", R"(["slider_explore","b",[1,0],"p",0,1,1])",
       "invalid length 6, expected struct SliderExploreBlock with 7 elements"},
      {"rung level above u32", R"({"type":"reveal_ladder","rungs":[{"level":4294967296,"text":"t"}]})",
       "invalid value: integer `4294967296`, expected u32"},
      {"rung level negative", R"({"type":"reveal_ladder","rungs":[{"level":-1,"text":"t"}]})",
       "invalid value: integer `-1`, expected u32"},
      {"rung level whole double", R"({"type":"reveal_ladder","rungs":[{"level":1.0,"text":"t"}]})",
       "invalid type: floating point `1.0`, expected u32"},
      {"rung with another key", R"({"type":"reveal_ladder","rungs":[{"level":1,"hint":"t"}]})",
       "unknown field `hint`, expected `level` or `text`"},
      {"rung as a string", R"({"type":"reveal_ladder","rungs":["t"]})", R"(invalid type: string "t", expected struct Rung)"},
      {"rungs not an array", R"({"type":"reveal_ladder","rungs":{}})", "invalid type: map, expected a sequence"},
      {"reveal ladder array of three", R"(["reveal_ladder","b",[1,0],"p"])",
       "invalid length 3, expected struct RevealLadderBlock with 4 elements"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // One block is the whole array, so its errors are placed behind the closing bracket, where the
    // marker is set for each row.
    std::string marked = lesson_blocks(row.block + "]^^");
    auto lesson = Lesson::deserialize(strip(marked));
    ASSERT_FALSE(lesson);
    EXPECT_EQ(lesson.error().text(), row.message + at_marker(marked));
    // The same block read from a generic value gives the same message without a position (repeated keys have
    // collapsed there).
    if (row.message.starts_with("duplicate field")) continue;
    auto value = json::parse(strip(marked));
    ASSERT_TRUE(value) << value.error().text();
    auto from_value = Lesson::from_value(*value);
    ASSERT_FALSE(from_value);
    // A generic value has kept no offsets, so the text is the message alone.
    EXPECT_EQ(from_value.error().text(), row.message);
  }
}

// Reads one block as text and through a generic value, writes it and reads the result once more.
// The written form is fixed: `type` first, then the fields in record order, with absent optionals
// left out.
TEST(LessonJson, BlocksReadAndWrite) {
  struct Row {
    const char* name;
    std::string block;
    std::string written;
  };
  // Reading checks shapes, not sense: a `correct_id` of `zz` that names no choice, a correct order
  // with an unlisted `q`, a slider whose min 5 exceeds its max 1 and a reversed target range are
  // kept as given. An integer in a double field is written with a fraction, so 3 becomes `3.0`. An
  // empty text is a value and stays, while `null` is dropped. Inside a block `{"numeric":{}}` is
  // accepted for the method, though `advance_on` refuses an empty object as the member's value.
  const Row rows[] = {
      {"text from the array form", R"(["text","b",[1,0],"c"])",
       R"({"type":"text","id":"b","version":{"major":1,"minor":0},"content":"c"})"},
      {"flashcard with empty faces", R"({"back":"","front":"","version":{"minor":2,"major":1},"id":"f","type":"flashcard"})",
       R"({"type":"flashcard","id":"f","version":{"major":1,"minor":2},"front":"","back":""})"},
      {"math display", R"({"type":"math_display","id":"m","version":[1,0],"latex":"\\frac{1}{2}"})",
       R"({"type":"math_display","id":"m","version":{"major":1,"minor":0},"latex":"\\frac{1}{2}"})"},
      {"multiple choice with null explanation and an unknown correct id",
       R"({"explanation":null,"correct_id":"zz","choices":[["a","A"],{"text":"B","id":"b"}],"prompt":"p","version":[1,0],"id":"mc","type":"multiple_choice"})",
       R"({"type":"multiple_choice","id":"mc","version":{"major":1,"minor":0},"prompt":"p","choices":[{"id":"a","text":"A"},{"id":"b","text":"B"}],"correct_id":"zz"})"},
      {"multiple choice keeps an empty explanation",
       R"(["multiple_choice","mc",[1,0],"p",[],"a",""])",
       R"({"type":"multiple_choice","id":"mc","version":{"major":1,"minor":0},"prompt":"p","choices":[],"correct_id":"a","explanation":""})"},
      {"drag order with a short correct order", R"(["drag_order","d",[1,0],"p",[["x","X"],["y","Y"]],["q"]])",
       R"({"type":"drag_order","id":"d","version":{"major":1,"minor":0},"prompt":"p","items":[{"id":"x","text":"X"},{"id":"y","text":"Y"}],"correct_order":["q"]})"},
      {"match pairs of four elements", R"(["match_pairs","m",[1,0],"p",[["a","b"],{"right":"d","left":"c"}]])",
       R"({"type":"match_pairs","id":"m","version":{"major":1,"minor":0},"prompt":"p","pairs":[{"left":"a","right":"b"},{"left":"c","right":"d"}]})"},
      {"fill in blank", R"({"type":"fill_in_blank","id":"f","version":[1,0],"template":"1+__=2","answers":["1"],"explanation":"e"})",
       R"({"type":"fill_in_blank","id":"f","version":{"major":1,"minor":0},"template":"1+__=2","answers":["1"],"explanation":"e"})"},
      {"numeric with nulls and an integer expected",
       R"({"type":"numeric_input","id":"n","version":[1,0],"prompt":"p","expected":3,"tolerance":null,"units":null,"bind":"x","explanation":null})",
       R"({"type":"numeric_input","id":"n","version":{"major":1,"minor":0},"prompt":"p","expected":3.0,"bind":"x"})"},
      {"numeric array ending after bind with empty units", R"(["numeric_input","n",[1,0],"p",-0.5,0.25,"","x"])",
       R"({"type":"numeric_input","id":"n","version":{"major":1,"minor":0},"prompt":"p","expected":-0.5,"tolerance":0.25,"units":"","bind":"x"})"},
      {"math input with method object forms", R"({"type":"math_input","id":"m","version":[1,0],"prompt":"p","expected":"4","grading":{"method":{"numeric":{}},"tolerance":0.5},"bind":"x"})",
       R"({"type":"math_input","id":"m","version":{"major":1,"minor":0},"prompt":"p","expected":"4","grading":{"method":"numeric","tolerance":0.5},"bind":"x"})"},
      {"math input with grading array of one", R"(["math_input","m",[1,0],"p","x+1",["symbolic"],"b"])",
       R"({"type":"math_input","id":"m","version":{"major":1,"minor":0},"prompt":"p","expected":"x+1","grading":{"method":"symbolic"},"bind":"b"})"},
      {"math input with method null member", R"(["math_input","m",[1,0],"p","4",[{"numeric":null},null],"b","e"])",
       R"({"type":"math_input","id":"m","version":{"major":1,"minor":0},"prompt":"p","expected":"4","grading":{"method":"numeric"},"bind":"b","explanation":"e"})"},
      {"slider with a reversed range", R"({"type":"slider_explore","id":"s","version":[1,0],"prompt":"p","min":5,"max":1,"step":0.5,"target_range":[2,1]})",
       R"({"type":"slider_explore","id":"s","version":{"major":1,"minor":0},"prompt":"p","min":5.0,"max":1.0,"step":0.5,"target_range":[2.0,1.0]})"},
      {"reveal ladder keeps rung order", R"({"type":"reveal_ladder","id":"r","version":[1,0],"prompt":"p","rungs":[{"text":"c","level":3},[1,"a"],{"level":4294967295,"text":"b"}]})",
       R"({"type":"reveal_ladder","id":"r","version":{"major":1,"minor":0},"prompt":"p","rungs":[{"level":3,"text":"c"},{"level":1,"text":"a"},{"level":4294967295,"text":"b"}]})"},
      {"reveal ladder without rungs", R"(["reveal_ladder","r",[1,0],"p",[]])",
       R"({"type":"reveal_ladder","id":"r","version":{"major":1,"minor":0},"prompt":"p","rungs":[]})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both ways in have to give the same block, in whatever order the tag and the fields stood.
    for (bool from_value : {false, true}) {
      std::string text = lesson_blocks(row.block + "]");
      std::expected<Lesson, json::Error> lesson;
      if (from_value) lesson = Lesson::from_value(*json::parse(text));
      else lesson = Lesson::deserialize(text);
      ASSERT_TRUE(lesson) << lesson.error().text();
      const Block& block = lesson->steps.at(0).blocks.at(0);
      EXPECT_EQ(json::to_text(block), row.written);
      // What was written reads back as an equal block.
      auto again = Lesson::deserialize(lesson_blocks(row.written + "]"));
      ASSERT_TRUE(again) << again.error().text();
      EXPECT_EQ(again->steps[0].blocks[0], block);
    }
  }
}

// Two separate types with the same two fields; equal values must give the same text.
TEST(LessonJson, ChoiceAndDragItemWriteAlike) {
  EXPECT_EQ(json::to_text(Choice{"a", "A"}), json::to_text(DragItem{"a", "A"}));
}

// Reading from a generic value differs from reading text where the value has lost what the text had.
TEST(LessonJson, GenericValueDifferences) {
  struct Row {
    const char* name;
    std::string input;
    std::string from_text;   // with its position suffix
    std::string from_value;  // no position
  };
  // Parsing to a generic value sorts object keys and keeps only the last of a repeated one, and
  // the errors follow from that. `id` given twice is a duplicate in the text; in the value it is
  // one `id`, so `schema_version` is the first thing missing. With `zz` before `bb` the text
  // reader stops at `zz`, while the value reader names `bb`. An enumeration of the wrong kind gets
  // a type message from the value, where the text reader says `expected value`.
  const Row rows[] = {
      {"repeated key collapses", R"({"id":"l","id":"m"})", "duplicate field `id` at line 1 column 14",
       "missing field `schema_version`"},
      {"smallest unknown key is named", R"({"zz":1,"bb":2,"id":"l"})",
       "unknown field `zz`, expected " + kLessonFields + " at line 1 column 5",
       "unknown field `bb`, expected " + kLessonFields},
      {"array longer than the record", R"(["l",[1,0],"T","d",null,"o",5,[],{},null,1])",
       "trailing characters at line 1 column 42", "invalid length 11, expected fewer elements in array"},
      {"version array too long", R"({"id":"l","schema_version":[1,0,0]})", "trailing characters at line 1 column 33",
       "invalid length 3, expected fewer elements in array"},
      {"enumeration as a number", lesson_steps(R"({"id":"s","blocks":[],"advance_on":1}])"),
       "expected value at line 1 column 157", "invalid type: integer `1`, expected string or map"},
      {"enumeration as null signal type", seconds(R"(6,"steps":[],"signals":{"x":{"type":null,"init":1}}})"),
       "expected value at line 1 column 134", "invalid type: null, expected string or map"},
      {"enumeration as an empty object", lesson_steps(R"({"id":"s","blocks":[],"advance_on":{}}])"),
       "expected value at line 1 column 158", "invalid value: map, expected map with a single key"},
      {"enumeration of two members", lesson_steps(R"({"id":"s","blocks":[],"advance_on":{"auto":null,"submit":null}}])"),
       "expected value at line 1 column 168", "invalid value: map, expected map with a single key"},
      {"unknown block key is the smallest", lesson_blocks(R"({"type":"text","zz":1,"aa":2}])"),
       "unknown field `zz`, expected one of `id`, `version`, `content` at line 1 column 171",
       "unknown field `aa`, expected one of `id`, `version`, `content`"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto text = Lesson::deserialize(row.input);
    ASSERT_FALSE(text);
    // The columns are written out here instead of marked. 14 is the end of the second `id` key: 1
    // byte for the brace, 9 for the first member with its comma and 4 for the key with its quotes.
    EXPECT_EQ(text.error().text(), row.from_text);
    auto value = json::parse(row.input);
    ASSERT_TRUE(value) << value.error().text();
    auto lesson = Lesson::from_value(*value);
    ASSERT_FALSE(lesson);
    EXPECT_EQ(lesson.error().text(), row.from_value);
    EXPECT_FALSE(lesson.error().position);
  }

  // A lesson with its keys shuffled and array forms reads the same from text and from its value.
  auto text = Lesson::deserialize(lesson_blocks(kText + "]"));
  // The same text taken through the generic value must give an equal lesson; what a value loses
  // matters only for invalid input.
  auto value = Lesson::from_value(*json::parse(lesson_blocks(kText + "]")));
  ASSERT_TRUE(text && value);
  EXPECT_EQ(*text, *value);
}

// A lesson with one block of each of the eleven tags, a concept with a rotation, signals and
// metadata. Optional fields are set in some places and absent in others, so a round trip meets
// both cases. A new block type or field belongs here too, or the round trip below would not cover
// it.
Lesson sample_lesson() {
  Lesson l;
  l.id = "lesson-1";
  l.schema_version = {3, 1};
  l.title = "Phân số \"một\"";
  l.domain = "math";
  l.language = "vi";
  l.objective_id = "obj";
  l.estimated_seconds = 90;
  Step s;
  s.id = "s1";
  s.title = "Bước 1";
  s.advance_on = AdvanceOn::Manual;
  // The aggregates are filled by position, in the order the fields are declared, so reordering a
  // struct's fields changes what these lines mean. Some values sit at edges: an empty explanation
  // that must not turn into an absent one, 1e16 and 0.00001 at the ends of the plain decimal
  // layout, and rungs in falling order that must not be sorted.
  s.blocks = {
      TextBlock{"t", {1, 0}, "line\nbreak\t/é"},
      MultipleChoiceBlock{"mc", {1, 0}, "?", {{"a", "A"}, {"b", "B"}}, "a", "because"},
      NumericInputBlock{"n", {1, 0}, "p", 2.5, 0.1, "cm", "answers.n", std::nullopt},
      MathDisplayBlock{"md", {1, 0}, "x^2"},
      MathInputBlock{"mi", {1, 0}, "p", "x+1", {GradingMethod::Numeric, 1e-7}, "b", ""},
      FlashcardBlock{"f", {1, 0}, "front", "back"},
      FillInBlankBlock{"fb", {1, 0}, "__", {"a", "b"}, std::nullopt},
      DragOrderBlock{"d", {1, 0}, "p", {{"x", "X"}}, {"x"}, "e"},
      SliderExploreBlock{"sl", {1, 0}, "p", -1e16, 1e16, 0.00001, {0.1, 0.2}},
      RevealLadderBlock{"r", {1, 0}, "p", {{2, "b"}, {1, "a"}}},
      MatchPairsBlock{"mp", {1, 0}, "p", {{"l", "r"}}, std::nullopt},
  };
  Concept c;
  c.id = "c";
  c.name = "n";
  c.rule_explanation = {"r", "c", "rs", {"e1", "e2"}, Block{TextBlock{"bf", {1, 0}, "x"}}};
  c.rotation_pool = {Rotation{"q", "c", Block{FlashcardBlock{"f", {1, 0}, "a", "b"}}, DifficultyVariant::Advanced, "sf"}};
  c.mastery_threshold = 3;
  s.concept_ = c;
  // Copies the step built above, so a change to `s` after this line would have no effect. The
  // second step has its optional fields absent and an empty block list.
  l.steps = {s, Step{"s2", std::nullopt, {}, std::nullopt, std::nullopt}};
  // `b` is set before `a`, so the written order shows the sorting and not the order of insertion.
  l.signals["b"] = Signal{SignalType::Object, *json::parse(R"({"k":[1,-2,0.5]})")};
  l.signals["a"] = Signal{SignalType::String, json::Value()};
  l.metadata = *json::parse(R"({"source":{"page":12},"tags":[]})");
  return l;
}

// Writes one lesson in both layouts and reads each back along both paths. What is read must equal
// the start, and writing it again in the same layout must give the same text.
TEST(LessonJson, RoundTripsInBothForms) {
  const Lesson lesson = sample_lesson();
  const std::string compact = lesson.serialize().value();
  const std::string pretty = lesson.serialize(json::Style::Pretty).value();
  // The two forms differ only in whitespace outside strings.
  EXPECT_EQ(json::write(*json::parse(pretty)), json::write(*json::parse(compact)));
  EXPECT_EQ(pretty.find('\r'), std::string::npos);
  EXPECT_NE(pretty.back(), '\n');
  for (const std::string& text : {compact, pretty}) {
    auto back = Lesson::deserialize(text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, lesson);
    // The loop holds copies of the two texts, so the layout is told by comparing contents; the two
    // differ, since the pretty one has line breaks.
    EXPECT_EQ(back->serialize(text == pretty ? json::Style::Pretty : json::Style::Compact), text);
    auto from_value = Lesson::from_value(*json::parse(text));
    ASSERT_TRUE(from_value) << from_value.error().text();
    EXPECT_EQ(*from_value, lesson);
  }
  // Every written block begins with its tag; the free signals come out in key order.
  EXPECT_NE(compact.find(R"("blocks":[{"type":"text","id":"t")"), std::string::npos);
  EXPECT_NE(compact.find(R"("signals":{"a":{"type":"string","init":null},"b")"), std::string::npos);
}

// A mostly empty lesson in the pretty layout. Required fields are written even when empty, such as
// `domain` as an empty string and `schema_version` as 0 and 0, while the absent language, step
// title, `advance_on`, concept and metadata leave no line.
TEST(LessonJson, PrettyLayout) {
  Lesson l;
  l.id = "l";
  l.title = "T";
  l.steps = {Step{"s", std::nullopt, {Block{TextBlock{"t", {1, 0}, "c"}}}, std::nullopt, std::nullopt}};
  EXPECT_EQ(l.serialize(json::Style::Pretty),
            "{\n"
            "  \"id\": \"l\",\n"
            "  \"schema_version\": {\n"
            "    \"major\": 0,\n"
            "    \"minor\": 0\n"
            "  },\n"
            "  \"title\": \"T\",\n"
            "  \"domain\": \"\",\n"
            "  \"objective_id\": \"\",\n"
            "  \"estimated_seconds\": 0,\n"
            "  \"steps\": [\n"
            "    {\n"
            "      \"id\": \"s\",\n"
            "      \"blocks\": [\n"
            "        {\n"
            "          \"type\": \"text\",\n"
            "          \"id\": \"t\",\n"
            "          \"version\": {\n"
            "            \"major\": 1,\n"
            "            \"minor\": 0\n"
            "          },\n"
            "          \"content\": \"c\"\n"
            "        }\n"
            "      ]\n"
            "    }\n"
            "  ],\n"
            "  \"signals\": {}\n"
            "}");
}

// JSON cannot spell infinity or NaN, and the writer turns them into `null`. For a required number
// that text could not be read back, since `null` is refused where an f64 is expected, so serialize
// returns an error with the path of the field. An optional number may become `null`, because that
// reads as absent.
TEST(LessonJson, ARequiredNumberThatIsNotFiniteIsRefused) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // Puts the blocks into the second of two steps, so that the path in the message has to show
  // index 1 and a wrong or constant index would not pass.
  auto with_blocks = [](std::vector<Block> blocks) {
    Lesson l;
    l.steps = {Step{"s0", std::nullopt, {}, std::nullopt, std::nullopt},
               Step{"s1", std::nullopt, std::move(blocks), std::nullopt, std::nullopt}};
    return l;
  };
  // Adds a concept whose second rotation holds the question under test; the first has a plain text
  // block. The optional block form of the rule is another place where a block stands outside the
  // blocks array, so its path is tested too.
  auto with_concept = [&](Block question, std::optional<Block> block_form) {
    Lesson l = with_blocks({TextBlock{"t", {1, 0}, "x"}});
    Concept c;
    c.rule_explanation.block_form = std::move(block_form);
    c.rotation_pool = {Rotation{"r0", "c", Block{TextBlock{}}, DifficultyVariant::Beginner, ""},
                       Rotation{"r1", "c", std::move(question), DifficultyVariant::Beginner, ""}};
    l.steps[1].concept_ = c;
    return l;
  };
  const NumericInputBlock numeric{"n", {1, 0}, "p", kInf, std::nullopt, std::nullopt, "x", std::nullopt};
  // A slider with finite numbers throughout; each slider row spoils one of them in a copy.
  const SliderExploreBlock slider{"sl", {1, 0}, "p", 0, 10, 1, {2, 4}};
  auto slider_with = [&](auto change) {
    SliderExploreBlock b = slider;
    change(b);
    return Block{b};
  };
  struct Row {
    const char* name;
    Lesson lesson;
    // The path from the lesson to the number: field names joined by dots, array positions counted
    // from 0 in brackets. It uses the JSON names, so the member `concept_` appears as `concept`,
    // and the block's tag is not part of it.
    const char* field;
  };
  // The first row puts an empty text block before the numeric one, so its index is 1. For the
  // target range the path goes on to the element, since only `target_range[1]` is infinite.
  const Row rows[] = {
      {"numeric expected", with_blocks({TextBlock{}, numeric}), "steps[1].blocks[1].expected"},
      {"slider min", with_blocks({slider_with([&](auto& b) { b.min = kNaN; })}), "steps[1].blocks[0].min"},
      {"slider max", with_blocks({slider_with([&](auto& b) { b.max = -kInf; })}), "steps[1].blocks[0].max"},
      {"slider step", with_blocks({slider_with([&](auto& b) { b.step = kNaN; })}), "steps[1].blocks[0].step"},
      {"target range end", with_blocks({slider_with([&](auto& b) { b.target_range[1] = kInf; })}),
       "steps[1].blocks[0].target_range[1]"},
      {"rotation question", with_concept(numeric, std::nullopt), "steps[1].concept.rotation_pool[1].question_block.expected"},
      {"rule block form", with_concept(TextBlock{}, slider_with([&](auto& b) { b.min = kNaN; })),
       "steps[1].concept.rule_explanation.block_form.min"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (auto style : {json::Style::Compact, json::Style::Pretty}) {
      auto written = row.lesson.serialize(style);
      ASSERT_FALSE(written) << *written;
      EXPECT_EQ(written.error().text(), "cannot write a non-finite number in field `" + std::string(row.field) + "`");
    }
  }

  // An optional number is written as null and reads back as absent; null in free JSON reads back as null.
  NumericInputBlock optional_nan = numeric;
  // The required number has to be made finite first, or the lesson would be refused for it and the
  // NaN tolerance never tested.
  optional_nan.expected = 3;
  optional_nan.tolerance = kNaN;
  MathInputBlock grading{"m", {1, 0}, "p", "1", {GradingMethod::Numeric, kInf}, "x", std::nullopt};
  Lesson l = with_blocks({optional_nan, grading});
  l.metadata = json::Value(kNaN);
  auto written = l.serialize();
  ASSERT_TRUE(written) << written.error().text();
  auto back = Lesson::deserialize(*written);
  ASSERT_TRUE(back) << back.error().text();
  // std::get throws if the block came back as another type, so these lines also check the tags.
  EXPECT_FALSE(std::get<NumericInputBlock>(back->steps[1].blocks[0]).tolerance);
  EXPECT_FALSE(std::get<MathInputBlock>(back->steps[1].blocks[1]).grading.tolerance);
  // `metadata` is itself an optional field of the lesson, so its `null` reads as absent, not as a
  // value holding null.
  EXPECT_FALSE(back->metadata);
}

}  // namespace
}  // namespace engine
