// The lesson-session state machine.
#include "app/session/session.hpp"

#include <algorithm>

namespace app {

namespace {

SessionError illegal(LessonPhase from, const char* attempted) {
  return SessionError{SessionError::Kind::IllegalTransition, from, attempted};
}

// A null record means nothing was used. Matching goes by id, so rotations that share an id are
// used up together.
bool used(const Mastery* record, const std::string& id) {
  return record && std::find(record->rotations_used.begin(), record->rotations_used.end(), id) !=
                       record->rotations_used.end();
}

}  // namespace

Mastery Mastery::fresh(std::string concept_id) {
  Mastery m;
  m.concept_id = std::move(concept_id);
  return m;
}

std::string SessionError::debug_text() const {
  switch (kind) {
    case Kind::NoCurrentConcept: return "NoCurrentConcept";
    case Kind::PoolExhausted: return "PoolExhausted";
    case Kind::IllegalTransition: break;
  }
  return "IllegalTransition { from: " + std::string(engine::json::enum_name(from)) + ", attempted: \"" + attempted +
         "\" }";
}

// Relies on `DifficultyVariant` values rising from 0 with difficulty. With two trailing correct
// answers and an unused pool of beginner, beginner, intermediate, the levels 0, 0, 1 all fit
// streak 2 and the third is returned. The pointer leads into the pool of `concept_` and lasts only
// as long as that.
const engine::Rotation* pick_rotation(const engine::Concept& concept_, const Mastery* record) {
  int streak = 0;
  if (record) {
    for (auto it = record->attempts.rbegin(); it != record->attempts.rend() && it->correct && streak < 2; ++it)
      ++streak;
  }
  const engine::Rotation* first = nullptr;
  const engine::Rotation* best = nullptr;
  for (const engine::Rotation& r : concept_.rotation_pool) {
    if (used(record, r.id)) continue;
    if (!first) first = &r;
    int level = static_cast<int>(r.difficulty_variant);
    // Strictly harder than the best so far keeps the first of each level in pool order.
    if (level <= streak && (!best || level > static_cast<int>(best->difficulty_variant))) best = &r;
  }
  return best ? best : first;
}

const engine::Concept* LessonSession::current_concept() const {
  // Checked on the full 64-bit index, before the cast, because an index read from JSON can be any
  // size.
  if (current_step_idx >= lesson.steps.size()) return nullptr;
  const auto& c = lesson.steps[static_cast<std::size_t>(current_step_idx)].concept_;
  return c ? &*c : nullptr;
}

const engine::Rotation* LessonSession::current_rotation() const {
  const engine::Concept* c = current_concept();
  if (!c) return nullptr;
  // A lookup that does not insert: showing a rotation must not create a record.
  auto it = mastery.find(c->id);
  return pick_rotation(*c, it == mastery.end() ? nullptr : &it->second);
}

Mastery& LessonSession::record_for(const std::string& concept_id) {
  auto it = mastery.find(concept_id);
  if (it == mastery.end()) it = mastery.emplace(concept_id, Mastery::fresh(concept_id)).first;
  return it->second;
}

std::expected<SubmitOutcome, SessionError> LessonSession::submit_answer(bool correct) {
  if (phase != LessonPhase::Answering) return std::unexpected(illegal(phase, "submit_answer"));
  const engine::Concept* c = current_concept();
  // No concept means nothing to record: the phase stays and no record is made.
  if (!c) return SubmitOutcome::Continue;
  Mastery& m = record_for(c->id);
  // The rotation is picked before this answer is recorded, so it is the one current_rotation showed.
  if (const engine::Rotation* r = pick_rotation(*c, &m)) {
    m.attempts.push_back(Attempt{r->id, correct, 0});
    if (!used(&m, r->id)) m.rotations_used.push_back(r->id);
    // Box 1 goes to 2, 4 to 5, and 5 stays at 5 because min gives 4 before the 1 is added. A box
    // of 0, which JSON can supply, is treated like 1 and goes to 2.
    if (correct) m.srs_box = m.srs_box == 0 ? 2 : static_cast<std::uint8_t>(std::min<int>(m.srs_box, 4) + 1);
    else m.srs_box = 1;
  }
  if (correct) {
    // Reached even when no rotation was left to ask; then the answer masters the concept without
    // an attempt or a box change.
    m.mastered = true;
    phase = LessonPhase::Answering;
    return SubmitOutcome::Mastered;
  }
  // Used up by count, or with no id of the pool left unasked: rotations that share an id are one question, and
  // once it was asked there is nothing that rotate could move on to.
  if (m.rotations_used.size() >= c->rotation_pool.size() || !pick_rotation(*c, &m)) {
    m.mastered = false;
    phase = LessonPhase::Answering;
    return SubmitOutcome::Continue;
  }
  // The rule is shown once per concept; after that a wrong answer goes straight to Rotating. On
  // both ways out `mastered` keeps its earlier value.
  if (m.rule_revealed) {
    phase = LessonPhase::Rotating;
    return SubmitOutcome::RotateNext;
  }
  phase = LessonPhase::AwaitingRuleAck;
  return SubmitOutcome::ShowRule;
}

std::expected<SubmitOutcome, SessionError> LessonSession::submit_answer_at(bool correct, std::uint64_t now_ms) {
  const engine::Concept* c = current_concept();
  std::optional<std::string> concept_id = c ? std::optional<std::string>(c->id) : std::nullopt;
  auto outcome = submit_answer(correct);
  // A refused answer leaves the review time alone, and a step without a concept has no record to
  // stamp.
  if (outcome && concept_id) mark_reviewed(*concept_id, now_ms);
  return outcome;
}

std::expected<void, SessionError> LessonSession::acknowledge_rule() {
  if (phase != LessonPhase::AwaitingRuleAck) return std::unexpected(illegal(phase, "acknowledge_rule"));
  if (const engine::Concept* c = current_concept()) record_for(c->id).rule_revealed = true;
  phase = LessonPhase::Rotating;
  return {};
}

std::expected<void, SessionError> LessonSession::rotate() {
  if (phase != LessonPhase::Rotating) return std::unexpected(illegal(phase, "rotate"));
  const engine::Concept* c = current_concept();
  if (!c) return std::unexpected(SessionError{SessionError::Kind::NoCurrentConcept, phase, {}});
  if (c->rotation_pool.empty()) return std::unexpected(SessionError{SessionError::Kind::PoolExhausted, phase, {}});
  auto it = mastery.find(c->id);
  const Mastery* m = it == mastery.end() ? nullptr : &it->second;
  // Compares ids, not counts: used ids that the pool no longer has do not exhaust it. Each error
  // returns before `phase` changes.
  bool left = !m || m->rotations_used.empty() ||
              std::any_of(c->rotation_pool.begin(), c->rotation_pool.end(),
                          [&](const engine::Rotation& r) { return !used(m, r.id); });
  if (!left) return std::unexpected(SessionError{SessionError::Kind::PoolExhausted, phase, {}});
  phase = LessonPhase::Answering;
  return {};
}

void LessonSession::mark_reviewed(const std::string& concept_id, std::uint64_t now_ms) {
  record_for(concept_id).last_reviewed_ms = now_ms;
}

// Has no phase check, so it leads out of any phase, `Complete` included. The index may run past
// the last step, where `current_concept` gives null.
void LessonSession::advance_step() {
  ++current_step_idx;
  phase = LessonPhase::Answering;
}

}  // namespace app
