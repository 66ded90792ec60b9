#pragma once
// The scope of the next lesson pack: the block kinds the generator may use, the practice rotations per concept
// and the teaching style. The section keeps no state: it shows and writes three signals of the composer, which
// the pack request reads when a generation starts.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/state/generation_scope.hpp"
#include "ui/component.hpp"

namespace app {

// One write of `set`: removes `tag` when it is there, inserts it otherwise.
void scope_toggle_block_type(ui::Signal<BlockTypeSet> set, std::string_view tag);

struct ScopeSectionProps {
  ui::Signal<BlockTypeSet> enabled_block_types;
  ui::Signal<std::uint8_t> rotation_count;
  ui::Signal<std::string> pedagogy_style;

  bool operator==(const ScopeSectionProps&) const = default;
  // The kinds grid with its count line, the rotation range (3 to 10; a value that is no 8-bit count is ignored)
  // and the style radios. A tag in the set that is none of the eleven shows in no row but counts; a style that is
  // none of the four leaves every radio unchecked.
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app
