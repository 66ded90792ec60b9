#pragma once
// The library scan for the views: run on a worker thread, awaited from a UI task.

#include <filesystem>
#include <vector>

#include "app/library_scan/library_scan.hpp"
#include "ui/task.hpp"

namespace app {

// Scans `folder` with its release records (scan_library) on a worker thread and yields the result on the UI
// thread. A scan that throws yields exactly one transient-read error entry with the failure's text.
ui::Task<LibraryScan> load_library_rows(std::filesystem::path folder);

}  // namespace app
