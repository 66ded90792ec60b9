#pragma once
// The history panel: the lesson files of one folder tree, one collapsible row each with its title, generation
// state and source book; only the lessons of the selected book while one is selected.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/common/uuid.hpp"
#include "app/library_scan/library_scan.hpp"
#include "app/supervisor/supervisor.hpp"
#include "ui/component.hpp"

namespace app {

// A scan as the panel holds it, shared by the rows it draws.
using HistoryScan = std::shared_ptr<const std::vector<LibraryEntry>>;

// The folder tree's lesson files in scan order, on the calling thread; a folder that does not exist has none.
HistoryScan scan_history_folder(const std::filesystem::path& folder);

// The places in `scan` of the entries the panel lists, in scan order: with a book, the lessons that name it as
// their source; without one, every lesson and the files that cannot be read, with their error. An unreadable
// file names no book, so it belongs to no book's list.
std::vector<std::size_t> history_filter(const std::vector<LibraryEntry>& scan, const std::optional<Uuid>& book_id);

// A lesson file's generation state in its debug form: "Ready", "Generating { last_block_idx: 3 }",
// "Errored { reason: \"…\" }" (the reason quoted, with quotes, backslashes and control characters escaped).
std::string lesson_state_text(const LessonGenerationState& state);

// Rows drawn with the scan's result; the rest follow in steps of kHistoryRowStep, one step per frame, so that
// a large folder shows its first rows as soon as it is scanned and a new filter redraws little at once.
inline constexpr std::size_t kHistoryFirstRows = 50;
inline constexpr std::size_t kHistoryRowStep = 400;

struct HistoryPanelProps {
  ui::Signal<std::string> scan_folder;     // the folder to list, as path text
  std::optional<Uuid> filter_book_id;      // the selected book at the composer's render; none: all lessons
  // The generation status: when a run ends (Done or Failed) the folder is scanned again, so that the lessons it
  // saved are listed.
  ui::Signal<DaemonStatus> daemon_status;

  bool operator==(const HistoryPanelProps&) const = default;
  // Scans on a worker thread when the folder or the filter changes and after each run, keeping the last list on
  // show meanwhile; the filter is applied to that list at once.
  ui::Node render(ui::Scope& scope) const;
};

}  // namespace app
