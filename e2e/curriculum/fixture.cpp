// The curriculum tab in the real window, inside a frame like the teacher viewer's body (a full-window column whose
// body is a flex row), against the remote database the environment names.

#include <cstring>

#include "app/common/io.hpp"
#include "app/main/start.hpp"
#include "app/views/curriculum/curriculum_tab.hpp"

int main(int argc, char** argv) {
  const bool automation = argc > 1 && std::strcmp(argv[1], "--automation") == 0;
  app::configure_rendering();
  ui::webkit::Window window(app::morvek_window_options(*app::program_dir(), automation));
  window.mount(ui::el("div")
                   .style("position:fixed;inset:0;background:#f8f9fa;display:flex;flex-direction:column;")
                   .child(ui::el("div")
                              .style("flex:1;overflow:hidden;display:flex;")
                              .child(ui::component(app::curriculum::CurriculumTabProps{}))));
  return window.run();
}
