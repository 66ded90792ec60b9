#pragma once
// The composer's two style sheets: the polish sheet (motion of the section cards, timeline rows, feedback,
// skeletons, blocks, mastery dots and step frames) and the lesson-experience sheet, which gives the lesson
// player's classes their look, verdict colours and motion, and switches motion off when the system asks for
// reduced motion. The App puts them into the page once, ahead of everything else, so that lesson blocks are
// styled in every view that shows them.

#include <string_view>

#include "ui/node.hpp"

namespace app {

extern const std::string_view kPolishSheet;
extern const std::string_view kLessonExperienceSheet;

// The polish sheet, then the lesson-experience sheet, each a `style` element whose text is the sheet.
ui::Node composer_style_sheets();

}  // namespace app
