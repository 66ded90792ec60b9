#pragma once
// What the preview's import and conversion share: their log channel, the error of a failed step, and the test
// for a regular file that treats an unreadable path as none.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "app/book/preview/child_process.hpp"
#include "app/common/io.hpp"
#include "app/ingest/ingest_error.hpp"

namespace app::preview_detail {

inline constexpr std::string_view kLog = "app_morvek::book::preview";

inline IngestError error(std::string message) { return IngestError{std::move(message), nullptr}; }
inline IngestError error(const IoError& e) { return IngestError{e.text(), nullptr}; }
inline IngestError error(const std::error_code& ec) { return error(os_error_text(ec.value())); }

inline bool is_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

}  // namespace app::preview_detail
