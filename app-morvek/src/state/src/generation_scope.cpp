/*
 * Fills the default set from kBlockTypeOptions, so a tag added there starts enabled.
 */
#include "app/state/generation_scope.hpp"

namespace app {

BlockTypeSet default_enabled_block_types() {
  BlockTypeSet all;
  for (const auto& [tag, label] : kBlockTypeOptions) all.emplace(tag);
  return all;
}

}  // namespace app
