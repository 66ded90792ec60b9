#pragma once
// Book pack run reconciliation: a book run's events change its record in library.json only while the request in
// flight still names an active run of the same request and attempt, and the book's preview and mapping are still
// those the run was made from. Each call loads the library, changes one run and saves it whole, in one step.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "app/book/library/records.hpp"
#include "app/ipc/protocol.hpp"
#include "engine/json.hpp"

namespace app {

enum class ReconcileResult : std::uint8_t {
  Applied,            // the run was changed and library.json saved
  NotApplied,         // stale, uncorrelated or inconsistent: nothing changed or saved
  PersistenceFailed,  // the save failed; library.json keeps its previous content (BookStoreError::PersistenceFailed)
};

// A lesson or error for the run as a whole: success with the lesson's JSON, or failure with a text.
struct RunOutcomeChange {
  bool success = false;
  engine::json::Value result;  // success
  std::string error;           // failure
};

// A lesson or error for one session of the run.
struct SessionItemChange {
  Uuid session_id;
  std::uint32_t order = 0;
  BookSessionItemStatus status = BookSessionItemStatus::Saved;  // Saved or Failed
  std::optional<std::string> lesson_id;
  std::optional<std::string> lesson_path;  // the lesson file's name
  std::optional<std::string> error;
};

// `correlation` is the supervisor's active correlation (not the event's); `root` holds library.json.
// A run outcome is refused on a run that has item records; success completes the run and stores the result,
// failure fails it and keeps an earlier result.
ReconcileResult reconcile_run_outcome(const std::filesystem::path& root, const IpcCorrelation& correlation,
                                      const RunOutcomeChange& change);

// Refused unless the run's saved and failed item records are exactly these counts and none is unfinished; then
// completed (all saved, also 0 of 0), partial (some saved) or failed.
ReconcileResult reconcile_pack_completion(const std::filesystem::path& root, const IpcCorrelation& correlation,
                                          std::uint32_t saved_count, std::uint32_t failed_count);

// Refused unless the snapshot's session inputs hold (session id, order); updates the first item record of that
// pair (given fields replace, absent ones keep) or appends one. The run's own status stays.
ReconcileResult reconcile_session_item(const std::filesystem::path& root, const IpcCorrelation& correlation,
                                       const SessionItemChange& change);

// The run's request ended without the daemon's end of it (the daemon was lost or did not start): the run is no
// longer generated and is not left active. Its unfinished item records fail with `message`; the run is completed
// when every session is saved, else partial (some saved) or failed, with `message` as its error; it can then be
// resumed.
ReconcileResult reconcile_run_interrupted(const std::filesystem::path& root, const IpcCorrelation& correlation,
                                          const std::string& message);

}  // namespace app
