#pragma once
// The composer's two style sheets, put into the page ahead of its elements: the polish sheet (motion of the
// section cards, timeline rows, feedback, skeletons, blocks, mastery dots and step frames) and the
// lesson-experience sheet, which gives the lesson player's classes their look, verdict colours and motion, and
// switches motion off when the system asks for reduced motion.

#include <string_view>

namespace app {

extern const std::string_view kPolishSheet;
extern const std::string_view kLessonExperienceSheet;

}  // namespace app
