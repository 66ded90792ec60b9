#include "app/views/curriculum/curriculum_tab.hpp"

#include "app/appwrite/config.hpp"
#include "app/views/curriculum/editor_view.hpp"
#include "app/views/style/curriculum.hpp"

namespace app::curriculum {

namespace css = style::curriculum;

ui::Node CurriculumTabProps::render(ui::Scope&) const {
  // Only whether the configuration loads matters here: every task of the editor loads it again itself, and the
  // notice never shows the error's own text.
  if (!appwrite::load_remote_config()) {
    return ui::el("div")
        .id("curriculum-tab")
        .style(css::kNoticePage)
        .child(ui::el("div")
                   .style(css::kNotice)
                   .child(ui::el("strong").text("Chưa cấu hình Appwrite. "),
                          ui::text("Đặt APPWRITE_ENDPOINT, APPWRITE_PROJECT_ID, APPWRITE_API_KEY rồi khởi động lại "
                                   "Morvek để chỉnh curriculum graph.")));
  }
  return ui::component(CurriculumEditorProps{});
}

}  // namespace app::curriculum
