#pragma once
// The library scan for the views: run on a worker thread, awaited from a UI task.

#include <filesystem>
#include <vector>

#include "app/library_scan/library_scan.hpp"
#include "ui/task.hpp"

namespace app {

// Scans `folder` (scan_lesson_folder) on a worker thread and yields its entries on the UI thread. A scan that
// throws yields exactly one transient-read error entry with the failure's text.
ui::Task<std::vector<LibraryEntry>> load_library_rows(std::filesystem::path folder);

}  // namespace app
