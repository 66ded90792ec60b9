/*
 * Applies a reported outcome to the stored run it belongs to, provided the run and its book still
 * match the ids and revisions in the correlation. The four public functions differ only in the
 * change they hand to one shared template, which loads the library, finds the run, lets the change
 * edit it in memory and saves. A change that returns false ends the call before the save, so its
 * report leaves nothing behind.
 */
#include "app/ipc/reconcile.hpp"

#include <algorithm>

#include "app/book/library/store.hpp"

namespace app {

namespace {

// The first run that the correlation names, active and of the same attempt and snapshot identity.
BookRunRecord* find_run(BookLibrary& library, const IpcCorrelation& c) {
  for (auto& run : library.runs) {
    const auto& s = run.snapshot;
    // The ids are dereferenced without a test here, so names_all_ids() has to be checked before
    // this function is called, as reconcile does.
    if (s.book_id != *c.book_id || s.run_id != *c.run_id) continue;
    if (!run.request_id || *run.request_id != *c.request_id) continue;
    // Once an outcome has moved the run out of Active, a repeated or late report finds no run and
    // ends as NotApplied.
    if (run.status != BookRunStatus::Active) continue;
    if (run.attempt_id != c.attempt_id) continue;
    // An unset revision rejects the run. book_still_matches dereferences the same three fields
    // untested and relies on this check having come first.
    if (!c.source_identity || !c.preview_revision || !c.mapping_revision) continue;
    if (*c.source_identity != s.source_identity || *c.preview_revision != s.preview_revision ||
        *c.mapping_revision != s.mapping_revision) {
      continue;
    }
    return &run;
  }
  return nullptr;
}

// The book is still the one the run was made from: ready preview and mapping of the correlation's revisions.
bool book_still_matches(const BookLibrary& library, const IpcCorrelation& c) {
  auto it = library.books.find(*c.book_id);
  if (it == library.books.end()) return false;
  const BookSession& book = it->second;
  if (!book.preview || !book.mapping || book.preview->status != PreviewStatus::Ready) return false;
  const PreviewArtifact& preview = *book.preview;
  const BookSessionMappingSet& mapping = *book.mapping;
  if (preview.source_sha256 != *c.source_identity || preview.preview_revision != *c.preview_revision ||
      mapping.revision != *c.mapping_revision || mapping.preview_revision != preview.preview_revision) {
    return false;
  }
  // Equal revisions alone are not enough: the mapping must also still validate against the
  // preview.
  return validate_book_mapping(mapping, preview).has_value();
}

template <class Change>
ReconcileResult reconcile(const std::filesystem::path& root, const IpcCorrelation& c, Change&& change) {
  if (!c.names_all_ids()) return ReconcileResult::NotApplied;
  // Held until return, so that load, change and save form one step and no other holder can save in
  // between.
  const auto held = hold_library();
  BookLibrary library = load_library(root);
  // Points into the local library, so editing the run edits what save_library writes.
  BookRunRecord* run = find_run(library, c);
  if (!run || !book_still_matches(library, c)) return ReconcileResult::NotApplied;
  if (!change(*run)) return ReconcileResult::NotApplied;
  if (!save_library(root, library)) return ReconcileResult::PersistenceFailed;
  return ReconcileResult::Applied;
}

}  // namespace

ReconcileResult reconcile_run_outcome(const std::filesystem::path& root, const IpcCorrelation& correlation,
                                      const RunOutcomeChange& change) {
  return reconcile(root, correlation, [&](BookRunRecord& run) {
    // A run with item records is not ended by a single outcome for the whole run.
    if (!run.item_records.empty()) return false;
    if (change.success) {
      run.status = BookRunStatus::Completed;
      run.result = change.result;
      run.error.reset();
    } else {
      run.status = BookRunStatus::Failed;
      run.error = change.error;
    }
    return true;
  });
}

ReconcileResult reconcile_pack_completion(const std::filesystem::path& root, const IpcCorrelation& correlation,
                                          std::uint32_t saved_count, std::uint32_t failed_count) {
  return reconcile(root, correlation, [&](BookRunRecord& run) {
    const auto count = [&](BookSessionItemStatus s) {
      return static_cast<std::size_t>(std::count_if(run.item_records.begin(), run.item_records.end(),
                                                    [s](const auto& r) { return r.status == s; }));
    };
    const std::size_t saved = count(BookSessionItemStatus::Saved);
    const std::size_t failed = count(BookSessionItemStatus::Failed);
    // The reported counts must equal the recorded ones, with no record in another status. With 2
    // saved, 1 failed and a report of 2 and 1, 3 records equal 2 + 1 and the run becomes Partial;
    // a fourth, unfinished record would refuse the report.
    if (saved != saved_count || failed != failed_count || run.item_records.size() != saved + failed) return false;
    if (saved_count == run.item_records.size()) run.status = BookRunStatus::Completed;
    else if (saved_count > 0) run.status = BookRunStatus::Partial;
    else run.status = BookRunStatus::Failed;
    return true;
  });
}

ReconcileResult reconcile_session_item(const std::filesystem::path& root, const IpcCorrelation& correlation,
                                       const SessionItemChange& change) {
  return reconcile(root, correlation, [&](BookRunRecord& run) {
    const auto& inputs = run.snapshot.session_inputs;
    // Both id and order must match an input of the snapshot, or the report could add an item the
    // run never had.
    const bool known = std::any_of(inputs.begin(), inputs.end(), [&](const SessionInput& s) {
      return s.session_id == change.session_id && s.order == change.order;
    });
    if (!known) return false;
    auto it = std::find_if(run.item_records.begin(), run.item_records.end(), [&](const BookSessionItemRecord& r) {
      return r.session_id == change.session_id && r.order == change.order;
    });
    if (it == run.item_records.end()) {
      run.item_records.push_back({change.session_id, change.order, change.status, change.lesson_id,
                                  change.lesson_path, change.error});
      return true;
    }
    it->status = change.status;
    // An unset field keeps the stored value, so a later report with only a status does not erase
    // the lesson recorded earlier.
    if (change.lesson_id) it->lesson_id = change.lesson_id;
    if (change.lesson_path) it->lesson_path = change.lesson_path;
    if (change.error) it->error = change.error;
    return true;
  });
}

ReconcileResult reconcile_run_interrupted(const std::filesystem::path& root, const IpcCorrelation& correlation,
                                          const std::string& message) {
  return reconcile(root, correlation, [&](BookRunRecord& run) {
    bool any_saved = false;
    for (auto& r : run.item_records) {
      if (r.status == BookSessionItemStatus::Saved) {
        // Saved items survive the interruption, and items that had already failed keep their own
        // error.
        any_saved = true;
      } else if (r.status != BookSessionItemStatus::Failed) {
        r.status = BookSessionItemStatus::Failed;
        r.error = message;
      }
    }
    const auto& inputs = run.snapshot.session_inputs;
    // Judged by the snapshot's inputs, since an item never reported has no record: 3 inputs with 2
    // saved records give Partial. The empty test is needed because all_of is true for an empty
    // range.
    const bool all_saved = !inputs.empty() && std::all_of(inputs.begin(), inputs.end(), [&](const SessionInput& i) {
      auto r = std::find_if(run.item_records.begin(), run.item_records.end(), [&](const BookSessionItemRecord& x) {
        return x.session_id == i.session_id && x.order == i.order;
      });
      return r != run.item_records.end() && r->status == BookSessionItemStatus::Saved;
    });
    // If every item was saved before the interruption, nothing was lost, so the message is not
    // stored.
    if (all_saved) {
      run.status = BookRunStatus::Completed;
      return true;
    }
    run.status = any_saved ? BookRunStatus::Partial : BookRunStatus::Failed;
    run.error = message;
    return true;
  });
}

}  // namespace app
