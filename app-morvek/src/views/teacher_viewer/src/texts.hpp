#pragma once
// What the viewer's tabs show in place of a step or a lesson that has nothing to show.

namespace app::viewer_texts {

inline constexpr const char* kNoSteps = "Bài học không có bước nào.";
inline constexpr const char* kNoContent = "Không có nội dung cho bước này.";

}  // namespace app::viewer_texts
