#pragma once
// The player's interface wordings. A host may provide its own `EngineTexts` as context above the blocks; without
// one the Vietnamese defaults below are shown.

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace player {

// Every interface text of the block components. A default-constructed record holds the defaults; texts with
// `{name}` placeholders are filled with `fill_placeholders` when shown.
struct EngineTexts {
  std::string check_answer = "Kiểm tra đáp án";
  std::string check_again = "Kiểm tra lại";
  std::string check_order = "Kiểm tra thứ tự";
  std::string drag_hint = "Kéo thẻ (hoặc ↑↓) để sắp thứ tự · rồi bấm Kiểm tra.";
  std::string drag_selected_hint = "Đã chọn một thẻ · chạm vị trí khác để đặt vào đó.";
  std::string drag_wrong = "Chưa đúng — kéo hoặc ↑↓ để sắp lại, rồi kiểm tra.";
  std::string drag_correct = "Thứ tự đúng — có thể tiếp tục.";
  std::string move_up = "Đưa lên";
  std::string move_down = "Đưa xuống";
  std::string match_no_pairs = "Không có cặp";
  std::string match_remaining = "Còn {remaining} cặp";
  std::string match_empty_hint = "Chưa có cặp để ghép.";
  std::string match_all_paired = "Đã ghép đủ tất cả các cặp.";
  std::string match_progress = "{paired} / {total} cặp đã ghép";
  std::string reveal_empty = "Chưa có bậc để khám phá.";
  std::string reveal_all_open = "Đã mở đủ {total} bậc.";
  std::string reveal_progress = "Đã mở {revealed} / {total} bậc · chạm để mở bậc tiếp.";
  std::string reveal_open_level = "Mở bậc {level}";
  std::string reveal_locked_level = "Bậc {level} · chưa tới";
  std::string reveal_level = "Bậc {level}";
  std::string slider_correct = "Đúng khoảng mục tiêu — có thể tiếp tục.";
  std::string slider_wrong = "Chưa khớp · kéo lại rồi kiểm tra.";
  std::string slider_hint = "Kéo thanh trượt · mục tiêu nằm trong khoảng {min} – {max}";
  std::string card_front = "Mặt trước";
  std::string card_back = "Mặt sau";
  std::string card_flip_hint = "Chạm để lật thẻ";
  std::string card_flip_back_hint = "Chạm để lật lại mặt trước";
  std::string numeric_placeholder = "Nhập số…";
  std::string math_placeholder = "Nhập biểu thức…";
  std::string math_display_label = "Công thức";
  std::string rule_title = "Gợi ý";
  std::string rule_examples_title = "Ví dụ:";
  std::string rule_dismiss = "Đã hiểu — Thử lại →";
  std::string correct_title = "Chính xác!";
  std::string wrong_line = "Chưa đúng — thử lại nhé.";

  // A new record holding the defaults.
  static EngineTexts defaults() { return {}; }
  bool operator==(const EngineTexts&) const = default;
};

// Replaces, pair by pair in the order given, every "{name}" of the template with the value (left to right, no
// overlap). Unknown placeholders stay as written; values are inserted as they are.
std::string fill_placeholders(std::string_view tmpl,
                              std::initializer_list<std::pair<std::string_view, std::string_view>> values);

}  // namespace player
