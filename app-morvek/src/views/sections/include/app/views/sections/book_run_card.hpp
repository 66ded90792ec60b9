#pragma once
// The book run card, in the place after the generate button while there is a current book run: the run's state
// and its item rows with the resume, cancel and regenerate actions.

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/book/library/errors.hpp"
#include "app/book/library/records.hpp"
#include "app/ipc/protocol.hpp"
#include "app/settings/settings.hpp"
#include "app/views/sections/live_section.hpp"
#include "ui/component.hpp"
#include "ui/task.hpp"

namespace app {

// Drawn while `current_book_run` holds a run; the live section keeps it mounted while there is none, so that an
// action under way when another book is selected ends all the same. It sits outside the part of the section that
// the composer's lock disables: its buttons follow only their own conditions, and wait (disabled) while one of its
// actions saves library.json. A failed action's text is drawn on the card until the next action on the same run
// succeeds.
struct BookRunCardProps {
  LiveHandles live;
  bool operator==(const BookRunCardProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// The pack folder of a resumed run: "pack-resume-" and the run id, an id the pack store accepts.
std::string resume_pack_id(const Uuid& run_id);

// The request that resumes `run` (as prepare_resume left it) for `inputs`. Everything comes from what the run
// stored, except the provider (base URL, key and model of `settings`: library.json keeps no key) and a stored
// difficulty that is none of "beginner", "intermediate" and "advanced", which gives way to `form_difficulty`. A
// rotation count that is no integer from 0 to 255 is left out; "max_lessons" never goes.
ResumeBookPack resume_book_pack_request(const BookRunRecord& run, std::vector<SessionInput> inputs,
                                        const Settings& settings, std::string_view form_difficulty);

// Prepares run `run_id` of the book in library.json (loaded, changed and saved in one job on a worker) and builds
// its request on the UI thread once that is done. A run that is gone or has no stored request id is refused before
// anything changes (MappingStale); prepare_resume's refusals pass through; a save that fails, or a library.json
// that cannot be read, gives PersistenceFailed. An active run whose every session was saved has nothing left to
// make: its completion never came (the program was closed before it), so it is saved completed instead, and the
// result is no request (ResumeFinished).
struct ResumeFinished {
  BookRunRecord run;  // as saved, completed
};
[[nodiscard]] ui::Task<std::expected<std::variant<ResumeBookPack, ResumeFinished>, BookError>>
build_resume_book_pack_request(LiveHandles live, Uuid book_id, Uuid run_id);

// The card's three actions, each a task whose load, change and save of library.json run in one job on a worker.
// Each gives the text to draw on the card when it failed (and then has logged and sent nothing), or nothing when
// it went through. When the card shows another book's run by the time the job has ended, the action's log line
// and current run are left out (a resume's request still goes). A task dropped before its job ended leaves
// library.json as the job saved it and does the steps after the save (log line, request, current run) not at all.
// "↻ Tiếp tục / Thử lại": logs "[book] Resuming run {} for pending/failed sessions" and sends the request; a run
// completed instead logs "[book] Run {} had every session saved: completed" and the card then shows it. It
// first waits for the stored API key as `api_key_ready` does, and leaves the run as it was when that refuses.
[[nodiscard]] ui::Task<std::optional<std::string>> resume_book_pack_click(LiveHandles live, Uuid book_id, Uuid run_id);
// "⛔ Hủy": the first active run with these ids becomes cancelled in library.json; the card then shows it.
[[nodiscard]] ui::Task<std::optional<std::string>> cancel_book_run(LiveHandles live, Uuid book_id, Uuid run_id);
// "↻ Tạo lại": the session goes back to pending in run `run_id` (the run the card shows); the card then shows the
// book's newest run that is not cancelled.
[[nodiscard]] ui::Task<std::optional<std::string>> mark_session_regeneration(LiveHandles live, Uuid book_id,
                                                                           Uuid run_id, Uuid session_id);

}  // namespace app
