/*
 * Checks how one event about a book run changes the stored library. Each table row starts from the
 * shared fixture, alters the library, the correlation or neither, saves the library to its own
 * temporary folder and passes one change to the reconcile function for its type. A row expecting
 * NotApplied then needs the file's text unchanged, while an applied row needs the reloaded library
 * to equal the stored one plus the row's edits to its last run. Two further tests cover a missing
 * library file and a save that fails.
 */
#include "app/ipc/reconcile.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "app/book/library/store.hpp"
#include "support/book_run.hpp"
#include "testing/env.hpp"

namespace app {
namespace {

namespace fs = std::filesystem;

using namespace testing_support::book_run;

// Equals none of the fixture's ids, so a row can use it as a request, attempt or run that does not
// match.
const Uuid kOther = *Uuid::parse("0190a1b2-c3d4-7e5f-8a9b-0000000000ff");

// Builds a stored record whose two optional fields before the error stay empty; rows that compare
// those fields spell the record out instead.
BookSessionItemRecord item(const Uuid& session, std::uint32_t order, BookSessionItemStatus status,
                           std::optional<std::string> error = std::nullopt) {
  return {session, order, status, std::nullopt, std::nullopt, std::move(error)};
}

// Gives the two bare counts of reconcile_pack_completion a type of their own, so they can be one
// alternative of Change.
struct Completion {
  std::uint32_t saved, failed;
};
using Change = std::variant<RunOutcomeChange, Completion, SessionItemChange>;

// Picks the entry point by the alternative held. The last line uses std::get without a test, so a
// fourth alternative added to Change without a branch here would throw std::bad_variant_access.
ReconcileResult apply(const fs::path& root, const IpcCorrelation& c, const Change& change) {
  if (const auto* o = std::get_if<RunOutcomeChange>(&change)) return reconcile_run_outcome(root, c, *o);
  if (const auto* p = std::get_if<Completion>(&change)) return reconcile_pack_completion(root, c, p->saved, p->failed);
  return reconcile_session_item(root, c, std::get<SessionItemChange>(change));
}

// The error text is empty, yet the success rows expect the run's error to be unset rather than set
// to an empty string.
const RunOutcomeChange kSuccess{true, engine::json::Value("lesson"), ""};
// Carries a default JSON value as its result; the row with an earlier result checks that this
// value does not replace "old".
const RunOutcomeChange kFailure{false, engine::json::Value(), "model gone"};
// The event carries no error. The row with a stored "quota" error relies on this to show that an
// absent error leaves the stored one in place.
SessionItemChange saved_item(const Uuid& session, std::uint32_t order) {
  return {session, order, BookSessionItemStatus::Saved, "l1", "mot-l1.json", std::nullopt};
}

TEST(Reconcile, TableOfStoredRunAndEventToOutcome) {
  using R = BookRunRecord;
  using L = BookLibrary;
  using C = IpcCorrelation;
  struct Row {
    const char* name;
    std::function<void(L&)> stored;    // the library as stored before the event
    std::function<void(C&)> corr;      // the active correlation
    Change change;
    ReconcileResult result;
    // Null in the rows expecting NotApplied. The loop moves on before calling it there, because
    // calling an empty std::function throws.
    std::function<void(R&)> expected;  // the run after an applied change
  };
  // Generic, so the same lambda fits both the library slot and the correlation slot of a row.
  const auto none = [](auto&) {};
  // The explicit reference return matters: with a deduced type the lambda would return a copy, and
  // the rows' edits would be lost without an error. Index 0 exists because the fixture holds one
  // run.
  const auto run = [](L& l) -> R& { return l.runs[0]; };
  // Completion{0, 0} and saved_item(kSession1, 1) are both applied to the untouched fixture, as
  // two rows show. Most refusal rows reuse one of them with a single alteration, so that
  // alteration is what explains the refusal. Keep to one alteration when adding a row.
  const std::vector<Row> rows = {
      // Run outcome.
      {"success on a run without items", none, none, kSuccess, ReconcileResult::Applied,
       [](R& r) {
         r.status = BookRunStatus::Completed;
         r.result = engine::json::Value("lesson");
       }},
      {"success replaces a result and clears the error",
       [&](L& l) {
         run(l).result = engine::json::Value("old");
         run(l).error = "earlier";
       },
       none, kSuccess, ReconcileResult::Applied,
       [](R& r) {
         r.status = BookRunStatus::Completed;
         r.result = engine::json::Value("lesson");
         r.error.reset();
       }},
      {"failure keeps an earlier result", [&](L& l) { run(l).result = engine::json::Value("old"); }, none, kFailure,
       ReconcileResult::Applied,
       [](R& r) {
         r.status = BookRunStatus::Failed;
         r.error = "model gone";
       }},
      {"outcome on a run with item records",
       [&](L& l) { run(l).item_records = {item(kSession1, 1, BookSessionItemStatus::Saved)}; }, none, kSuccess,
       ReconcileResult::NotApplied, nullptr},
      // Pack completion.
      {"0 and 0 on a run without records", none, none, Completion{0, 0}, ReconcileResult::Applied,
       [](R& r) { r.status = BookRunStatus::Completed; }},
      {"2 saved while one record is pending",
       [&](L& l) {
         // The two Saved records agree with the reported 2 and 0, so only the Pending third record
         // stands in the way.
         run(l).item_records = {item(kSession1, 1, BookSessionItemStatus::Saved),
                                item(kSession2, 2, BookSessionItemStatus::Saved),
                                item(kSession2, 3, BookSessionItemStatus::Pending)};
       },
       none, Completion{2, 0}, ReconcileResult::NotApplied, nullptr},
      {"2 saved against three saved records",
       [&](L& l) {
         // Nothing is pending here, but three saved records disagree with the reported two.
         run(l).item_records = {item(kSession1, 1, BookSessionItemStatus::Saved),
                                item(kSession2, 2, BookSessionItemStatus::Saved),
                                item(kSession2, 3, BookSessionItemStatus::Saved)};
       },
       none, Completion{2, 0}, ReconcileResult::NotApplied, nullptr},
      {"1 and 1 makes it partial",
       [&](L& l) {
         // One Saved and one Failed record match the reported 1 and 1, and the mix gives Partial;
         // the next row has no saved record and gives Failed.
         run(l).item_records = {item(kSession1, 1, BookSessionItemStatus::Saved),
                                item(kSession2, 2, BookSessionItemStatus::Failed)};
       },
       none, Completion{1, 1}, ReconcileResult::Applied, [](R& r) { r.status = BookRunStatus::Partial; }},
      {"0 and 2 makes it failed",
       [&](L& l) {
         run(l).item_records = {item(kSession1, 1, BookSessionItemStatus::Failed),
                                item(kSession2, 2, BookSessionItemStatus::Failed)};
       },
       none, Completion{0, 2}, ReconcileResult::Applied, [](R& r) { r.status = BookRunStatus::Failed; }},
      // Session items.
      {"known session without a record appends one", none, none, saved_item(kSession1, 1), ReconcileResult::Applied,
       [](R& r) {
         // The fixture run has no item records, so the list afterwards holds exactly the one built
         // from the event.
         r.item_records = {{kSession1, 1, BookSessionItemStatus::Saved, "l1", "mot-l1.json", std::nullopt}};
       }},
      {"a failed record later saved keeps its error",
       [&](L& l) { run(l).item_records = {item(kSession1, 1, BookSessionItemStatus::Failed, "quota")}; }, none,
       saved_item(kSession1, 1), ReconcileResult::Applied,
       [](R& r) { r.item_records = {{kSession1, 1, BookSessionItemStatus::Saved, "l1", "mot-l1.json", "quota"}}; }},
      {"pair not among the session inputs, even with a record",
       [&](L& l) { run(l).item_records = {item(kSession1, 2, BookSessionItemStatus::Pending)}; }, none,
       saved_item(kSession1, 2), ReconcileResult::NotApplied, nullptr},
      // The gate.
      {"correlation without attempt, run without attempt", [&](L& l) { run(l).attempt_id.reset(); },
       [](C& c) { c.attempt_id.reset(); }, Completion{0, 0}, ReconcileResult::Applied,
       [](R& r) { r.status = BookRunStatus::Completed; }},
      {"correlation without attempt, run with one", none, [](C& c) { c.attempt_id.reset(); }, Completion{0, 0},
       ReconcileResult::NotApplied, nullptr},
      {"an earlier attempt after resumption", [&](L& l) { run(l).attempt_id = kOther; }, none, Completion{0, 0},
       ReconcileResult::NotApplied, nullptr},
      {"cancelled run", [&](L& l) { run(l).status = BookRunStatus::Cancelled; }, none, saved_item(kSession1, 1),
       ReconcileResult::NotApplied, nullptr},
      {"completed run", [&](L& l) { run(l).status = BookRunStatus::Completed; }, none, saved_item(kSession1, 1),
       ReconcileResult::NotApplied, nullptr},
      {"partial run", [&](L& l) { run(l).status = BookRunStatus::Partial; }, none, saved_item(kSession1, 1),
       ReconcileResult::NotApplied, nullptr},
      {"failed run", [&](L& l) { run(l).status = BookRunStatus::Failed; }, none, saved_item(kSession1, 1),
       ReconcileResult::NotApplied, nullptr},
      {"run without request id", [&](L& l) { run(l).request_id.reset(); }, none, Completion{0, 0},
       ReconcileResult::NotApplied, nullptr},
      {"another request", none, [](C& c) { c.request_id = kOther; }, Completion{0, 0}, ReconcileResult::NotApplied,
       nullptr},
      {"correlation without source identity", none, [](C& c) { c.source_identity.reset(); }, Completion{0, 0},
       ReconcileResult::NotApplied, nullptr},
      {"correlation without run id", none, [](C& c) { c.run_id.reset(); }, Completion{0, 0},
       ReconcileResult::NotApplied, nullptr},
      {"preview imported again", [](L& l) { l.books.at(kBook).preview->preview_revision = "preview-2"; }, none,
       Completion{0, 0}, ReconcileResult::NotApplied, nullptr},
      {"new source identity", [](L& l) { l.books.at(kBook).preview->source_sha256 = "sha256:new"; }, none,
       Completion{0, 0}, ReconcileResult::NotApplied, nullptr},
      {"mapping changed", [](L& l) { l.books.at(kBook).mapping->revision = "map-2"; }, none, Completion{0, 0},
       ReconcileResult::NotApplied, nullptr},
      {"mapping of another preview", [](L& l) { l.books.at(kBook).mapping->preview_revision = "preview-0"; }, none,
       Completion{0, 0}, ReconcileResult::NotApplied, nullptr},
      {"preview not ready", [](L& l) { l.books.at(kBook).preview->status = PreviewStatus::Importing; }, none,
       Completion{0, 0}, ReconcileResult::NotApplied, nullptr},
      {"mapping pages beyond the preview", [](L& l) { l.books.at(kBook).mapping->sessions[1].pages.end = 11; }, none,
       Completion{0, 0}, ReconcileResult::NotApplied, nullptr},
      {"book gone", [](L& l) { l.books.clear(); }, none, Completion{0, 0}, ReconcileResult::NotApplied, nullptr},
      {"the second of two runs is the one named",
       [&](L& l) {
         // Copied before the insertion, then given another run id, so the two runs differ in
         // nothing else. The copy goes in front, which moves the named run from index 0 to index
         // 1; code that simply took the first run would fail this row.
         R other = run(l);
         other.snapshot.run_id = kOther;
         l.runs.insert(l.runs.begin(), other);
       },
       none, Completion{0, 0}, ReconcileResult::Applied, [](R& r) { r.status = BookRunStatus::Completed; }},
  };
  for (const auto& row : rows) {
    // Adds the row's name to a failure message, as all rows share the same assertions.
    SCOPED_TRACE(row.name);
    testing_support::TempDir root;
    BookLibrary stored = library_with_run();
    row.stored(stored);
    // A failure here ends the whole test, not just this row.
    ASSERT_TRUE(save_library(root.path(), stored));
    // Read after the save, so it is the exact text that a refused event must leave behind.
    const std::string before = testing_support::read_text(library_path(root.path()));
    IpcCorrelation c = correlation();
    row.corr(c);

    EXPECT_EQ(apply(root.path(), c, row.change), row.result);

    if (row.result == ReconcileResult::NotApplied) {
      // Compares raw text instead of parsed content, so a rewrite that only changed the formatting
      // would fail too.
      EXPECT_EQ(testing_support::read_text(library_path(root.path())), before);
      continue;
    }
    BookLibrary expected = stored;
    // The named run is last in every row: it is the only one, or it follows the inserted copy.
    row.expected(expected.runs.back());
    // Comparing the whole library also catches changes to the books or to the other run.
    EXPECT_EQ(load_library(root.path()), expected);
  }
}

// The correlation and counts are ones the fixture accepts, so the missing file is the only
// obstacle. The call must not create a library either.
TEST(Reconcile, WithoutLibraryNothingIsApplied) {
  testing_support::TempDir root;
  EXPECT_EQ(reconcile_pack_completion(root.path(), correlation(), 0, 0), ReconcileResult::NotApplied);
  EXPECT_FALSE(fs::exists(library_path(root.path())));
}

// Uses an event that would otherwise be applied, so the result depends on the write alone.
TEST(Reconcile, FailedSaveIsPersistenceFailedAndLeavesTheFile) {
  testing_support::TempDir root;
  ASSERT_TRUE(save_library(root.path(), library_with_run()));
  const std::string before = testing_support::read_text(library_path(root.path()));
  // Files may not grow past 100 bytes, so the new library.json cannot be written (the old one is still read).
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // The default action of SIGXFSZ ends the process; once it is ignored, an oversized write fails
  // with an error the code can report.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  // Starts from the old limits to keep the hard limit, so the soft one can be raised again without
  // privileges.
  rlimit tiny = old;
  tiny.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  // The result is kept and checked only after the limit is restored, because the limit covers the
  // whole process, including test output sent to a file.
  const ReconcileResult r = reconcile_pack_completion(root.path(), correlation(), 0, 0);
  setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(r, ReconcileResult::PersistenceFailed);
  EXPECT_EQ(testing_support::read_text(library_path(root.path())), before);
}

}  // namespace
}  // namespace app
