/*
 * Decides the publish button's state by checks in a fixed order, the first that fails supplying
 * the tooltip.
 */
#include "publish_gate.hpp"

#include <variant>

#include "app/appwrite/config.hpp"

namespace app {

PublishGate publish_gate(const LibraryRow& row, bool released) {
  const bool ready = std::holds_alternative<GenerationReady>(row.generation_state);
  const bool configured = static_cast<bool>(appwrite::load_remote_config());
  // Tested before the release, so a lesson still generating and unreleased gets this text.
  if (!ready || !configured) return {false, "Cần bài Ready và cấu hình APPWRITE_* trong .env"};
  if (!released) return {false, "Bài chưa có release đã duyệt (thư mục releases cạnh tệp bài)"};
  return {true, "Đăng bài lên Appwrite"};
}

}  // namespace app
