#include "app/views/curriculum/curriculum_tab.hpp"

#include "app/appwrite/config.hpp"
#include "app/views/curriculum/editor_state.hpp"
#include "app/views/curriculum/editor_view.hpp"

namespace app::curriculum {

ui::Node CurriculumTabProps::render(ui::Scope&) const {
  // Only whether the configuration loads matters here: every task of the editor loads it again itself, and the
  // notice never shows the error's own text.
  if (!appwrite::load_remote_config()) {
    return ui::el("div")
        .id("curriculum-tab")
        .style("flex:1;overflow:auto;padding:1.5rem;")
        .child(ui::el("div")
                   .style("background:#fff3cd;border:1px solid #ffecb5;color:#664d03;padding:1rem 1.25rem;"
                          "border-radius:8px;max-width:40rem;")
                   .child(ui::el("strong").text("Chưa cấu hình Appwrite. "),
                          ui::text("Đặt APPWRITE_ENDPOINT, APPWRITE_PROJECT_ID, APPWRITE_API_KEY rồi khởi động lại "
                                   "Morvek để chỉnh curriculum graph.")));
  }
  return ui::component(CurriculumEditorProps{});
}

ui::Node CurriculumEditorProps::render(ui::Scope& s) const { return editor_view(use_editor_state(s)); }

}  // namespace app::curriculum
