#pragma once
// The preview section: the current draft played as a learner would, through the lesson player, with a session of
// its own, mastery dots and step navigation.

#include <optional>

#include "app/book/library/records.hpp"
#include "engine/json.hpp"
#include "ui/component.hpp"

namespace app {

struct PreviewSectionProps {
  ui::Signal<std::optional<engine::json::Value>> lesson_draft;
  ui::Signal<std::optional<BookGenerationState>> generation_state;  // set to idle by the regenerate button

  bool operator==(const PreviewSectionProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app
