/*
 * Turns a block kind into one static card: the kind picks a label, and three empty divs under it
 * differ only in their width class.
 */
#include "app/views/block_skeleton/block_skeleton.hpp"

#include <string>

#include "app/views/style/block_skeleton.hpp"

namespace app {

ui::Node BlockSkeletonProps::render(ui::Scope&) const {
  namespace css = style::block_skeleton;
  // The bound check keeps the array index valid: 10 reads the last label, 11 falls back to 0.
  const std::string_view label = kBlockSkeletonLabels[block_kind < kBlockSkeletonLabels.size() ? block_kind : 0];
  return ui::el("div")
      .cls("block-skeleton")
      .style(css::kCard)
      .child(ui::el("div").style(css::kLabelRow).child(ui::el("span").style(css::kLabel).text(std::string(label))),
             ui::el("div").cls("block-skeleton-line long"),
             ui::el("div").cls("block-skeleton-line medium"),
             ui::el("div").cls("block-skeleton-line short"));
}

}  // namespace app
