/*
 * Drives the session state machine through tables of cases and checks its JSON form.
 * `make_concept` and `make_lesson` build a two-step lesson whose rotation ids follow from pool
 * positions, and `run` plays a string of operation letters on a session, turning each step into
 * one line of text to compare. Other tests set phase, index or records by hand to reach states
 * that the operations would not produce. The JSON part writes a session and reads it back, then
 * feeds in hand-written text to test defaults, duplicates and bad values.
 */
#include "app/session/session.hpp"

#include <gtest/gtest.h>

namespace {

using app::LessonPhase;
using engine::DifficultyVariant;
constexpr auto B = DifficultyVariant::Beginner;
constexpr auto I = DifficultyVariant::Intermediate;
constexpr auto A = DifficultyVariant::Advanced;

engine::Concept make_concept(const std::string& id, std::vector<DifficultyVariant> pool) {
  engine::Concept c;
  c.id = id;
  c.name = id;
  c.rule_explanation.id = id + "-rule";
  c.rule_explanation.concept_id = id;
  for (std::size_t i = 0; i < pool.size(); ++i) {
    engine::Rotation r;
    // Ids follow position: the second rotation of concept `c` is `c-r1`. The tables name expected
    // and used rotations this way.
    r.id = id + "-r" + std::to_string(i);
    r.concept_id = id;
    r.question_block = engine::TextBlock{"q" + std::to_string(i), {1, 0}, "?"};
    r.difficulty_variant = pool[i];
    c.rotation_pool.push_back(r);
  }
  return c;
}

// One step with concept "c" over `pool` (no concept at all when `with_concept` is false), then a plain step.
engine::Lesson make_lesson(std::vector<DifficultyVariant> pool, bool with_concept = true) {
  engine::Lesson l;
  l.id = "intro-01";
  l.schema_version = {1, 0};
  l.title = "Intro";
  l.domain = "math";
  l.objective_id = "obj";
  engine::Step s;
  s.id = "s1";
  if (with_concept) s.concept_ = make_concept("c", std::move(pool));
  l.steps.push_back(s);
  engine::Step plain;
  plain.id = "s2";
  l.steps.push_back(plain);
  return l;
}

// Applies operations and describes each result: W wrong, C correct, K acknowledge, R rotate, N next step.
std::vector<std::string> run(app::LessonSession& s, std::string_view ops) {
  // One entry per letter: result, phase after it, then box, tries and `mastered` once a record for
  // `c` exists. A first W on three rotations gives `ShowRule AwaitingRuleAck box1 tries1`.
  std::vector<std::string> out;
  for (char op : ops) {
    std::string result;
    auto describe_error = [](const app::SessionError& e) { return e.debug_text(); };
    if (op == 'W' || op == 'C') {
      auto r = s.submit_answer(op == 'C');
      // Indexed by the enum value, so the order has to follow the declaration of `SubmitOutcome`.
      static constexpr const char* kNames[] = {"ShowRule", "RotateNext", "Continue", "Mastered"};
      result = r ? kNames[static_cast<int>(*r)] : describe_error(r.error());
    } else if (op == 'K') {
      auto r = s.acknowledge_rule();
      result = r ? "ok" : describe_error(r.error());
    } else if (op == 'R') {
      auto r = s.rotate();
      result = r ? "ok" : describe_error(r.error());
    } else {
      s.advance_step();
      result = "next";
    }
    result += " ";
    result += engine::json::enum_name(s.phase);
    // `find` rather than `[]`, which would insert a record and change the session under test.
    auto it = s.mastery.find("c");
    if (it != s.mastery.end())
      result += " box" + std::to_string(it->second.srs_box) + " tries" + std::to_string(it->second.attempts.size()) +
                (it->second.mastered ? " mastered" : "");
    out.push_back(result);
  }
  return out;
}

TEST(LessonSession, TransitionTable) {
  const std::string illegal_submit = R"(IllegalTransition { from: Rotating, attempted: "submit_answer" })";
  struct Row {
    const char* name;
    std::vector<DifficultyVariant> pool;
    bool with_concept;
    std::string ops;
    std::vector<std::string> expected;
    std::vector<std::string> ids = {};  // the rotations' ids, when they are not all different
  };
  // With pool {B, I} and WKRWW, the first W uses `c-r0`, one of two, so the rule is asked for. The
  // second uses `c-r1`, the count reaches two and the result is Continue. The third finds no
  // rotation to record, so tries stay at 2. In CCW the box falls to 1 but `mastered` stays,
  // because a wrong answer clears it only when the rotations have run out.
  const Row rows[] = {
      {"first wrong answer asks for the rule", {B, I, A}, true, "WKR",
       {"ShowRule AwaitingRuleAck box1 tries1", "ok Rotating box1 tries1", "ok Answering box1 tries1"}},
      {"second wrong after the rule rotates at once", {B, I, A}, true, "WKRW",
       {"ShowRule AwaitingRuleAck box1 tries1", "ok Rotating box1 tries1", "ok Answering box1 tries1",
        "RotateNext Rotating box1 tries2"}},
      {"box ladder caps at five", {B, B, B, B, B, B}, true, "CCCCC",
       {"Mastered Answering box2 tries1 mastered", "Mastered Answering box3 tries2 mastered",
        "Mastered Answering box4 tries3 mastered", "Mastered Answering box5 tries4 mastered",
        "Mastered Answering box5 tries5 mastered"}},
      {"wrong answer drops the box to one", {B, B, B, B}, true, "CCW",
       {"Mastered Answering box2 tries1 mastered", "Mastered Answering box3 tries2 mastered",
        "ShowRule AwaitingRuleAck box1 tries3 mastered"}},
      {"pool used up by wrong answers", {B, I}, true, "WKRWW",
       {"ShowRule AwaitingRuleAck box1 tries1", "ok Rotating box1 tries1", "ok Answering box1 tries1",
        "Continue Answering box1 tries2", "Continue Answering box1 tries2"}},
      {"correct after the pool is used still masters", {B}, true, "WC",
       {"Continue Answering box1 tries1", "Mastered Answering box1 tries1 mastered"}},
      {"pool of one never asks for the rule", {B}, true, "W", {"Continue Answering box1 tries1"}},
      {"empty pool", {}, true, "WCKR",
       {"Continue Answering box1 tries0", "Mastered Answering box1 tries0 mastered",
        R"(IllegalTransition { from: Answering, attempted: "acknowledge_rule" } Answering box1 tries0 mastered)",
        R"(IllegalTransition { from: Answering, attempted: "rotate" } Answering box1 tries0 mastered)"}},
      {"empty pool rotate is exhausted", {}, true, "WKR",
       {"Continue Answering box1 tries0",
        R"(IllegalTransition { from: Answering, attempted: "acknowledge_rule" } Answering box1 tries0)",
        R"(IllegalTransition { from: Answering, attempted: "rotate" } Answering box1 tries0)"}},
      {"submit while rotating is illegal", {B, I, A}, true, "WKC",
       {"ShowRule AwaitingRuleAck box1 tries1", "ok Rotating box1 tries1", illegal_submit + " Rotating box1 tries1"}},
      {"step without concept", {}, false, "WC", {"Continue Answering", "Continue Answering"}},
      {"past the last step", {B}, true, "NNWR",
       {"next Answering", "next Answering", "Continue Answering",
        R"(IllegalTransition { from: Answering, attempted: "rotate" } Answering)"}},
      {"advancing keeps mastery and resets the phase", {B, I}, true, "WN",
       {"ShowRule AwaitingRuleAck box1 tries1", "next Answering box1 tries1"}},
      // A pool whose rotations share an id has fewer questions than rotations: once every id was asked, nothing is
      // left to rotate to, so a wrong answer ends the concept instead of waiting on a rotation that cannot come.
      {"two rotations with one id are one question", {B, B}, true, "W", {"Continue Answering box1 tries1"},
       {"c-x", "c-x"}},
      {"the last id of a pool with a shared id ends the concept", {B, B, I}, true, "WKRW",
       {"ShowRule AwaitingRuleAck box1 tries1", "ok Rotating box1 tries1", "ok Answering box1 tries1",
        "Continue Answering box1 tries2"},
       {"c-x", "c-x", "c-y"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    engine::Lesson lesson = make_lesson(row.pool, row.with_concept);
    // Overrides ids by position. With c-x, c-x, c-y the first wrong answer leaves c-y to ask;
    // after the second, two used ids are fewer than three rotations, but no unused id remains, so
    // the concept ends with Continue.
    for (std::size_t i = 0; i < row.ids.size(); ++i) lesson.steps[0].concept_->rotation_pool[i].id = row.ids[i];
    app::LessonSession s(std::move(lesson));
    EXPECT_EQ(run(s, row.ops), row.expected);
  }
}

TEST(LessonSession, RotateErrorsLeaveTheSessionRotating) {
  struct Row {
    const char* name;
    std::vector<DifficultyVariant> pool;
    bool with_concept;
    std::uint64_t step;
    std::vector<std::string> used;
    std::string expected;
  };
  const Row rows[] = {
      {"no current concept", {B}, false, 0, {}, "NoCurrentConcept"},
      {"past the end", {B}, true, 5, {}, "NoCurrentConcept"},
      {"empty pool", {}, true, 0, {}, "PoolExhausted"},
      {"all used", {B, I}, true, 0, {"c-r0", "c-r1"}, "PoolExhausted"},
      {"stale ids do not count as used", {B, I}, true, 0, {"old-1", "old-2"}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    app::LessonSession s(make_lesson(row.pool, row.with_concept));
    s.current_step_idx = row.step;
    // Set by hand, since answers alone would not lead to Rotating with an empty pool or without a
    // concept.
    s.phase = LessonPhase::Rotating;
    if (!row.used.empty()) {
      s.mastery["c"] = app::Mastery::fresh("c");
      s.mastery["c"].rotations_used = row.used;
    }
    app::LessonSession before = s;
    auto r = s.rotate();
    // The stale-id row: two used ids against a pool of two would look exhausted by count, but
    // neither id is in the pool, so a rotation is left.
    if (row.expected.empty()) {
      EXPECT_TRUE(r);
      EXPECT_EQ(s.phase, LessonPhase::Answering);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().debug_text(), row.expected);
      // Compares the whole session, so a failed `rotate` must leave records and index as they
      // were, not just the phase.
      EXPECT_EQ(s, before);
    }
  }
}

TEST(LessonSession, AcknowledgeWithoutConceptStillRotates) {
  app::LessonSession s(make_lesson({}, false));
  s.phase = LessonPhase::AwaitingRuleAck;
  ASSERT_TRUE(s.acknowledge_rule());
  EXPECT_EQ(s.phase, LessonPhase::Rotating);
  // Without a concept there is no id to file a record under; the phase moves on all the same.
  EXPECT_TRUE(s.mastery.empty());
}

TEST(LessonSession, CompleteRefusesEveryOperation) {
  app::LessonSession s(make_lesson({B}));
  // No operation of the session enters this phase, so the test sets it.
  s.phase = LessonPhase::Complete;
  EXPECT_EQ(s.submit_answer(true).error().debug_text(),
            R"(IllegalTransition { from: Complete, attempted: "submit_answer" })");
  EXPECT_FALSE(s.acknowledge_rule());
  EXPECT_FALSE(s.rotate());
  // `advance_step` has no phase check and is the one operation that leaves Complete.
  s.advance_step();
  EXPECT_EQ(s.phase, LessonPhase::Answering);
}

TEST(PickRotation, StreakChoosesTheHardestAllowedLevel) {
  struct Row {
    const char* name;
    std::vector<DifficultyVariant> pool;
    std::vector<bool> attempts;  // correct flags, oldest first
    std::vector<std::string> used;
    std::optional<std::string> expected;
  };
  // A streak of n allows levels up to n. Three correct answers count as two, so with the first
  // three rotations used the advanced `c-r3` wins over the intermediate after it. After {true,
  // false} the newest answer is wrong, the streak is 0 and the unused beginner `c-r1` is next. For
  // {I, A} with streak 0 nothing fits, so the first unused one is taken.
  const Row rows[] = {
      {"no record: first beginner", {I, B, A}, {}, {}, "c-r1"},
      {"one correct allows intermediate", {B, I, A}, {true}, {"c-r0"}, "c-r1"},
      {"two correct allow advanced", {B, B, I, A}, {true, true}, {"c-r0", "c-r1"}, "c-r3"},
      {"wrong resets the streak", {B, B, I, A}, {true, false}, {"c-r0"}, "c-r1"},
      {"streak is capped at two", {B, B, B, A, I}, {true, true, true}, {"c-r0", "c-r1", "c-r2"}, "c-r3"},
      {"all harder than the streak: first left", {I, A}, {}, {}, "c-r0"},
      {"beginner, beginner, intermediate with streak two", {B, B, I}, {true, true}, {}, "c-r2"},
      {"same level: first in pool order", {B, I, I}, {true}, {"c-r0"}, "c-r1"},
      {"all used", {B, I}, {}, {"c-r0", "c-r1"}, std::nullopt},
      {"empty pool", {}, {}, {}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    engine::Concept c = make_concept("c", row.pool);
    app::Mastery m = app::Mastery::fresh("c");
    // The id `x` is not in the pool: the streak reads just the correct flags, while `used` alone
    // rules rotations out.
    for (bool ok : row.attempts) m.attempts.push_back({"x", ok, 0});
    m.rotations_used = row.used;
    const bool no_record = row.attempts.empty() && row.used.empty();
    const engine::Rotation* r = app::pick_rotation(c, no_record ? nullptr : &m);
    if (row.expected) {
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->id, *row.expected);
    } else {
      EXPECT_EQ(r, nullptr);
    }
  }
}

TEST(LessonSession, CurrentRotationFollowsTheSession) {
  app::LessonSession s(make_lesson({B, I, A}));
  ASSERT_NE(s.current_rotation(), nullptr);
  EXPECT_EQ(s.current_rotation()->id, "c-r0");
  ASSERT_TRUE(s.submit_answer(true));
  EXPECT_EQ(s.current_rotation()->id, "c-r1");
  s.advance_step();
  EXPECT_EQ(s.current_rotation(), nullptr);
}

TEST(LessonSession, SubmitAtStampsTheReviewTimeNotTheAttempt) {
  app::LessonSession s(make_lesson({B, I}));
  // A wrong answer with a rotation left moves the phase to AwaitingRuleAck, which makes the second
  // submission below fail.
  ASSERT_TRUE(s.submit_answer_at(false, 1'700'000'000'123));
  const app::Mastery& m = s.mastery.at("c");
  EXPECT_EQ(m.last_reviewed_ms, 1'700'000'000'123u);
  EXPECT_EQ(m.attempts.at(0).timestamp_ms, 0u);
  ASSERT_FALSE(s.submit_answer_at(true, 99));  // AwaitingRuleAck
  EXPECT_EQ(s.mastery.at("c").last_reviewed_ms, 1'700'000'000'123u);
  // The lesson has no concept `other`; a record is made all the same, equal to a fresh one but for
  // the time.
  s.mark_reviewed("other", 5);
  EXPECT_EQ(s.mastery.at("other"), [] {
    app::Mastery m = app::Mastery::fresh("other");
    m.last_reviewed_ms = 5;
    return m;
  }());
}

TEST(SessionJson, RoundTripAndReadingRules) {
  app::LessonSession s(make_lesson({B, I}));
  // Values such as box 3 and review time 99 differ from the defaults, so losing them in writing or
  // reading would show in the comparison.
  s.current_step_idx = 1;
  s.phase = LessonPhase::Rotating;
  app::Mastery m = app::Mastery::fresh("c");
  m.attempts = {{"c-r0", false, 7}};
  m.rotations_used = {"c-r0"};
  m.rule_revealed = true;
  m.time_spent_ms = 1234;
  m.srs_box = 3;
  m.last_reviewed_ms = 99;
  s.mastery["c"] = m;
  std::string text = engine::json::to_text(s, engine::json::Style::Pretty);
  auto back = engine::json::from_text<app::LessonSession>(text);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, s);

  const std::string lesson = engine::json::to_text(make_lesson({B}));
  // Pastes the mastery entries in as raw text, which lets a row repeat a key; a `std::map` could
  // not hold such a case for writing.
  auto with_mastery = [&](const std::string& mastery, const std::string& phase = "\"Answering\"") {
    return R"({"lesson": )" + lesson + R"(, "current_step_idx": 0, "phase": )" + phase + R"(, "mastery": {)" +
           mastery + "}}";
  };
  // The six required fields, without the outer braces so that rows can append more. The box and
  // review time are left out because they have defaults.
  const std::string base = R"("concept_id": "c", "attempts": [], "rotations_used": [], "rule_revealed": false,
                              "mastered": false, "time_spent_ms": 0)";
  struct Row {
    const char* name;
    std::string text;
    std::string error;  // message without the position; empty: read succeeds
    int box = 1;
  };
  // A repeated concept id replaces the whole record rather than merging: the later one names no
  // box, so 1 is expected, not 4. A repeated field inside one record is an error instead. 256 is
  // one more than the 8-bit box can hold.
  const Row rows[] = {
      {"box and review time default", with_mastery(R"("c": {)" + base + "}"), ""},
      {"unknown key in mastery ignored", with_mastery(R"("c": {)" + base + R"(, "extra": [1]})"), ""},
      {"box zero is kept", with_mastery(R"("c": {)" + base + R"(, "srs_box": 0})"), "", 0},
      {"later concept key wins", with_mastery(R"("c": {)" + base + R"(, "srs_box": 4}, "c": {)" + base + "}"), ""},
      {"repeated key", with_mastery(R"("c": {)" + base + R"(, "mastered": true})"), "duplicate field `mastered`"},
      {"box above 255", with_mastery(R"("c": {)" + base + R"(, "srs_box": 256})"),
       "invalid value: integer `256`, expected u8"},
      {"missing attempts", with_mastery(R"("c": {"concept_id": "c"})"), "missing field `attempts`"},
      {"unknown phase", with_mastery("", "\"answering\""),
       "unknown variant `answering`, expected one of `Answering`, `AwaitingRuleAck`, `Rotating`, `Complete`"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = engine::json::from_text<app::LessonSession>(row.text);
    if (row.error.empty()) {
      ASSERT_TRUE(r) << r.error().text();
      if (!r->mastery.empty()) {
        EXPECT_EQ(r->mastery.at("c").srs_box, row.box);
        EXPECT_EQ(r->mastery.at("c").last_reviewed_ms, 0u);
      }
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message, row.error);
    }
  }
}

TEST(SessionJson, BoxZeroFromAFileBecomesTwoOnACorrectAnswer) {
  app::LessonSession s(make_lesson({B, I}));
  s.mastery["c"] = app::Mastery::fresh("c");
  // JSON reading keeps a box of 0, so the state can occur. The plain step min(0, 4) + 1 would give
  // 1; 0 is treated like a fresh box 1 instead and gives 2.
  s.mastery["c"].srs_box = 0;
  ASSERT_TRUE(s.submit_answer(true));
  EXPECT_EQ(s.mastery["c"].srs_box, 2);
}

}  // namespace
