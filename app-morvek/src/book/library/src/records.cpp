/*
 * Turns the book library and its parts into JSON text and back, and keeps API keys and unwritable
 * paths out of what is written. The tables and codecs in engine::json tie each JSON key to a
 * struct member, and the engine walks them in both directions, so a change to a table changes the
 * stored format. Reading goes straight through the engine, and scrubbing the keys is left to the
 * caller. The library writers first check the book paths, then pick the library itself or a
 * key-free copy, and only then produce text. Nothing is kept between calls.
 */
#include "app/book/library/records.hpp"

#include "engine/json_codec.hpp"
#include "engine/utf8.hpp"

namespace engine::json {

namespace {
// Shared by all records below: a key the table does not name is skipped on reading, so a file with
// extra keys still loads, and an optional without a value is written as null. A skipped key is not
// stored anywhere, so it is gone after the next save.
constexpr RecordPolicy kLenient{UnknownKeys::Skip, AbsentOptional::WriteNull};
}  // namespace

// A path field: a string ("path string" in type errors). Its text must be valid UTF-8 to be written, which the
// writers below check before anything is written.
template <>
struct Codec<std::filesystem::path> {
  template <class S>
  static bool read(S& s, std::filesystem::path& out) {
    static constexpr detail::Expect exp{"", "path string"};
    std::string text;
    if (!s.read_string(text, exp)) return false;
    // The text becomes the path as it stands. Whether it lies inside the storage root is decided
    // at use, by preview_file and source_file.
    out = std::move(text);
    return true;
  }
  // Writes the path's own bytes without conversion or check, so a caller that skips paths_ok could
  // put invalid UTF-8 into the JSON.
  static void write(Writer& w, const std::filesystem::path& v) { w.string(v.native()); }
};

// A page pair [first, last]: an array of exactly two page numbers.
template <>
struct Codec<std::pair<std::uint32_t, std::uint32_t>> {
  template <class S>
  static bool read(S& s, std::pair<std::uint32_t, std::uint32_t>& out) {
    static constexpr detail::Expect exp{"", "a tuple of size 2"};
    return s.read_seq(exp, [&](auto& seq) {
      // Pointers to both halves let one loop fill them in order: element 0 goes to first, element
      // 1 to second.
      std::uint32_t* parts[] = {&out.first, &out.second};
      for (std::size_t i = 0; i < 2; ++i) {
        bool got = false;
        if (!seq.next(got, [&](auto& sub) { return Codec<std::uint32_t>::read(sub, *parts[i]); })) return false;
        // The array ended early. For [7], the pass with i = 1 gets no element and reports an
        // invalid length of 1; first already holds 7 by then, so the output is not to be used
        // after a failure.
        if (!got) {
          seq.err().set(detail::msg_invalid_length(i, exp));
          return false;
        }
      }
      return true;
    });
  }
  static void write(Writer& w, const std::pair<std::uint32_t, std::uint32_t>& v) {
    w.begin_array();
    w.element();
    w.u64(v.first);
    w.element();
    w.u64(v.second);
    w.end_array();
  }
};

// The path goes through the path codec above, which is why paths_ok has to look at this record
// before it is written.
template <>
struct Record<app::PreviewArtifact> {
  using R = app::PreviewArtifact;
  static constexpr std::string_view name = "PreviewArtifact";
  static constexpr RecordPolicy policy = kLenient;
  static constexpr auto fields = std::tuple{required("source_sha256", &R::source_sha256),
                                            required("source_format", &R::source_format),
                                            required("preview_relative_path", &R::preview_relative_path),
                                            optional_field("preview_sha256", &R::preview_sha256),
                                            required("preview_revision", &R::preview_revision),
                                            required("converter_identity", &R::converter_identity),
                                            optional_field("formatting_profile_revision", &R::formatting_profile_revision),
                                            required("page_count", &R::page_count),
                                            defaulted("status", &R::status),
                                            optional_field("error", &R::error)};
};

// The order of the two pages is not checked on reading: 9 to 3, or a start of 0, is accepted here
// and refused for a mapping only by validate_book_mapping.
template <>
struct Record<app::PageRange> {
  static constexpr std::string_view name = "PageRange";
  static constexpr RecordPolicy policy = kLenient;
  static constexpr auto fields =
      std::tuple{required("start", &app::PageRange::start), required("end", &app::PageRange::end)};
};

template <>
struct Record<app::BookSessionMapping> {
  using R = app::BookSessionMapping;
  static constexpr std::string_view name = "BookSessionMapping";
  static constexpr RecordPolicy policy = kLenient;
  static constexpr auto fields =
      std::tuple{required("id", &R::id), required("order", &R::order), required("title", &R::title),
                 required("pages", &R::pages), required("preview_revision", &R::preview_revision)};
};

// The preview revision is stored for the set and again in each session; validate_book_mapping
// compares both with the preview, so code that builds a mapping must fill in both.
template <>
struct Record<app::BookSessionMappingSet> {
  using R = app::BookSessionMappingSet;
  static constexpr std::string_view name = "BookSessionMappingSet";
  static constexpr RecordPolicy policy = kLenient;
  static constexpr auto fields = std::tuple{required("revision", &R::revision),
                                            required("preview_revision", &R::preview_revision),
                                            required("sessions", &R::sessions)};
};

// Unlike BookSessionMapping it has no preview revision of its own; the run snapshot that holds the
// sessions stores one for them all.
template <>
struct Record<app::BookRunSession> {
  using R = app::BookRunSession;
  static constexpr std::string_view name = "BookRunSession";
  static constexpr RecordPolicy policy = kLenient;
  static constexpr auto fields = std::tuple{required("id", &R::id), required("order", &R::order),
                                            required("title", &R::title), required("pages", &R::pages)};
};

// session_id and order together are what prepare_resume uses to find the item record of an input,
// so both must survive a save unchanged.
template <>
struct Record<app::SessionInput> {
  using R = app::SessionInput;
  static constexpr std::string_view name = "SessionInput";
  static constexpr RecordPolicy policy = kLenient;
  static constexpr auto fields =
      std::tuple{defaulted("session_id", &R::session_id), defaulted("order", &R::order),
                 defaulted("title", &R::title), defaulted("pages", &R::pages),
                 defaulted("source_material", &R::source_material)};
};

// The three optional fields are the ones store.cpp clears when a session goes back to pending,
// after which they are written as null.
template <>
struct Record<app::BookSessionItemRecord> {
  using R = app::BookSessionItemRecord;
  static constexpr std::string_view name = "BookSessionItemRecord";
  static constexpr RecordPolicy policy = kLenient;
  static constexpr auto fields =
      std::tuple{defaulted("session_id", &R::session_id), defaulted("order", &R::order),
                 defaulted("status", &R::status),         optional_field("lesson_id", &R::lesson_id),
                 optional_field("lesson_path", &R::lesson_path), optional_field("error", &R::error)};
};

// generation_settings stays a free JSON value, so keys that read_generation_settings does not know
// survive a load and save. Its "api_key" is the exception: the library writers below never let a
// non-empty one through.
template <>
struct Record<app::BookRunSnapshot> {
  using R = app::BookRunSnapshot;
  static constexpr std::string_view name = "BookRunSnapshot";
  static constexpr RecordPolicy policy = kLenient;
  static constexpr auto fields = std::tuple{defaulted("run_id", &R::run_id),
                                            defaulted("book_id", &R::book_id),
                                            defaulted("source_identity", &R::source_identity),
                                            defaulted("preview_revision", &R::preview_revision),
                                            defaulted("mapping_revision", &R::mapping_revision),
                                            defaulted("sessions", &R::sessions),
                                            defaulted("generation_settings", &R::generation_settings),
                                            defaulted("source_material", &R::source_material),
                                            defaulted("session_inputs", &R::session_inputs)};
};

template <>
struct Record<app::BookRunRecord> {
  using R = app::BookRunRecord;
  static constexpr std::string_view name = "BookRunRecord";
  static constexpr RecordPolicy policy = kLenient;
  static constexpr auto fields = std::tuple{defaulted("snapshot", &R::snapshot),
                                            defaulted("status", &R::status),
                                            optional_field("request_id", &R::request_id),
                                            optional_field("attempt_id", &R::attempt_id),
                                            optional_field("result", &R::result),
                                            optional_field("error", &R::error),
                                            defaulted("item_records", &R::item_records),
                                            defaulted("regeneration_target_ids", &R::regeneration_target_ids)};
};

// Status variants. The payload-free ones skip whatever keys stand beside "kind".
#define ZELK_UNIT_VARIANT(T, NAME)                               \
  template <>                                                    \
  struct Record<app::T> {                                        \
    static constexpr std::string_view name = NAME;               \
    static constexpr RecordPolicy policy = kLenient;             \
    static constexpr auto fields = std::tuple{};                 \
  };
// With an empty field table only the "kind" text tells these states apart.
ZELK_UNIT_VARIANT(StatusIdle, "variant Idle")
ZELK_UNIT_VARIANT(StatusReady, "variant Ready")
ZELK_UNIT_VARIANT(StatusPending, "variant Pending")
ZELK_UNIT_VARIANT(StatusGenerating, "variant Generating")
ZELK_UNIT_VARIANT(StatusCompleted, "variant Completed")
#undef ZELK_UNIT_VARIANT

#define ZELK_PAYLOAD_VARIANT(T, NAME, KEY, MEMBER)                                    \
  template <>                                                                         \
  struct Record<app::T> {                                                             \
    static constexpr std::string_view name = NAME;                                    \
    static constexpr RecordPolicy policy = kLenient;                                  \
    static constexpr auto fields = std::tuple{required(KEY, &app::T::MEMBER)};        \
  };
ZELK_PAYLOAD_VARIANT(OcrProcessing, "variant OcrStatus::Processing", "progress", progress)
ZELK_PAYLOAD_VARIANT(OcrFailed, "variant OcrStatus::Failed", "message", message)
ZELK_PAYLOAD_VARIANT(BookGenerating, "variant BookGenerationState::Generating", "progress", progress)
ZELK_PAYLOAD_VARIANT(BookErrored, "variant BookGenerationState::Errored", "message", message)
ZELK_PAYLOAD_VARIANT(LessonFailed, "variant PlannedLessonStatus::Failed", "message", message)
#undef ZELK_PAYLOAD_VARIANT

template <>
struct TaggedUnion<app::OcrStatus> {
  static constexpr std::string_view tag = "kind";
  static constexpr std::string_view expecting = "internally tagged enum OcrStatus";
  // Nothing here but its place in the array links a text to a type, so the order must stay in step
  // with the alternatives of OcrStatus. The texts are stored in library.json; renaming one makes
  // saved books unreadable.
  static constexpr std::array<std::string_view, 4> tags{"idle", "processing", "ready", "failed"};
};
template <>
struct TaggedUnion<app::BookGenerationState> {
  static constexpr std::string_view tag = "kind";
  static constexpr std::string_view expecting = "internally tagged enum BookGenerationState";
  // As above, the order follows the variant. "generating" carries a progress value here, while the
  // lesson status of the same name carries none.
  static constexpr std::array<std::string_view, 4> tags{"idle", "generating", "ready", "errored"};
};
template <>
struct TaggedUnion<app::PlannedLessonStatus> {
  static constexpr std::string_view tag = "kind";
  static constexpr std::string_view expecting = "internally tagged enum PlannedLessonStatus";
  static constexpr std::array<std::string_view, 4> tags{"pending", "generating", "completed", "failed"};
};

template <>
struct Record<app::PlannedLesson> {
  using R = app::PlannedLesson;
  static constexpr std::string_view name = "PlannedLesson";
  static constexpr RecordPolicy policy = kLenient;
  static constexpr auto fields = std::tuple{required("id", &R::id),
                                            required("order", &R::order),
                                            required("title", &R::title),
                                            required("topic_slug", &R::topic_slug),
                                            required("source_text", &R::source_text),
                                            optional_field("source_page_range", &R::source_page_range),
                                            required("selected", &R::selected),
                                            defaulted("status", &R::status)};
};

// ocr_status may be missing from the text, but generation_state may not.
template <>
struct Record<app::BookSession> {
  using R = app::BookSession;
  static constexpr std::string_view name = "BookSession";
  static constexpr RecordPolicy policy = kLenient;
  static constexpr auto fields = std::tuple{required("id", &R::id),
                                            required("title", &R::title),
                                            required("source_path", &R::source_path),
                                            optional_field("thumbnail_path", &R::thumbnail_path),
                                            required("page_count", &R::page_count),
                                            required("generation_state", &R::generation_state),
                                            optional_field("preview", &R::preview),
                                            optional_field("mapping", &R::mapping),
                                            defaulted("ocr_status", &R::ocr_status),
                                            optional_field("planned_lessons", &R::planned_lessons)};
};

// Both parts may be missing, so {} reads as the empty library. The order of runs has a meaning:
// newest_run takes the last one that names the book, so runs must be kept in the order they were
// added.
template <>
struct Record<app::BookLibrary> {
  using R = app::BookLibrary;
  static constexpr std::string_view name = "BookLibrary";
  static constexpr RecordPolicy policy = kLenient;
  static constexpr auto fields = std::tuple{defaulted("books", &R::books), defaulted("runs", &R::runs)};
};

}  // namespace engine::json

