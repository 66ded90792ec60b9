#pragma once
// The live-generation section: the form from which the author asks for a lesson pack (template picker, request
// fields, source, instruction prompt, generate button) and the place where the run is watched (book run card or
// book generation box, status line, block skeletons, pack card, event log).
//
// The section owns the form's values (`LiveForm`); everything else comes from the composer and the root as
// props. The pieces inside it that act on both get them together as `LiveHandles`.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/book/library/records.hpp"
#include "app/ipc/protocol.hpp"
#include "app/settings/settings.hpp"
#include "app/supervisor/supervisor.hpp"
#include "app/views/model_setup/key_keeping.hpp"
#include "app/views/sections/scope_section.hpp"
#include "engine/json.hpp"
#include "ui/component.hpp"

namespace app {

// The source name of typed or pasted text.
inline constexpr std::string_view kPastedSourceName = "pasted-text.txt";
// The start of the marker text that a loaded built-in template leaves in the source field.
inline constexpr std::string_view kBundledTemplatePrefix = "[Bundled template:";
inline constexpr std::string_view kDefaultInstructionPrompt =
    "Tạo bài học chuẩn chất lượng Brilliant: mỗi bước được giàn giáo kiến thức, trực quan nhất có thể, với các gợi "
    "ý dự đoán trước khi hiển thị lời giải.";

// What the author types and picks in the section's form, with the start values below. The composer keeps them
// with its own state, which outlives a mode change in the App, and provides them by context, so that the section
// mounted again shows what the author wrote; a section without them makes its own. Nothing of it is saved.
struct LiveInputs {
  ui::Signal<std::string> topic_slug;                // "churchianity"
  ui::Signal<std::string> difficulty;                // "beginner", "intermediate" or "advanced"; "beginner"
  ui::Signal<std::string> target_language;           // "Vietnamese"
  ui::Signal<std::optional<std::uint32_t>> max_lessons;  // none: no limit
  ui::Signal<std::string> source_text;               // empty
  ui::Signal<std::string> instruction_prompt;        // kDefaultInstructionPrompt
  ui::Signal<std::string> source_name;               // kPastedSourceName
  // The book selected when the source was last reset for a book (none: no book); unknown before the first reset.
  ui::Signal<std::optional<std::optional<Uuid>>> source_book;

  static LiveInputs create();
  bool operator==(const LiveInputs&) const = default;
};

struct LiveSectionProps {
  ui::Signal<DaemonStatus> daemon_status;
  ui::Signal<EventLog> event_log;
  ui::Signal<Settings> settings;
  ui::Signal<BlockTypeSet> enabled_block_types;
  ui::Signal<std::uint8_t> rotation_count;
  ui::Signal<std::string> pedagogy_style;
  ui::Coroutine<DaemonRequest> generation_coroutine;
  ui::Signal<std::optional<engine::json::Value>> lesson_draft;
  ui::Signal<std::optional<PackProgress>> pack_run_view;
  ui::Signal<std::optional<BookGenerationState>> generation_state;
  ui::Signal<std::optional<BookRunRecord>> current_book_run;
  ui::Signal<std::optional<BookSession>> selected_book;
  // Raised after the book run card saved library.json, so that the composer reads what was saved.
  ui::Signal<std::uint64_t> library_revision;
  // The composer's lock: the form and the pack card's controls are disabled, the book run card is not.
  bool locked = true;

  bool operator==(const LiveSectionProps&) const = default;
  ui::Node render(ui::Scope& scope) const;
};

// The reads of dropped and chosen source files (source_intake.hpp): the newest one started, the file it reads
// while it runs, and how it failed.
struct SourceIntake {
  struct Failure {
    std::string name;
    std::string message;
    std::string source;  // the source text when the read failed; the failure is shown while it stays
    bool operator==(const Failure&) const = default;
  };
  std::uint64_t newest = 0;
  std::string reading;  // empty: no read under way
  std::optional<Failure> failure;
  bool operator==(const SourceIntake&) const = default;
};

// The restores of the newest unfinished pack (pack_card.hpp): the newest one started, whose result alone may be
// shown, and how many scans of the packs folder are still under way. The generate button waits for them: the first
// scan of a process may rewrite a manifest, and every scan removes temporary files of saves it finds there.
struct PackRestore {
  std::uint64_t newest = 0;
  std::uint32_t scanning = 0;
  bool operator==(const PackRestore&) const = default;
};

// Generation requests that wait for the stored API key to be read, and why the last one was not sent (empty:
// it was, or none was refused).
struct KeyWait {
  std::uint32_t waiting = 0;
  std::string refused;
  bool operator==(const KeyWait&) const = default;
};

// The section's signals: the author's inputs, and the state of the work the section runs, made fresh at each mount
// (a read, restore or key wait of an earlier mount ended with its tasks).
struct LiveForm {
  ui::Signal<std::string> topic_slug;
  ui::Signal<std::string> difficulty;
  ui::Signal<std::string> target_language;
  ui::Signal<std::optional<std::uint32_t>> max_lessons;
  ui::Signal<std::string> source_text;
  ui::Signal<std::string> instruction_prompt;
  ui::Signal<std::string> source_name;
  ui::Signal<std::optional<std::optional<Uuid>>> source_book;
  ui::Signal<bool> retry_confirmed;                  // false
  ui::Signal<SourceIntake> intake;                   // no read
  ui::Signal<PackRestore> restore;                   // no restore
  ui::Signal<KeyWait> key_wait;                      // nothing waits
  // Whether the file dialog of "📁 Chọn tệp" is open: a click meanwhile (the second of a double click, which
  // comes before the dialog shows) opens no second dialog.
  std::shared_ptr<bool> choosing_file;

  // Over fresh inputs, or over the ones given.
  static LiveForm create();
  static LiveForm create(const LiveInputs& inputs);
  bool operator==(const LiveForm&) const = default;
};

// The props and the form together: what the handlers and the pieces placed inside the section act on.
struct LiveHandles {
  LiveSectionProps props;
  LiveForm form;
  // The start-up read of the stored API key, when the root keeps the key in a credential store.
  std::optional<ui::Signal<KeyLookupState>> key_lookup;
  bool operator==(const LiveHandles&) const = default;
};

// A generation is under way: the status is Starting or Progress.
bool generation_busy(const DaemonStatus& status);

// A dropped file is shown as loaded: a name other than kPastedSourceName, a text that is not empty and that does
// not begin with the template marker.
bool source_file_loaded(std::string_view source_name, std::string_view source_text);

// The generate button is enabled: no generation under way, a source with something besides white space that is
// not the template marker, and at least one block kind.
bool can_generate(const DaemonStatus& status, std::string_view source_text, const BlockTypeSet& enabled);

// The maximum lesson count typed in the form: the trimmed text as an unsigned 32-bit count of at least 1; none
// for anything else (empty, 0, a sign "-", other characters, too large).
std::optional<std::uint32_t> parse_max_lessons(std::string_view text);

// The most skeletons shown at once: the step number comes from the daemon, and a step far beyond any pack's size
// must not stall the window with cards.
inline constexpr std::uint32_t kMaxSkeletons = 12;

// How many block skeletons stand for the generation: one while starting, step_n (at most kMaxSkeletons) during
// progress, none otherwise.
std::uint32_t skeleton_count(const DaemonStatus& status);

}  // namespace app
