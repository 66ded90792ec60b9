#pragma once
// The scope of the next lesson pack: the block kinds the generator may use, the practice rotations per concept
// and the teaching style. The section keeps no state: it shows and writes three signals of the composer, which
// the pack request reads when a generation starts.

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "ui/component.hpp"

namespace app {

// Block-type tags in ascending byte order (std::string compares its bytes as unsigned char), which is the order
// every reader of the set gets them in, whatever order the author ticked them.
using BlockTypeSet = std::set<std::string>;

// The eleven block kinds in display order: tag and label.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 11> kBlockTypeOptions{{
    {"text", "📄 Văn bản / Lý thuyết"},
    {"multiple_choice", "🔘 Trắc nghiệm (Multiple Choice)"},
    {"numeric_input", "🔢 Nhập số (Numeric Input)"},
    {"math_display", "∑ Hiển thị Toán (Math Display)"},
    {"math_input", "✍️ Nhập Toán (Math Input)"},
    {"flashcard", "🃏 Thẻ ghi nhớ (Flashcard)"},
    {"fill_in_blank", "✏️ Điền vào chỗ trống"},
    {"drag_order", "↕️ Sắp xếp thứ tự (Drag Order)"},
    {"slider_explore", "🎚️ Thanh trượt khám phá (Slider)"},
    {"reveal_ladder", "🪜 Nấc thang tiết lộ (Reveal Ladder)"},
    {"match_pairs", "🔗 Ghép cặp (Match Pairs)"},
}};

// The four teaching styles in display order: value and label.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kPedagogyStyleOptions{{
    {"brilliant", "🌟 Brilliant (suy luận trực quan phân tầng)"},
    {"socratic", "💭 Socratic (vấn đáp gợi mở)"},
    {"spaced", "🔁 Spaced (lặp lại ngắt quãng & truy xuất)"},
    {"minimal", "▫️ Minimal (tối giản cơ bản)"},
}};

inline constexpr std::uint8_t kDefaultRotationCount = 3;
inline constexpr std::string_view kDefaultPedagogyStyle = "brilliant";

// All eleven tags.
BlockTypeSet default_enabled_block_types();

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