namespace app {

namespace {

// A POSIX file name may hold any bytes except a slash and a zero byte, but JSON text must be
// UTF-8; this is where the two are reconciled.
bool path_ok(const fs::path& p) { return engine::utf8::is_valid(p.native()); }

bool paths_ok(const PreviewArtifact& p) { return path_ok(p.preview_relative_path); }

// A missing thumbnail or preview counts as fine, since no path is written for it.
bool paths_ok(const BookSession& b) {
  return path_ok(b.source_path) && (!b.thumbnail_path || path_ok(*b.thumbnail_path)) &&
         (!b.preview || paths_ok(*b.preview));
}

}  // namespace

// Each call draws a new id, so two lessons made from the same arguments are still different
// lessons. The lesson starts out selected and pending.
PlannedLesson PlannedLesson::make(std::uint32_t order, std::string title, std::string topic_slug,
                                  std::string source_text) {
  PlannedLesson p;
  p.id = Uuid::new_v7();
  p.order = order;
  p.title = std::move(title);
  p.topic_slug = std::move(topic_slug);
  p.source_text = std::move(source_text);
  p.selected = true;
  p.status = StatusPending{};
  return p;
}

// Never fails: a key that is missing or holds another kind of value leaves the default of its
// field, so one bad setting does not cost the others.
RunGenerationSettings read_generation_settings(const engine::json::Value& settings) {
  RunGenerationSettings out;
  const auto text = [&](std::string_view key, std::string& field) {
    if (const auto* v = settings.find(key); v && v->as_string()) field = *v->as_string();
  };
  text("difficulty", out.difficulty);
  text("instruction_prompt", out.instruction_prompt);
  text("target_language", out.target_language);
  text("base_url", out.base_url);
  text("model", out.model);
  // A value that is not an unsigned whole number, such as -1 or the text "3", leaves the default
  // count.
  if (const auto* v = settings.find("rotation_count"); v && v->as_u64()) out.rotation_count = *v->as_u64();
  if (const auto* v = settings.find("enabled_block_types"); v && v->as_array()) {
    // The list is created before the loop so that [] gives a present but empty list, which differs
    // from no list at all. Elements that are not text are dropped: ["a", 5, "b"] gives two
    // entries.
    out.enabled_block_types.emplace();
    for (const auto& e : *v->as_array())
      if (e.as_string()) out.enabled_block_types->push_back(*e.as_string());
  }
  if (const auto* v = settings.find("pedagogy_style"); v && v->as_string()) out.pedagogy_style = *v->as_string();
  return out;
}

// Empties the key in every run and tells whether anything was changed. load_library rewrites the
// file only on true, and a second call on the same library returns false.
bool scrub_api_keys(BookLibrary& library) {
  bool changed = false;
  for (BookRunRecord& run : library.runs) {
    auto* object = run.snapshot.generation_settings.as_object();
    // Settings that are no JSON object cannot hold the key.
    if (!object) continue;
    auto key = object->find("api_key");
    if (key == object->end()) continue;
    // An already empty key must not count as a change, or each load of such a library would save
    // it again.
    if (const std::string* s = key->second.as_string(); s && s->empty()) continue;
    // A key of another kind is no key either; it is replaced by the empty text as well.
    key->second = "";
    changed = true;
  }
  return changed;
}

// Keys found in the text are still in the result; load_library and update_library scrub them
// afterwards.
std::expected<BookLibrary, engine::json::Error> read_book_library(std::string_view text) {
  return engine::json::from_text<BookLibrary>(text);
}

namespace {

// Pieces of a megabyte: each goes to the disk as one large request (smaller ones keep the disk busier for the same
// bytes, and a save waits for the disk), while the text of a large library still needs no memory of its whole
// size on every save.
constexpr std::size_t kPiece = std::size_t{1} << 20;

bool all_paths_ok(const BookLibrary& library) {
  for (const auto& [id, book] : library.books)
    if (!paths_ok(book)) return false;
  return true;
}

// Calls `write` with the library, or, when a run holds an API key (never written), with a copy without keys.
template <class F>
void write_without_keys(const BookLibrary& library, F&& write) {
  // The whole library is copied only if some run needs it. A missing key or "" passes; any other
  // value, be it text or a number, leads to the copy.
  for (const BookRunRecord& run : library.runs) {
    if (const auto* key = run.snapshot.generation_settings.find("api_key");
        key && !(key->as_string() && key->as_string()->empty())) {
      // The caller's library is const and keeps its keys. One copy is enough, since scrubbing
      // covers all runs, but it lives only until `write` returns, so `write` must not keep a
      // reference to it.
      BookLibrary copy = library;
      scrub_api_keys(copy);
      write(copy);
      // Without this return, `write` would run again for the next run with a key and once more
      // with the unscrubbed library.
      return;
    }
  }
  write(library);
}

}  // namespace

// Lets save_library refuse a library before it takes the lock or touches the disk. The writers
// below repeat the check because they can be called without it.
std::expected<void, std::string> check_book_library(const BookLibrary& library) {
  if (!all_paths_ok(library)) return std::unexpected(std::string(kInvalidPathText));
  return {};
}

// `size_hint` only saves reallocations and does not limit the text; 0 reserves nothing. A hint of
// 1,600,000 reserves 1,600,000 + 100,000 + 4,096 = 1,704,096 bytes.
std::expected<std::string, std::string> write_book_library(const BookLibrary& library, engine::json::Style style,
                                                           std::size_t size_hint) {
  if (!all_paths_ok(library)) return std::unexpected(std::string(kInvalidPathText));
  std::string out;
  // A little more than the hint: a save usually adds to the library.
  if (size_hint) out.reserve(size_hint + size_hint / 16 + 4096);
  write_without_keys(library, [&](const BookLibrary& lib) { engine::json::to_text_into(out, lib, style); });
  return out;
}

// On a bad path the sink is not called at all, so no partial text comes out. The sink returns
// nothing, so it has to remember a failure of its own.
std::expected<void, std::string> write_book_library_pieces(const BookLibrary& library, engine::json::Style style,
                                                           const std::function<void(std::string_view)>& sink) {
  if (!all_paths_ok(library)) return std::unexpected(std::string(kInvalidPathText));
  write_without_keys(library, [&](const BookLibrary& lib) { engine::json::to_text_pieces(lib, style, kPiece, sink); });
  return {};
}

// Differs from the pieces version in handing over the string itself, not a view of it, so that the
// receiver can take the buffer without copying; save_library passes it on to the file writer this
// way.
std::expected<void, std::string> write_book_library_buffers(const BookLibrary& library, engine::json::Style style,
                                                            const std::function<void(std::string&)>& take) {
  if (!all_paths_ok(library)) return std::unexpected(std::string(kInvalidPathText));
  write_without_keys(library, [&](const BookLibrary& lib) { engine::json::to_text_buffers(lib, style, kPiece, take); });
  return {};
}

std::expected<PreviewArtifact, engine::json::Error> read_preview_artifact(std::string_view text) {
  return engine::json::from_text<PreviewArtifact>(text);
}

// The path is checked first because its codec writes the bytes unchecked.
std::expected<std::string, std::string> write_preview_artifact(const PreviewArtifact& preview) {
  if (!paths_ok(preview)) return std::unexpected(std::string(kInvalidPathText));
  return engine::json::to_text(preview, engine::json::Style::Pretty);
}

// Uses the default style of to_text, whereas save_library and write_preview_artifact ask for the
// pretty one.
std::string write_session_input(const SessionInput& input) { return engine::json::to_text(input); }

}  // namespace app
