/*
 * Builds a titled card around the caller's children and puts the given id on it, by which style
 * sheets can select it.
 */
#include "app/views/unified_composer/section.hpp"

#include "app/views/style/composer.hpp"

namespace app {

ui::Node SectionProps::render(ui::Scope&) const {
  return ui::el("section")
      .id(id)
      .style(style::composer::kSectionCard)
      .child(ui::el("div").style(style::composer::kSectionTitle).child(ui::el("span").text(title)),
             ui::el("div").style(style::composer::kSectionBody).child(children.get()));
}

}  // namespace app
