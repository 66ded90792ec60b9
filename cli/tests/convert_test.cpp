// `learn convert`: the outline grammar, its block and choice numbering, and its two failures.
#include <gtest/gtest.h>

#include "engine/lesson.hpp"
#include "run_learn.hpp"

namespace learn::testing {
namespace {

// JSON text of one block or step, written compactly; the expected output is their lesson in pretty form.
std::string quote(const std::string& s) { return engine::json::write(engine::json::Value(s)); }
// Has no comma on either side; the builders below add them.
const std::string kV = R"("version":{"major":1,"minor":0})";

// Ids and contents go through `quote`, so line feeds and non-ASCII text in a case become valid
// JSON strings.
std::string text(const std::string& id, const std::string& content) {
  return R"({"type":"text","id":)" + quote(id) + "," + kV + R"(,"content":)" + quote(content) + "}";
}
std::string math(const std::string& id, const std::string& latex) {
  return R"({"type":"math_display","id":)" + quote(id) + "," + kV + R"(,"latex":)" + quote(latex) + "}";
}
// `choices` holds pairs of id and text in output order. `correct` is an id such as "c2", not a
// position, and is not checked against the list.
std::string question(const std::string& id, const std::string& prompt,
                     const std::vector<std::pair<std::string, std::string>>& choices, const std::string& correct) {
  std::string list;
  // The comma goes in front of each item but the first, so an empty list gives `[]` and no
  // trailing comma appears.
  for (const auto& [cid, ctext] : choices)
    list += (list.empty() ? "" : ",") + std::string(R"({"id":)") + quote(cid) + R"(,"text":)" + quote(ctext) + "}";
  return R"({"type":"multiple_choice","id":)" + quote(id) + "," + kV + R"(,"prompt":)" + quote(prompt) +
         R"(,"choices":[)" + list + R"(],"correct_id":)" + quote(correct) + "}";
}
// Without a title the key is left out altogether, which differs from an empty title. An empty
// `blocks` gives a step with `[]`.
std::string step(const std::string& id, const std::vector<std::string>& blocks,
                 const std::optional<std::string>& title = std::nullopt) {
  std::string list;
  for (const auto& b : blocks) list += (list.empty() ? "" : ",") + b;
  return R"({"id":)" + quote(id) + (title ? R"(,"title":)" + quote(*title) : "") + R"(,"blocks":[)" + list + "]}";
}
// Builds the complete expected stdout of a successful run. The defaults stand for an outline
// without `domain:` and `language:` lines: the domain is "general" and the language key is absent.
// The lesson id, objective id and 600 seconds are the same for every outline.
std::string lesson(const std::string& title, const std::vector<std::string>& steps, const std::string& domain = "general",
                   const std::optional<std::string>& language = std::nullopt) {
  std::string list;
  for (const auto& s : steps) list += (list.empty() ? "" : ",") + s;
  std::string compact = R"({"id":"lesson-1","schema_version":{"major":1,"minor":0},"title":)" + quote(title) +
                        R"(,"domain":)" + quote(domain) + (language ? R"(,"language":)" + quote(*language) : "") +
                        R"(,"objective_id":"obj-lesson-1","estimated_seconds":600,"steps":[)" + list +
                        R"(],"signals":{}})";
  // Parsing and writing again gives the expectation the engine's own pretty layout, so cases need
  // not spell out whitespace. Parsing alone does not reject a step without blocks, which one case
  // relies on.
  auto parsed = engine::Lesson::deserialize(compact);
  // `ADD_FAILURE` is used because the fatal gtest macros cannot return from a function with a
  // result. The empty string returned next then fails the comparison as well. The table is built
  // before the loop, so this report carries no case name.
  if (!parsed) ADD_FAILURE() << "bad expectation: " << parsed.error().text();
  return parsed ? parsed->serialize(engine::json::Style::Pretty).value() + "\n" : "";
}

// `out` is the whole of stdout; exit code 0 and an empty stderr are demanded of every case in the
// loop.
struct Case {
  std::string name;
  std::string outline;
  std::string out;
};

// A line that misses its exact form is not an error but falls back to paragraph text, as with "-
// [X] b", "#x" or a bare "?". Inside a step, consecutive text lines join with a line feed until a
// blank line or another construct ends the paragraph. A `domain:` line is taken out without ending
// it, so "first" and "second" remain one block.
TEST(Convert, Outlines) {
  // Block numbers are given when a block is finished, not when it starts. With "? Q", "some words"
  // and two choices, the paragraph ends first and gets blk-1, while the question stays open and
  // gets blk-2. A question that never received a choice is dropped without using a number, so Q1
  // after "? Gone" is blk-1. Choice numbers are never reset: Q1 has c1 and c2, Q2 starts at c3.
  const std::vector<Case> cases = {
      {"smallest outline", "# Title\n## Step: s1\nHello\n", lesson("Title", {step("s1", {text("blk-1", "Hello")})})},
      {"paragraphs, joined lines keep their indentation",
       "# T\n## Step: s1\nline one\n  line two   \n\nsecond\n",
       lesson("T", {step("s1", {text("blk-1", "line one\n  line two"), text("blk-2", "second")})})},
      {"marked choice is the correct one", "# T\n## Step: s\n? Q\n- [ ] a\n- [x] b\n- [ ] c\n",
       lesson("T", {step("s", {question("blk-1", "Q", {{"c1", "a"}, {"c2", "b"}, {"c3", "c"}}, "c2")})})},
      {"no marked choice: the first", "# T\n## Step: s\n? Q\n- [ ] a\n- [ ] b\n",
       lesson("T", {step("s", {question("blk-1", "Q", {{"c1", "a"}, {"c2", "b"}}, "c1")})})},
      {"capital X does not mark", "# T\n## Step: s\n? Q\n- [ ] a\n- [X] b\n",
       lesson("T", {step("s", {text("blk-1", "- [X] b"), question("blk-2", "Q", {{"c1", "a"}}, "c1")})})},
      {"a question without choices uses no number, choice ids run on", "# T\n## Step: s\n? Gone\n? Q1\n- [x] a\n- [ ] b\n? Q2\n- [ ] c\n- [x] d\n",
       lesson("T", {step("s", {question("blk-1", "Q1", {{"c1", "a"}, {"c2", "b"}}, "c1"),
                               question("blk-2", "Q2", {{"c3", "c"}, {"c4", "d"}}, "c4")})})},
      {"block ids run across steps", "# T\n## Step: a\none\n\ntwo\n= x^2\n## Step: b\nthree\n",
       lesson("T", {step("a", {text("blk-1", "one"), text("blk-2", "two"), math("blk-3", "x^2")}),
                    step("b", {text("blk-4", "three")})})},
      {"a hint closes the question and follows it", "# T\n## Step: s\n? Q\n- [x] a\n- [ ] b\n[hint] think\n",
       lesson("T", {step("s", {question("blk-1", "Q", {{"c1", "a"}, {"c2", "b"}}, "c1"), text("blk-2", "Hint: think")})})},
      {"paragraph after the question line comes first", "# T\n## Step: s\n? Q\nsome words\n- [ ] a\n- [x] b\n\n",
       lesson("T", {step("s", {text("blk-1", "some words"), question("blk-2", "Q", {{"c1", "a"}, {"c2", "b"}}, "c2")})})},
      {"heading before any step is ignored, domain inside a paragraph keeps it open",
       "### Early\nstray text\n# T\n## Step: s\nfirst\ndomain: physics\nsecond\n",
       lesson("T", {step("s", {text("blk-1", "first\nsecond")})}, "physics")},
      {"step title, language, later title wins", "# Old\nlanguage: vi\n## Step: s\n### One\n### Two\ntext\n# New\n",
       lesson("New", {step("s", {text("blk-1", "text")}, "Two")}, "general", "vi")},
      {"feedback and tilde lines end things and vanish", "# T\n## Step: s\nbefore\n[feedback: good]\n~ aside\nafter\n",
       lesson("T", {step("s", {text("blk-1", "before"), text("blk-2", "after")})})},
      {"bare prefixes are paragraph text", "# T\n## Step: s\n= \n?\n[hint] \n## Step:\n### \n",
       lesson("T", {step("s", {text("blk-1", "=\n?\n[hint]\n## Step:\n###")})})},
      {"a choice without a question is text", "# T\n## Step: s\n- [x] lonely\n",
       lesson("T", {step("s", {text("blk-1", "- [x] lonely")})})},
      {"an empty step still counts", "# T\n## Step: empty\n## Step: full\nx\n",
       lesson("T", {step("empty", {}), step("full", {text("blk-1", "x")})})},
      {"CR LF line ends", "# T\r\n## Step: s1\r\nHello\r\n\r\n? Q\r\n- [x] a\r\n- [ ] b\r\n",
       lesson("T", {step("s1", {text("blk-1", "Hello"), question("blk-2", "Q", {{"c1", "a"}, {"c2", "b"}}, "c1")})})},
      {"unicode blanks are trimmed", "#  \u00a0Tiêu đề\u3000\n## Step: s\n\u00a0\nx\n",
       lesson("Tiêu đề", {step("s", {text("blk-1", "x")})})},
      {"title line needs a blank and no third hash", "# T\n## Step: s\n#x\n# #y\n",
       lesson("T", {step("s", {text("blk-1", "#x\n# #y")})})},
      {"a byte order mark in front of the first line is no part of it",
       "\xEF\xBB\xBF# T\r\n## Step: s\r\nx\r\n", lesson("T", {step("s", {text("blk-1", "x")})})},
      {"a byte order mark further on stays text", "# T\n## Step: s\n\xEF\xBB\xBF# U\n",
       lesson("T", {step("s", {text("blk-1", "\xEF\xBB\xBF# U")})})},
  };
  // Each case runs the command on a file of its own content, so numbering starts at blk-1 and c1
  // again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = run_on_file("outline.md", c.outline, {"convert", "outline.md"});
    EXPECT_EQ(r.code, 0);
    // Compared as exact text, so a change in key order, indentation or the final line feed fails
    // too.
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");
  }
}

TEST(Convert, Failures) {
  // Has no field for stdout, because a failed conversion must leave it empty.
  struct Fail {
    std::string name;
    std::string outline;
    std::string err;
  };
  // The title is checked before the steps, so an outline lacking both, such as the empty one, gets
  // this message.
  const std::string no_title = "convert error: no title found (expected `# Title`)\n";
  // A step line without an id counts as text and opens no step, so "# T" followed by "## Step:"
  // ends here.
  const std::string no_steps = "convert error: no steps found (expected `## Step: <id>`)\n";
  // The outline holding only a byte order mark must behave like the empty one, since the mark is
  // dropped at the start of the file.
  for (const Fail& c : std::vector<Fail>{
           {"steps without title", "## Step: s\ntext\n", no_title},
           {"neither: the title is named", "", no_title},
           {"title without steps", "# T\nsome text\n", no_steps},
           {"a bare step line starts no step", "# T\n## Step:\ntext\n", no_steps},
           {"only a byte order mark", "\xEF\xBB\xBF", no_title},
       }) {
    SCOPED_TRACE(c.name);
    Outcome r = run_on_file("o.md", c.outline, {"convert", "o.md"});
    EXPECT_EQ(r.code, 1);
    // No part of a lesson may be printed before the failure is found, as stdout may be redirected
    // into a file.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(Convert, FixtureRoundTrip) {
  // The converted fixture is a valid, canonical lesson: validate and adapt --check both accept it.
  Outcome r = run_learn({"convert", "fixtures/outline.md"});
  // Fatal, so a failed conversion is reported as such and not as a long text difference.
  ASSERT_EQ(r.code, 0);
  // The next two commands read the stored JSON, not `r.out`. They say something about the
  // converter's result only because this comparison shows both to be identical.
  EXPECT_EQ(r.out, read_file("fixtures/outline.json"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(run_learn({"validate", "fixtures/outline.json"}).out, "OK\n");
  // Only the exit code matters here: 0 means that `adapt` would change nothing in the converted
  // lesson.
  EXPECT_EQ(run_learn({"adapt", "--check", "fixtures/outline.json"}).code, 0);
}

}  // namespace
}  // namespace learn::testing
