#pragma once
// A learner's play-through of one lesson: current step, phase, and per-concept mastery with spaced-repetition
// boxes. A plain value owned by one holder; no operation touches a file.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/json_codec.hpp"
#include "engine/lesson.hpp"

namespace app {

enum class LessonPhase : std::uint8_t { Answering, AwaitingRuleAck, Rotating, Complete };

struct Attempt {
  std::string rotation_id;
  bool correct = false;
  std::uint64_t timestamp_ms = 0;
  bool operator==(const Attempt&) const = default;
};

struct Mastery {
  std::string concept_id;
  std::vector<Attempt> attempts;            // oldest first
  std::vector<std::string> rotations_used;  // in order of first use, each once
  bool rule_revealed = false;
  bool mastered = false;
  std::uint64_t time_spent_ms = 0;
  std::uint8_t srs_box = 1;
  std::uint64_t last_reviewed_ms = 0;  // 0: never

  // The record made whenever an operation needs one that the map lacks.
  static Mastery fresh(std::string concept_id);
  bool operator==(const Mastery&) const = default;
};

enum class SubmitOutcome : std::uint8_t { ShowRule, RotateNext, Continue, Mastered };

struct SessionError {
  enum class Kind : std::uint8_t { IllegalTransition, NoCurrentConcept, PoolExhausted };
  Kind kind = Kind::IllegalTransition;
  LessonPhase from = LessonPhase::Answering;  // IllegalTransition only
  std::string attempted;                      // IllegalTransition only: "submit_answer", "acknowledge_rule", "rotate"

  // The diagnostic text: "NoCurrentConcept", "PoolExhausted" or
  // "IllegalTransition { from: Rotating, attempted: \"submit_answer\" }".
  std::string debug_text() const;
  bool operator==(const SessionError&) const = default;
};

// The rotation to ask next: among the rotations not yet used, the first of the hardest difficulty that the
// streak of trailing correct answers (0, 1 or 2) allows, else the first one left; none when all are used.
const engine::Rotation* pick_rotation(const engine::Concept& concept_, const Mastery* record);

struct LessonSession {
  engine::Lesson lesson;
  std::uint64_t current_step_idx = 0;  // may be at or past the last step: every step gone through
  LessonPhase phase = LessonPhase::Answering;
  std::map<std::string, Mastery> mastery;  // concept id -> record; written in key order

  LessonSession() = default;
  // Index 0, Answering, no mastery records.
  explicit LessonSession(engine::Lesson l) : lesson(std::move(l)) {}

  // The concept of the current step; nullptr past the last step or on a step without one.
  const engine::Concept* current_concept() const;
  // pick_rotation of the current concept with its record; nullptr without a current concept.
  const engine::Rotation* current_rotation() const;

  // Records an answer to the current rotation and moves the box and the phase. Only in Answering.
  [[nodiscard]] std::expected<SubmitOutcome, SessionError> submit_answer(bool correct);
  // submit_answer, then on success the review time `now_ms` of the current concept.
  [[nodiscard]] std::expected<SubmitOutcome, SessionError> submit_answer_at(bool correct, std::uint64_t now_ms);
  // AwaitingRuleAck -> Rotating; marks the current concept's rule as revealed.
  [[nodiscard]] std::expected<void, SessionError> acknowledge_rule();
  // Rotating -> Answering while a rotation of the pool is left.
  [[nodiscard]] std::expected<void, SessionError> rotate();
  // Sets the review time of a concept's record, creating the record when missing.
  void mark_reviewed(const std::string& concept_id, std::uint64_t now_ms);
  // What a host does when the learner moves on: next index, Answering; mastery unchanged.
  void advance_step();

  bool operator==(const LessonSession&) const = default;

 private:
  Mastery& record_for(const std::string& concept_id);
};

}  // namespace app

namespace engine::json {

template <>
struct Enum<app::LessonPhase> {
  static constexpr std::array<std::string_view, 4> names{"Answering", "AwaitingRuleAck", "Rotating", "Complete"};
};

template <>
struct Record<app::Attempt> {
  using A = app::Attempt;
  static constexpr std::string_view name = "Attempt";
  static constexpr RecordPolicy policy{UnknownKeys::Skip, AbsentOptional::WriteNull};
  static constexpr auto fields = std::tuple{required("rotation_id", &A::rotation_id), required("correct", &A::correct),
                                            required("timestamp_ms", &A::timestamp_ms)};
};

template <>
struct Record<app::Mastery> {
  using M = app::Mastery;
  static constexpr std::string_view name = "Mastery";
  static constexpr RecordPolicy policy{UnknownKeys::Skip, AbsentOptional::WriteNull};
  static constexpr auto fields =
      std::tuple{required("concept_id", &M::concept_id),     required("attempts", &M::attempts),
                 required("rotations_used", &M::rotations_used), required("rule_revealed", &M::rule_revealed),
                 required("mastered", &M::mastered),         required("time_spent_ms", &M::time_spent_ms),
                 defaulted("srs_box", &M::srs_box),          defaulted("last_reviewed_ms", &M::last_reviewed_ms)};
};

template <>
struct Record<app::LessonSession> {
  using S = app::LessonSession;
  static constexpr std::string_view name = "LessonSession";
  static constexpr RecordPolicy policy{UnknownKeys::Skip, AbsentOptional::WriteNull};
  static constexpr auto fields =
      std::tuple{required("lesson", &S::lesson), required("current_step_idx", &S::current_step_idx),
                 required("phase", &S::phase), required("mastery", &S::mastery)};
};

}  // namespace engine::json
