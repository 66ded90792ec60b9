// The six built-in lessons: their fixed shape (ids, titles, steps, blocks, choices, rotations), their lookup by
// slug, and that the `learn` program validates and lints each one without a finding.

#include <gtest/gtest.h>
#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/templates/templates.hpp"
#include "engine/lesson.hpp"
#include "testing/env.hpp"

// POSIX leaves this declaration to the program. run_learn passes it on so that the child runs with
// the test's own environment.
extern char** environ;

namespace {

// One row of expectations. step_titles and rotation_kinds run in parallel, indexed by step, so
// both need an entry for every step of the lesson.
struct Expected {
  const char* slug;
  const char* title;
  const char* domain;
  const char* difficulty;
  const char* lesson_id;
  const char* lesson_title;
  std::vector<const char*> step_titles;
  // One kind is enough per step because all three rotations of a step are expected to ask the same
  // kind of question.
  std::vector<engine::BlockKind> rotation_kinds;  // one per step
};

using K = engine::BlockKind;

// Rows stand in the order of kLessonTemplates, since the shape test pairs the two by index. The
// static local is built on the first call and then shared, so references into it stay valid for
// the whole run.
const std::vector<Expected>& expected() {
  static const std::vector<Expected> rows = {
      {"algebra-linear-equations", "Linear Equations (Algebra)", "algebra", "beginner", "lesson-652ecd3f",
       "Understanding Linear Equations in One Variable",
       {"What Is a Linear Equation?", "The Standard Form: ax + b = 0", "Solving by Isolating the Variable",
        "Checking Your Answer by Substitution", "Real-World Examples of Linear Equations"},
       {K::Flashcard, K::FillInBlank, K::FillInBlank, K::MultipleChoice, K::Flashcard}},
      {"physics-newtons-laws", "Newton's Three Laws of Motion (Physics)", "physics", "beginner", "lesson-59f041f5",
       "Introduction to Newton's Laws of Motion",
       {"Newton's First Law – Inertia and Constant Motion",
        "Newton's Second Law – Force, Mass, and Acceleration (F = ma)", "Newton's Third Law – Action and Reaction",
        "Real-World Applications of Newton's Laws"},
       {K::Flashcard, K::SliderExplore, K::MatchPairs, K::MatchPairs}},
      {"cs-recursion", "Recursion in Programming (CS)", "computer-science", "intermediate", "lesson-9c2bbf32",
       "Understanding Recursion in Programming",
       {"Recursion Fundamentals: Base Case and Recursive Case", "Classic Recursive Examples: Factorial and Fibonacci",
        "Applications of Recursion: Tree Traversals and Divide-and-Conquer",
        "Recursion Mechanics: Call Stack, Stack Overflow, and Tail Recursion"},
       {K::MultipleChoice, K::MultipleChoice, K::MultipleChoice, K::MultipleChoice}},
      {"philosophy-stoicism", "Foundations of Stoicism (Philosophy)", "philosophy", "intermediate",
       "lesson-e9a83aeb", "The Core Teachings of Stoicism",
       {"The Dichotomy of Control", "The Four Cardinal Virtues", "Key Stoic Practices",
        "Stoicism as Rational Response, Not Emotional Suppression"},
       {K::MultipleChoice, K::MultipleChoice, K::MultipleChoice, K::MultipleChoice}},
      {"biology-cell-division", "Cell Division: Mitosis & Meiosis (Biology)", "biology", "intermediate",
       "lesson-ce734c64", "Understanding Cell Division: Mitosis and Meiosis",
       {"Purposes of Cell Division: Growth/Repair and Reproduction",
        "Mitosis: Phases and Production of Identical Diploid Cells", "Meiosis: Two Divisions Producing Haploid Gametes",
        "Sources of Genetic Variation in Meiosis: Crossing Over and Independent Assortment"},
       {K::MultipleChoice, K::MultipleChoice, K::MultipleChoice, K::MultipleChoice}},
      {"history-renaissance", "The European Renaissance (History)", "history", "beginner", "lesson-331bda9c",
       "Introduction to the Renaissance",
       {"What Was the Renaissance and When Did It Happen?", "Key Ideas: Humanism and the Rebirth of Classical Learning",
        "Major Figures: Artists, Thinkers, and Scientists",
        "Driving Forces: Wealthy Cities, Greek Scholars, and the Printing Press",
        "Achievements and Lasting Impact of the Renaissance"},
       {K::Flashcard, K::Flashcard, K::Flashcard, K::MultipleChoice, K::MultipleChoice}},
  };
  return rows;
}

// regex_match must cover the whole id, so "rot-" accepts "rot-0a1b2c3d" but neither capital hex
// digits nor a ninth digit. The prefix goes into the pattern unescaped and so must hold no regex
// metacharacters.
bool id_like(const std::string& id, const char* prefix) {
  return std::regex_match(id, std::regex(std::string(prefix) + "[0-9a-f]{8}"));
}

// A failed ASSERT here leaves only this helper, and the calling test goes on; its job is to keep
// the indexing below within the four choices.
void expect_four_choices(const engine::MultipleChoiceBlock& mc) {
  ASSERT_EQ(mc.choices.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(mc.choices[i].id, std::string(1, static_cast<char>('A' + i)));
  // The length test is needed because strings compare lexicographically: "BC" also lies between
  // "A" and "D".
  EXPECT_TRUE(mc.correct_id.size() == 1 && mc.correct_id >= "A" && mc.correct_id <= "D") << mc.correct_id;
}

TEST(LessonTemplates, EachFollowsTheFixedShape) {
  // Fatal on a mismatch, as the loop uses one index for both tables.
  ASSERT_EQ(app::kLessonTemplates.size(), expected().size());
  for (std::size_t n = 0; n < expected().size(); ++n) {
    const Expected& want = expected()[n];
    const app::LessonTemplate& t = app::kLessonTemplates[n];
    SCOPED_TRACE(want.slug);
    EXPECT_EQ(t.slug, want.slug);
    EXPECT_EQ(t.title, want.title);
    EXPECT_EQ(t.domain, want.domain);
    EXPECT_EQ(t.difficulty, want.difficulty);
    // Bounds on the embedded text in bytes: 22 * 1024 = 22528 up to 26 * 1024 = 26624, both
    // included. An edit that moves a lesson outside them needs these limits changed too.
    EXPECT_GE(t.lesson_json.size(), 22u * 1024);
    EXPECT_LE(t.lesson_json.size(), 26u * 1024);

    auto lesson = engine::Lesson::deserialize(t.lesson_json);
    ASSERT_TRUE(lesson) << lesson.error().text();
    EXPECT_EQ(lesson->id, want.lesson_id);
    EXPECT_EQ(lesson->schema_version, (engine::Version{1, 0}));
    EXPECT_EQ(lesson->title, want.lesson_title);
    EXPECT_EQ(lesson->language, "English");
    EXPECT_EQ(lesson->domain, want.domain);
    EXPECT_EQ(lesson->objective_id, std::string("obj-") + want.slug);
    EXPECT_EQ(lesson->estimated_seconds, 300u);
    EXPECT_TRUE(lesson->signals.empty());
    // Fatal because the step loop reads step_titles[i] and rotation_kinds[i] for each step of the
    // lesson.
    ASSERT_EQ(lesson->steps.size(), want.step_titles.size());

    // Starts empty for each lesson, so ids must be unique within a lesson but may recur in
    // another. Each step adds ten: a concept, a rule, three rotations and five blocks, which makes
    // 50 for a lesson of five steps.
    std::set<std::string> ids;
    auto unique = [&](const std::string& id) { EXPECT_TRUE(ids.insert(id).second) << "repeated id " << id; };
    for (std::size_t i = 0; i < lesson->steps.size(); ++i) {
      const engine::Step& step = lesson->steps[i];
      SCOPED_TRACE(step.id);
      EXPECT_EQ(step.id, "step-" + std::to_string(i + 1));
      EXPECT_EQ(step.title, want.step_titles[i]);
      ASSERT_EQ(step.blocks.size(), 2u);
      EXPECT_EQ(step.blocks[0].kind(), K::Text);
      // Fatal, unlike the check of the text block, because std::get on the next line would throw
      // for a block of another kind.
      ASSERT_EQ(step.blocks[1].kind(), K::MultipleChoice);
      expect_four_choices(std::get<engine::MultipleChoiceBlock>(step.blocks[1]));
      ASSERT_TRUE(step.concept_);
      const engine::Concept& c = *step.concept_;
      EXPECT_TRUE(id_like(c.id, "concept-")) << c.id;
      unique(c.id);
      EXPECT_FALSE(c.name.empty());
      EXPECT_EQ(c.mastery_threshold, 1);
      EXPECT_TRUE(id_like(c.rule_explanation.id, "rule-")) << c.rule_explanation.id;
      unique(c.rule_explanation.id);
      // The rule, like each rotation below, names its concept by id, so changing a concept's id in
      // a lesson means changing these back references as well.
      EXPECT_EQ(c.rule_explanation.concept_id, c.id);
      EXPECT_FALSE(c.rule_explanation.rule_statement.empty());
      EXPECT_GE(c.rule_explanation.pattern_examples.size(), 1u);
      EXPECT_LE(c.rule_explanation.pattern_examples.size(), 3u);
      ASSERT_EQ(c.rotation_pool.size(), 3u);
      for (std::size_t r = 0; r < 3; ++r) {
        const engine::Rotation& rot = c.rotation_pool[r];
        EXPECT_TRUE(id_like(rot.id, "rot-")) << rot.id;
        unique(rot.id);
        EXPECT_EQ(rot.concept_id, c.id);
        EXPECT_EQ(rot.surface_form, "variant-" + std::to_string(r + 1));
        EXPECT_EQ(engine::json::enum_name(rot.difficulty_variant), want.difficulty);
        // The expected kind is chosen by step i, not by rotation r. Choices are checked only for
        // multiple-choice rotations; for the other kinds the test stops at the kind.
        EXPECT_EQ(rot.question_block.kind(), want.rotation_kinds[i]);
        if (rot.question_block.kind() == K::MultipleChoice) {
          expect_four_choices(std::get<engine::MultipleChoiceBlock>(rot.question_block));
        }
      }
      // Gathers the step's two blocks and the three question blocks, so that one loop holds all
      // five to the same id and version rules. The pointers refer into the lesson, which nothing
      // changes meanwhile.
      std::vector<const engine::Block*> blocks = {&step.blocks[0], &step.blocks[1]};
      for (const engine::Rotation& rot : c.rotation_pool) blocks.push_back(&rot.question_block);
      for (const engine::Block* b : blocks) {
        EXPECT_TRUE(id_like(b->id(), "blk-")) << b->id();
        unique(b->id());
        EXPECT_EQ(b->version(), (engine::Version{1, 0}));
      }
    }
  }
}

TEST(LessonTemplates, FoundByTheirExactSlug) {
  for (const app::LessonTemplate& t : app::kLessonTemplates) {
    // Compares addresses, so the lookup must return the table's own entry and not an equal copy.
    EXPECT_EQ(app::find_template(t.slug), &t);
    EXPECT_EQ(app::template_lesson(t), *engine::json::parse(t.lesson_json));
  }
  // Near misses that must not match: the empty string, an unknown name, other letter case, a
  // trailing space and a bare prefix.
  for (const char* other : {"", "__none__", "CS-Recursion", "cs-recursion ", "cs"}) {
    EXPECT_EQ(app::find_template(other), nullptr) << other;
  }
}

// The code stays -1 when the program could not be started, a value that no exit status or signal
// gives.
struct LearnRun {
  int code = -1;
  std::string out;
};

// Starts the program directly, without a shell, so paths need no quoting. Standard output goes to
// out_file, which is read back after the child has ended; standard error stays the test's own.
LearnRun run_learn(const std::vector<std::string>& args, const std::filesystem::path& out_file) {
  std::vector<std::string> store = {LEARN_BINARY};
  store.insert(store.end(), args.begin(), args.end());
  // The pointers are taken only once store is complete, because a later insertion could move the
  // strings they point into. posix_spawn needs the closing null pointer to find the end of the
  // list.
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Opened in the child as descriptor 1. O_TRUNC lets successive runs share one file without an
  // earlier run's output showing up in a later one.
  posix_spawn_file_actions_addopen(&actions, 1, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  LearnRun run;
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Death by a signal is reported the way shells do it, as 128 plus the number: signal 9 gives
    // 137.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(out_file);
  run.out.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

TEST(LessonTemplates, PassLearnValidateAndLint) {
  testing_support::TempDir dir;
  for (const app::LessonTemplate& t : app::kLessonTemplates) {
    SCOPED_TRACE(t.slug);
    const std::filesystem::path file = dir.path() / (std::string(t.slug) + ".json");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program opens it. Binary mode keeps the bytes equal to the embedded text.
    std::ofstream(file, std::ios::binary) << t.lesson_json;
    const LearnRun validate = run_learn({"validate", file.string()}, dir.path() / "out.txt");
    EXPECT_EQ(validate.code, 0);
    // The output is compared whole, so an extra warning line fails the test even when the exit
    // code is 0.
    EXPECT_EQ(validate.out, "OK\n");
    const LearnRun lint = run_learn({"lint", file.string()}, dir.path() / "out.txt");
    EXPECT_EQ(lint.code, 0);
    EXPECT_EQ(lint.out, "LINT OK\n");
  }
}

}  // namespace
