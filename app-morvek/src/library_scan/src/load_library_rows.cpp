/*
 * Runs scan_library off the UI thread and turns whatever it throws into a normal result of one
 * error entry with one false flag, so entries and flags stay equally long.
 */
#include "app/library_scan/load_library_rows.hpp"

#include <exception>
#include <string>
#include <utility>

namespace app {

ui::Task<LibraryScan> load_library_rows(std::filesystem::path folder) {
  auto job = ui::run_blocking([folder = std::move(folder)] { return scan_library(folder); });
  std::string failure;
  try {
    co_return co_await job;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "the library scan failed";
  }
  co_return LibraryScan{{LessonFileError{LessonFileError::Kind::TransientRead, std::move(failure), {}}}, {false}};
}

}  // namespace app
