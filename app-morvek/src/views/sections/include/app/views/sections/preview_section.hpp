#pragma once
// The preview section: the current draft played as a learner would, through the lesson player, with a session of
// its own, mastery dots and step navigation.

#include <cstddef>
#include <optional>
#include <string>

#include "app/book/library/records.hpp"
#include "app/session/session.hpp"
#include "engine/json.hpp"
#include "ui/component.hpp"

namespace app {

// Checks the draft with the lesson validator at every render and shows the red lock paragraph while it fails.
// A new draft value (each write of `lesson_draft`) starts a fresh session at step 1; nothing is saved. A draft
// that the lesson reader refuses leaves no session ("PreviewSection: failed to parse lesson: {}" on standard
// error); session operations that refuse write one "PreviewSection: " line there and change nothing.
struct PreviewSectionProps {
  ui::Signal<std::optional<engine::json::Value>> lesson_draft;
  ui::Signal<std::optional<BookGenerationState>> generation_state;  // set to idle by the regenerate button

  bool operator==(const PreviewSectionProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// The class suffix of the mastery dot of step `index` while step `shown` is shown: "mastered", "in-progress" or
// empty (a hollow dot).
std::string mastery_dot_class(const LessonSession& session, std::size_t index, std::size_t shown);

}  // namespace app
