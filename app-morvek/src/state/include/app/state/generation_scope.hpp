#pragma once
// What a generation is asked for beside its source: the block kinds the generator may use, the practice rotations
// per concept and the teaching style, with their options and start values; and the live log a run writes.

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The live event log of a generation run, oldest line first.
using EventLog = std::vector<std::string>;

}  // namespace app
