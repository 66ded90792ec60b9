#include "app/views/block_skeleton/block_skeleton.hpp"

#include <string>

namespace app {

ui::Node BlockSkeletonProps::render(ui::Scope&) const {
  const std::string_view label = kBlockSkeletonLabels[block_kind < kBlockSkeletonLabels.size() ? block_kind : 0];
  // background-color, not the shorthand: the sheet's moving gradient is a background image and must stay.
  return ui::el("div")
      .cls("block-skeleton")
      .style("padding:1rem;border:1px dashed #ced4da;border-radius:8px;margin:0.75rem 0;background-color:#f8f9fa;")
      .child(ui::el("div")
                 .style("display:flex;align-items:center;gap:0.5rem;margin-bottom:0.5rem;")
                 .child(ui::el("span").style("color:#6c757d;font-size:13px;font-weight:600;").text(std::string(label))),
             ui::el("div").cls("block-skeleton-line long"),
             ui::el("div").cls("block-skeleton-line medium"),
             ui::el("div").cls("block-skeleton-line short"));
}

}  // namespace app
