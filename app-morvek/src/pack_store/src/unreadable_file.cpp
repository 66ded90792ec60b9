/*
 * Renames a file that could not be used to an unused sibling name carrying a UTC time stamp, which
 * keeps its content for later inspection, and logs either outcome under the caller's target.
 */
#include "app/pack_store/unreadable_file.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <system_error>

#include "storage/log.hpp"

namespace app {

std::optional<std::filesystem::path> move_aside_unreadable(const std::filesystem::path& path, std::string_view reason,
                                                           std::string_view target) {
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  std::string stamp = fmt::format("{:%Y%m%dT%H%M%SZ}", now);
  std::filesystem::path aside = path;
  aside += ".unreadable-" + stamp;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link also counts as a taken name. A second
  // file within the same second gets "-2", the next "-3".
  for (int n = 2; std::filesystem::symlink_status(aside, ec).type() != std::filesystem::file_type::not_found; ++n) {
    aside = path;
    aside += fmt::format(".unreadable-{}-{}", stamp, n);
  }
  std::filesystem::rename(path, aside, ec);
  if (ec) {
    storage::log::error(target, "{} cannot be used ({}) and could not be moved aside: {}", path.string(), reason,
                        ec.message());
    return std::nullopt;
  }
  storage::log::error(target, "{} cannot be used ({}); moved it to {}", path.string(), reason, aside.string());
  return aside;
}

}  // namespace app
