#include "app/ipc/protocol.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdio>
#include <limits>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/json_codec.hpp"
#include "engine/utf8.hpp"

namespace app {

namespace {

namespace json = engine::json;

// The head every request line starts with: its type, the protocol version and the flattened correlation.
struct RequestHead {
  std::string type;
  std::string schema_version{kProtocolVersion};
  std::optional<Uuid> request_id;
  std::optional<Uuid> book_id;
  std::optional<Uuid> run_id;
  std::optional<Uuid> attempt_id;
  std::optional<std::string> source_identity;
  std::optional<std::string> preview_revision;
  std::optional<std::string> mapping_revision;

  RequestHead(std::string_view t, const std::optional<IpcCorrelation>& c) : type(t) {
    if (!c) return;
    request_id = c->request_id;
    book_id = c->book_id;
    run_id = c->run_id;
    attempt_id = c->attempt_id;
    source_identity = c->source_identity;
    preview_revision = c->preview_revision;
    mapping_revision = c->mapping_revision;
  }
};

template <class W>
constexpr auto head_fields() {
  using json::optional_field;
  using json::required;
  return std::tuple{required("type", &W::type),
                    required("schema_version", &W::schema_version),
                    optional_field("request_id", &W::request_id),
                    optional_field("book_id", &W::book_id),
                    optional_field("run_id", &W::run_id),
                    optional_field("attempt_id", &W::attempt_id),
                    optional_field("source_identity", &W::source_identity),
                    optional_field("preview_revision", &W::preview_revision),
                    optional_field("mapping_revision", &W::mapping_revision)};
}

struct GeneratePackLine : RequestHead, GeneratePack {};
struct RetryPackItemLine : RequestHead, RetryPackItem {};
// No correlation: its head is the type and the version alone.
struct PlanBookLessonsLine : PlanBookLessons {
  explicit PlanBookLessonsLine(const PlanBookLessons& p) : PlanBookLessons(p) {}
  std::string type;
  std::string schema_version{kProtocolVersion};
};

// A session input as the resume request writes it (the same keys as the run record's session input).
struct PageRangeLine {
  std::uint32_t start = 1;
  std::uint32_t end = 1;
};
struct SessionInputLine {
  Uuid session_id;
  std::uint32_t order = 0;
  std::string title;
  PageRangeLine pages;
  std::string source_material;
};
// The request's own fields as they are; its session inputs in the line's shape.
struct ResumeBookPackLine : RequestHead, ResumeBookPack {
  ResumeBookPackLine(const RequestHead& head, const ResumeBookPack& request)
      : RequestHead(head), ResumeBookPack(request) {
    for (const auto& s : request.session_inputs) {
      session_input_lines.push_back(
          {s.session_id, s.order, s.title, {s.pages.start, s.pages.end}, s.source_material});
    }
  }
  std::vector<SessionInputLine> session_input_lines;
};

// The strict element records of the two plans; source_page_range as a two-element array.
struct PlannedLessonSpecLine {
  std::uint32_t order = 0;
  std::string title;
  std::string topic_slug;
  std::string source_text;
  std::optional<std::array<std::uint32_t, 2>> source_page_range;
};

constexpr json::RecordPolicy kLine{json::UnknownKeys::Reject, json::AbsentOptional::Omit};
constexpr json::RecordPolicy kLenient{json::UnknownKeys::Skip, json::AbsentOptional::Omit};

}  // namespace
}  // namespace app

namespace engine::json {

template <>
struct Record<app::ProviderConfig> {
  using R = app::ProviderConfig;
  static constexpr std::string_view name = "ProviderConfig";
  static constexpr RecordPolicy policy = app::kLine;
  static constexpr auto fields =
      std::tuple{required("base_url", &R::base_url), required("api_key", &R::api_key), required("model", &R::model)};
};

template <>
struct Record<app::IpcCorrelation> {
  using R = app::IpcCorrelation;
  static constexpr std::string_view name = "IpcCorrelation";
  static constexpr RecordPolicy policy = app::kLenient;
  static constexpr auto fields = std::tuple{
      optional_field("request_id", &R::request_id),           optional_field("book_id", &R::book_id),
      optional_field("run_id", &R::run_id),                   optional_field("attempt_id", &R::attempt_id),
      optional_field("source_identity", &R::source_identity), optional_field("preview_revision", &R::preview_revision),
      optional_field("mapping_revision", &R::mapping_revision)};
};

template <>
struct Record<app::GeneratePackLine> {
  using R = app::GeneratePackLine;
  static constexpr std::string_view name = "GeneratePack";
  static constexpr RecordPolicy policy = app::kLine;
  static constexpr auto fields = std::tuple_cat(
      app::head_fields<R>(),
      std::tuple{required("pack_id", &R::pack_id), required("pack_slug", &R::pack_slug),
                 required("difficulty", &R::difficulty), required("source_material", &R::source_material),
                 required("source_filename", &R::source_filename),
                 required("instruction_prompt", &R::instruction_prompt),
                 required("target_language", &R::target_language), required("provider", &R::provider),
                 optional_field("rotation_count", &R::rotation_count),
                 optional_field("enabled_block_types", &R::enabled_block_types),
                 optional_field("pedagogy_style", &R::pedagogy_style),
                 optional_field("max_lessons", &R::max_lessons)});
};

template <>
struct Record<app::PageRangeLine> {
  using R = app::PageRangeLine;
  static constexpr std::string_view name = "PageRange";
  static constexpr RecordPolicy policy = app::kLine;
  static constexpr auto fields = std::tuple{required("start", &R::start), required("end", &R::end)};
};

template <>
struct Record<app::SessionInputLine> {
  using R = app::SessionInputLine;
  static constexpr std::string_view name = "SessionInput";
  static constexpr RecordPolicy policy = app::kLine;
  static constexpr auto fields =
      std::tuple{required("session_id", &R::session_id), required("order", &R::order), required("title", &R::title),
                 required("pages", &R::pages), required("source_material", &R::source_material)};
};

template <>
struct Record<app::ResumeBookPackLine> {
  using R = app::ResumeBookPackLine;
  static constexpr std::string_view name = "ResumeBookPack";
  static constexpr RecordPolicy policy = app::kLine;
  static constexpr auto fields = std::tuple_cat(
      app::head_fields<R>(),
      std::tuple{required("pack_id", &R::pack_id), required("pack_slug", &R::pack_slug),
                 required("difficulty", &R::difficulty), required("instruction_prompt", &R::instruction_prompt),
                 required("target_language", &R::target_language), required("provider", &R::provider),
                 required("session_inputs", &R::session_input_lines),
                 optional_field("rotation_count", &R::rotation_count),
                 optional_field("enabled_block_types", &R::enabled_block_types),
                 optional_field("pedagogy_style", &R::pedagogy_style),
                 optional_field("max_lessons", &R::max_lessons)});
};

template <>
struct Record<app::RetryPackItemLine> {
  using R = app::RetryPackItemLine;
  static constexpr std::string_view name = "RetryPackItem";
  static constexpr RecordPolicy policy = app::kLine;
  static constexpr auto fields = std::tuple_cat(
      app::head_fields<R>(),
      std::tuple{required("pack_id", &R::pack_id), required("pack_order", &R::pack_order),
                 required("total_lessons", &R::total_lessons), required("topic_slug", &R::topic_slug),
                 required("title", &R::title), required("source_text", &R::source_text),
                 required("difficulty", &R::difficulty), required("instruction_prompt", &R::instruction_prompt),
                 required("target_language", &R::target_language), required("provider", &R::provider),
                 optional_field("rotation_count", &R::rotation_count),
                 optional_field("enabled_block_types", &R::enabled_block_types),
                 optional_field("pedagogy_style", &R::pedagogy_style)});
};

template <>
struct Record<app::PlanBookLessonsLine> {
  using R = app::PlanBookLessonsLine;
  static constexpr std::string_view name = "PlanBookLessons";
  static constexpr RecordPolicy policy = app::kLine;
  static constexpr auto fields =
      std::tuple{required("type", &R::type),         required("schema_version", &R::schema_version),
                 required("book_id", &R::book_id),   required("pdf_path", &R::pdf_path),
                 optional_field("ocr_lang", &R::ocr_lang), optional_field("allow_ocr", &R::allow_ocr)};
};

template <>
struct Record<app::PackPlanItem> {
  using R = app::PackPlanItem;
  static constexpr std::string_view name = "PackPlanItem";
  static constexpr RecordPolicy policy = app::kLenient;
  static constexpr auto fields = std::tuple{required("order", &R::order), required("title", &R::title),
                                            required("topic_slug", &R::topic_slug),
                                            required("source_text", &R::source_text)};
};

template <>
struct Record<app::PlannedLessonSpecLine> {
  using R = app::PlannedLessonSpecLine;
  static constexpr std::string_view name = "PlannedLessonSpec";
  static constexpr RecordPolicy policy = app::kLenient;
  static constexpr auto fields =
      std::tuple{required("order", &R::order), required("title", &R::title), required("topic_slug", &R::topic_slug),
                 required("source_text", &R::source_text), optional_field("source_page_range", &R::source_page_range)};
};

}  // namespace engine::json

namespace app {

// ---- Correlation -------------------------------------------------------------------------------------------------

bool IpcCorrelation::matches(const IpcCorrelation& a, const IpcCorrelation& b) {
  if (!a.names_any_id() || !b.names_any_id()) return false;
  return a == b;
}

std::expected<IpcCorrelation, engine::json::Error> read_correlation(const engine::json::Value& object) {
  return engine::json::from_value<IpcCorrelation>(object);
}

// ---- Requests ----------------------------------------------------------------------------------------------------

std::string_view DaemonRequest::type() const {
  static constexpr std::array<std::string_view, 4> kTypes{"generate_pack", "resume_book_pack", "retry_pack_item",
                                                          "plan_book_lessons"};
  return kTypes[index()];
}

std::optional<IpcCorrelation> DaemonRequest::correlation() const {
  return std::visit(
      [](const auto& r) -> std::optional<IpcCorrelation> {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, PlanBookLessons>) return std::nullopt;
        else return r.correlation;
      },
      static_cast<const variant&>(*this));
}

bool DaemonRequest::requires_correlation() const {
  auto c = correlation();
  return c && (c->book_id || c->run_id);
}

const std::string* DaemonRequest::pack_id() const {
  return std::visit(
      [](const auto& r) -> const std::string* {
        using R = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<R, PlanBookLessons>) return nullptr;
        else return &r.pack_id;
      },
      static_cast<const variant&>(*this));
}

std::string request_line(const DaemonRequest& request) {
  namespace json = engine::json;
  const RequestHead head(request.type(), request.correlation());
  std::string out;
  if (const auto* g = std::get_if<GeneratePack>(&request)) {
    json::to_text_into(out, GeneratePackLine{head, *g});
  } else if (const auto* r = std::get_if<RetryPackItem>(&request)) {
    json::to_text_into(out, RetryPackItemLine{head, *r});
  } else if (const auto* p = std::get_if<PlanBookLessons>(&request)) {
    PlanBookLessonsLine line(*p);
    line.type = head.type;
    json::to_text_into(out, line);
  } else {
    json::to_text_into(out, ResumeBookPackLine(head, std::get<ResumeBookPack>(request)));
  }
  out += '\n';
  return out;
}

// ---- Events ------------------------------------------------------------------------------------------------------

namespace {

// The keys of every event kind (the correlation's among them). An event line is read for these alone, in one pass
// over its text; the more frequent keys come first, since a key is looked up by a scan of this table.
enum class EventKey : std::uint8_t {
  Type, StepTitle, StepN, TotalSteps, PackId, PackOrder, Status, Message, SessionId, Payload, SavedCount, FailedCount,
  Items, TotalLessons, BookId, Lessons, RequestId, RunId, AttemptId, SourceIdentity, PreviewRevision, MappingRevision,
};
constexpr std::array<std::string_view, 22> kEventKeys{
    "type",    "step_title", "step_n",      "total_steps",   "pack_id",     "pack_order",
    "status",  "message",    "session_id",  "payload",       "saved_count", "failed_count",
    "items",   "total_lessons", "book_id",  "lessons",       "request_id",  "run_id",
    "attempt_id", "source_identity", "preview_revision", "mapping_revision"};

// One value of a known key, as far as an event needs it: a text, a non-negative integer literal (a count, if it
// fits in 32 bits), null, or something else (which every key of an event takes as missing). Texts are views into
// the decoding thread's text store, which holds them until the next line is decoded.
struct Field {
  enum class Kind : std::uint8_t { Absent, Null, Text, Unsigned, Other };
  Kind kind;
  // A trivial type: an event's table of fields is set up with no work for the fields the line does not name.
  const char* data;
  std::size_t size;
  std::uint64_t number;

  std::string_view text() const { return {data, size}; }
  static Field of_text(std::string_view t) { return {Kind::Text, t.data(), t.size(), 0}; }
  static Field of(Kind k, std::uint64_t n = 0) { return {k, nullptr, 0, n}; }
};

// The texts of the fields of the line being decoded. Reserved to the line's size before any text is added (a
// decoded text is never longer than its JSON form), so that it never moves and the views stay valid.
std::string& text_store() {
  thread_local std::string store;
  return store;
}

std::string_view keep_text(std::string_view t) {
  std::string& store = text_store();
  const std::size_t at = store.size();
  store.append(t);
  return std::string_view(store).substr(at);
}

// The known keys of an event object, the last value of each when a key is repeated. The three keys that carry
// whole JSON values ("payload", "items", "lessons") keep them.
struct EventFields {
  // Only the fields named in `present` hold a value; the others are left unset (a line names a few keys of many).
  std::array<Field, kEventKeys.size()> fields;
  std::uint32_t present = 0;
  std::optional<json::Value> payload, items, lessons;

  const Field& get(EventKey k) const {
    static constexpr Field kAbsent{Field::Kind::Absent, nullptr, 0, 0};
    const auto i = static_cast<std::size_t>(k);
    return present >> i & 1 ? fields[i] : kAbsent;
  }
  Field& put(std::size_t i) {
    present |= 1u << i;
    return fields[i];
  }
  std::optional<json::Value>* whole(EventKey k) {
    switch (k) {
      case EventKey::Payload: return &payload;
      case EventKey::Items: return &items;
      case EventKey::Lessons: return &lessons;
      default: return nullptr;
    }
  }
  static EventFields of(const json::Value& object) {
    EventFields f;
    for (std::size_t i = 0; i < kEventKeys.size(); ++i) {
      const json::Value* v = object.find(kEventKeys[i]);
      if (!v) continue;
      if (auto* w = f.whole(static_cast<EventKey>(i))) *w = *v;
      else if (v->is_null()) f.put(i) = Field::of(Field::Kind::Null);
      else if (const std::string* t = v->as_string()) f.put(i) = Field::of_text(keep_text(*t));
      else if (const std::uint64_t* u = v->as_u64()) f.put(i) = Field::of(Field::Kind::Unsigned, *u);
      else f.put(i) = Field::of(Field::Kind::Other);
    }
    return f;
  }
};

}  // namespace

}  // namespace app

namespace engine::json {

// An event object read straight from its text, with no tree of the line. Every key but the known ones is read and
// dropped (a nested value through read_value, so that the nesting limit holds as for a whole-line parse).
template <>
struct Codec<app::EventFields> {
  template <class S>
  static bool read(S& s, app::EventFields& out) {
    static constexpr detail::Expect exp{"", "a daemon event"};
    return s.read_map(exp, [&](auto& map) {
      Value dropped;
      for (;;) {
        bool got = false;
        std::size_t index = 0;
        std::string_view key;
        if (!map.next_field(got, app::kEventKeys, index, key)) return false;
        if (!got) return true;
        if (!map.value([&](auto& r) { return read_field(r, index, out, dropped); })) return false;
      }
    });
  }

 private:
  template <class R>
  static bool read_field(R& r, std::size_t index, app::EventFields& out, Value& dropped) {
    using Kind = app::Field::Kind;
    if (index >= out.fields.size()) {
      const int c = r.peek_ws();
      return c == '{' || c == '[' ? r.read_value(dropped) : r.skip();
    }
    if (auto* whole = out.whole(static_cast<app::EventKey>(index))) return r.read_value(whole->emplace());
    app::Field& f = out.put(index);
    f = app::Field::of(Kind::Other);
    const int c = r.peek_ws();
    if (c == '"') {
      thread_local std::string text;
      if (!r.read_string(text)) return false;
      f = app::Field::of_text(app::keep_text(text));
      return true;
    }
    if (c == 'n') {
      f.kind = Kind::Null;
      return r.read_unit();
    }
    if (c == '-' || (c >= '0' && c <= '9')) {
      detail::Number n;
      if (!r.parse_number(n)) return false;
      if (n.kind == detail::Number::Kind::U64) f = app::Field::of(Kind::Unsigned, n.u);
      return true;
    }
    return c == '{' || c == '[' ? r.read_value(dropped) : r.skip();
  }
};

}  // namespace engine::json

namespace app {

namespace {

// The known keys as two little-endian words each (none is longer than 16 bytes), compared a word at a time.
struct KeyWords {
  std::uint64_t lo = 0, hi = 0;
  std::size_t size = 0;
};
constexpr KeyWords words_of(std::string_view key) {
  KeyWords w;
  w.size = key.size();
  for (std::size_t i = 0; i < key.size() && i < 16; ++i)
    (i < 8 ? w.lo : w.hi) |= static_cast<std::uint64_t>(static_cast<unsigned char>(key[i])) << (8 * (i % 8));
  return w;
}
constexpr auto kKeyWords = [] {
  std::array<KeyWords, kEventKeys.size()> table{};
  for (std::size_t i = 0; i < kEventKeys.size(); ++i) table[i] = words_of(kEventKeys[i]);
  return table;
}();
// The known keys in 64 slots by a hash of their first word, which alone tells them apart (no two start with the
// same eight bytes, or are each other's start, and none holds a zero byte): a candidate is found with one
// comparison. The multiplier is the first that puts every key in a slot of its own; it is searched for when
// compiling.
struct KeySlot {
  // An empty slot's words are no key's: a key longer than 8 bytes has no zero byte in its first word.
  std::uint64_t lo = 0, hi = ~std::uint64_t{0};
  std::uint8_t index = kEventKeys.size();
};
constexpr std::size_t key_slot(std::uint64_t lo, std::uint64_t multiplier) { return (lo * multiplier) >> 58; }
constexpr std::uint64_t kKeyHash = [] {
  for (std::uint64_t m = 0x9E3779B97F4A7C15, tries = 0; tries < 100000; m += 0x2545F4914F6CDD1E, ++tries) {
    std::array<bool, 64> used{};
    bool distinct = true;
    for (const KeyWords& w : kKeyWords) {
      distinct = distinct && !used[key_slot(w.lo, m)];
      used[key_slot(w.lo, m)] = true;
    }
    if (distinct) return m;
  }
  return std::uint64_t{0};
}();
static_assert(kKeyHash != 0, "no multiplier puts every known key in a slot of its own");
static_assert([] {
  for (std::size_t i = 0; i < kEventKeys.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (kKeyWords[i].lo == kKeyWords[j].lo) return false;
  return true;
}(), "two known keys start with the same eight bytes");
constexpr auto kKeySlots = [] {
  std::array<KeySlot, 64> slots{};
  for (std::size_t i = 0; i < kEventKeys.size(); ++i)
    slots[key_slot(kKeyWords[i].lo, kKeyHash)] = {kKeyWords[i].lo, kKeyWords[i].hi, static_cast<std::uint8_t>(i)};
  return slots;
}();
// The index of the known key of these words (a key's bytes, zeros after them), kEventKeys.size() for any other.
[[gnu::always_inline]] inline std::size_t known_key(std::uint64_t lo, std::uint64_t hi) {
  const KeySlot& slot = kKeySlots[key_slot(lo, kKeyHash)];
  return slot.lo == lo && slot.hi == hi ? slot.index : kEventKeys.size();
}
// The common event line read without the JSON reader: one flat object whose keys and texts have no escapes and
// whose values are texts, unsigned integer literals, true, false or null; and no "payload", "items" or "lessons".
// That is nearly every progress, item_status, pack_complete and error line, and for those the reader's result is
// plain, while its cost (it builds for the general case) would be most of the supervisor's work per line. Anything
// else, and anything not well formed, gives false, and the line goes to the reader, which then decides and words
// every error.
//
// The scanner reads the line where it lies, with no copy of it. Texts are read 16 bytes at a time and counts 8 at a
// time; where fewer are left, a step reads the last 16 (or 8) bytes of the line and shifts away what lies before
// the cursor, so that nothing is read past the line and no step ends in a loop over single bytes. That needs 16
// readable bytes before the line's end: a shorter line is scanned at the end of a 16-byte copy (see
// decode_daemon_event). The cursor is a local of scan() and every step takes and returns it, so that it stays in a
// register: a step that fails returns nullptr.
class FlatEventScanner {
 public:
  static constexpr std::ptrdiff_t kWindow = 16;

  // The kWindow bytes before the end of `line` may be read (it may start within them). With `utf8_checked`, its
  // texts are known to be UTF-8 already, and bytes of multi-byte characters are taken as they are.
  FlatEventScanner(std::string_view line, bool utf8_checked)
      : begin_(line.data()), end_(line.data() + line.size()), utf8_checked_(utf8_checked) {}

  bool scan(EventFields& out) const {
    // The keys whose values are whole JSON values: a line naming one goes to the reader.
    constexpr std::uint32_t kWholeKeys = 1u << static_cast<int>(EventKey::Payload) |
                                         1u << static_cast<int>(EventKey::Items) |
                                         1u << static_cast<int>(EventKey::Lessons);
    const char* p = skip_ws(begin_);
    if (p == end_ || *p != '{') return false;
    p = skip_ws(p + 1);
    if (p != end_ && *p == '}') return skip_ws(p + 1) == end_;
    Field ignored;  // the value of a key no event knows
    std::uint32_t present = 0;
    for (;;) {
      if (p == end_ || *p != '"') return false;
      std::size_t index = kEventKeys.size();
      p = key(p + 1, index);
      if (!p) return false;
      if (p == end_ || *p != ':') {
        p = skip_ws(p);
        if (p == end_ || *p != ':') return false;
      }
      if (kWholeKeys >> index & 1) return false;  // an unknown key's index is beyond the mask
      // scalar() sets the value whenever it reads one; a line it fails on is read again by the reader.
      present |= 1u << index;
      p = scalar(p + 1, index < kEventKeys.size() ? out.fields[index] : ignored);
      if (!p) return false;
      // A compact line has the comma and the next key's quote right after the value.
      if (p != end_ && *p == ',') {
        ++p;
        if (p == end_ || *p != '"') p = skip_ws(p);
        continue;
      }
      p = skip_ws(p);
      if (p == end_) return false;
      if (*p == '}') {
        out.present |= present & ((1u << kEventKeys.size()) - 1);  // an unknown key's bit is beyond the fields
        return skip_ws(p + 1) == end_;
      }
      if (*p != ',') return false;
      p = skip_ws(p + 1);
    }
  }

 private:
  // Most lines are compact: a byte above the space is no white space, and one comparison tells.
  [[gnu::always_inline]] const char* skip_ws(const char* p) const {
    while (p != end_ && static_cast<unsigned char>(*p) <= ' ' && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
      ++p;
    return p;
  }

  // The 16 bytes from `p` as two little-endian words.
  [[gnu::always_inline]] static void words16(const char* p, std::uint64_t& lo, std::uint64_t& hi) {
    std::memcpy(&lo, p, sizeof lo);
    std::memcpy(&hi, p + 8, sizeof hi);
  }
  // The 8 bytes from `p` as a little-endian word; where fewer are left, those bytes with zeros above them.
  [[gnu::always_inline]] std::uint64_t word(const char* p) const {
    const std::ptrdiff_t left = end_ - p;
    std::uint64_t w;
    if (left >= 8) {
      std::memcpy(&w, p, sizeof w);
      return w;
    }
    if (left <= 0) return 0;
    std::memcpy(&w, end_ - 8, sizeof w);
    return w >> (8 * (8 - left));
  }
  // Bit i set for each of the 16 bytes from `p` that is a quote; with `stops`, also for each that ends or breaks a
  // plain text: a backslash, a control character and, unless the texts are known to be UTF-8, a byte of a
  // multi-byte character. Where fewer bytes are left, the line's last 16 are read and the flags of those before
  // `p` shifted away: nothing is flagged past the end.
  template <bool kStops>
  [[gnu::always_inline]] unsigned flags(const char* p) const {
    const std::ptrdiff_t left = end_ - p;
    const unsigned bits = flags_at<kStops>(left >= kWindow ? p : end_ - kWindow);
    return left >= kWindow ? bits : bits >> (kWindow - left);
  }
  template <bool kStops>
  [[gnu::always_inline]] unsigned flags_at(const char* p) const {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i quotes = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    if constexpr (!kStops) {
      return static_cast<unsigned>(_mm_movemask_epi8(quotes));
    } else {
      const __m128i special = _mm_or_si128(_mm_or_si128(quotes, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                           _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v));
      const unsigned high = utf8_checked_ ? 0u : static_cast<unsigned>(_mm_movemask_epi8(v));
      return static_cast<unsigned>(_mm_movemask_epi8(special)) | high;
    }
#else
    unsigned bits = 0;
    for (int i = 0; i < 16; ++i) {
      const auto b = static_cast<unsigned char>(p[i]);
      const bool flagged =
          b == '"' || (kStops && (b == '\\' || b < 0x20 || (b >= 0x80 && !utf8_checked_)));
      bits |= unsigned{flagged} << i;
    }
    return bits;
#endif
  }

  // The two words' masks that keep the first n bytes, n up to 16.
  struct Masks {
    std::uint64_t lo, hi;
  };
  static constexpr auto kKeyMasks = [] {
    std::array<Masks, 17> masks{};
    const auto low_bytes = [](std::size_t k) { return k >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * k)) - 1; };
    for (std::size_t n = 0; n <= 16; ++n) masks[n] = {low_bytes(n), n > 8 ? low_bytes(n - 8) : 0};
    return masks;
  }();

  // A key after its opening quote: the position after its closing quote, and the known key's index when it is one.
  // A known key is plain ASCII of at most 16 bytes: where the line holds 17 bytes from the key's start, the first
  // quote among them ends the candidate, which is looked up among the known keys (a match has no escape, control
  // character or multi-byte character in it). Any other key is read as a text.
  [[gnu::always_inline]] const char* key(const char* p, std::size_t& index) const {
    const unsigned quotes = end_ - p > kWindow ? flags_at<false>(p) : 0;
    const std::size_t n = quotes                 ? static_cast<std::size_t>(__builtin_ctz(quotes))
                          : end_ - p > kWindow && p[16] == '"' ? 16
                                                               : 17;
    if (n <= 16) {
      std::uint64_t lo, hi;
      words16(p, lo, hi);
      lo &= kKeyMasks[n].lo;
      hi &= kKeyMasks[n].hi;
      if (const KeySlot& slot = kKeySlots[key_slot(lo, kKeyHash)]; slot.lo == lo && slot.hi == hi) {
        index = slot.index;
        return p + n + 1;
      }
    }
    std::string_view text;
    p = plain_text(p, text);
    if (p) index = key_index(text);
    return p;
  }
  // The index of a known key, kEventKeys.size() for any other.
  static std::size_t key_index(std::string_view key) {
    if (key.size() > 16) return kEventKeys.size();
    const KeyWords w = words_of(key);
    return known_key(w.lo, w.hi);
  }

  // A text after its opening quote, up to the closing one: no escape, no control character, well-formed UTF-8
  // (overlong forms, surrogates and code points above U+10FFFF refused, as the reader refuses them). Gives the
  // position after the closing quote. The flags are exact, so the first one is where the plain run stops.
  [[gnu::always_inline]] const char* plain_text(const char* p, std::string_view& text) const {
    const char* start = p;
    for (;;) {
      const unsigned bits = flags<true>(p);
      if (!bits) {
        if (end_ - p <= kWindow) return nullptr;  // no closing quote in the line
        p += kWindow;
        continue;
      }
      p += __builtin_ctz(bits);
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"') {
        text = std::string_view(start, static_cast<std::size_t>(p - start));
        return p + 1;
      }
      if (c < 0x80) return nullptr;  // a backslash or a control character
      p = utf8_sequence(p, c);
      if (!p) return nullptr;
    }
  }
  // One multi-byte character at `p`, whose lead byte is `lead`: the position after it.
  const char* utf8_sequence(const char* p, unsigned char lead) const {
    const std::ptrdiff_t left = end_ - p;
    const auto at = [&](std::ptrdiff_t k) { return static_cast<unsigned char>(p[k]); };
    std::ptrdiff_t n = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) n = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) n = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4) n = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    else return nullptr;
    if (left < n || at(1) < low || at(1) > high) return nullptr;
    for (std::ptrdiff_t k = 2; k < n; ++k)
      if ((at(k) & 0xC0) != 0x80) return nullptr;
    return p + n;
  }
  // How many of a word's bytes, from its first, are decimal digits: a byte is one when its high half is 3 and
  // adding 6 keeps it there. A carry out of a byte that is no digit can flag a later byte, never an earlier one.
  static std::size_t leading_digits(std::uint64_t word) {
    constexpr std::uint64_t kHighHalves = 0xF0F0F0F0F0F0F0F0, kThrees = 0x3030303030303030;
    const std::uint64_t other =
        ((word & kHighHalves) ^ kThrees) | (((word + 0x0606060606060606) & kHighHalves) ^ kThrees);
    return other ? static_cast<std::size_t>(__builtin_ctzll(other)) / 8 : 8;
  }
  // The value of the first k (1 to 8) bytes of a word, all digits: moved to the top of the word, below them
  // zeros, then pairs, fours and the eight combined by multiplication.
  static std::uint64_t eight_digits(std::uint64_t word, std::size_t k) {
    std::uint64_t v = (word - 0x3030303030303030) << (8 * (8 - k));
    v = v * 10 + (v >> 8);
    return (((v & 0x000000FF000000FF) * (100 + (1000000ULL << 32))) +
            (((v >> 16) & 0x000000FF000000FF) * (1 + (10000ULL << 32)))) >> 32;
  }
  static constexpr std::array<std::uint64_t, 9> kPowersOfTen{1,      10,      100,      1000,     10000,
                                                              100000, 1000000, 10000000, 100000000};
  const char* literal(const char* p, std::string_view word) const {
    if (static_cast<std::size_t>(end_ - p) < word.size() || std::memcmp(p, word.data(), word.size()) != 0)
      return nullptr;
    return p + word.size();
  }
  // A value, after the white space before it; `value` is set when it is read.
  [[gnu::always_inline]] const char* scalar(const char* p, Field& value) const {
    if (p != end_ && static_cast<unsigned char>(*p) <= ' ') p = skip_ws(p);
    if (p == end_) return nullptr;
    const char c = *p;
    if (c == '"') {
      std::string_view text;
      p = plain_text(p + 1, text);
      if (p) value = Field::of_text(text);
      return p;
    }
    if (c >= '0' && c <= '9') {
      // 0, or up to 19 digits without a leading zero: always a u64. Signs, fractions and exponents go to the reader.
      // The digits among each 8 bytes are converted at once (a longer run wraps, and is refused below).
      const char* start = p;
      std::uint64_t n = 0;
      for (;;) {
        const std::uint64_t w = word(p);
        const std::size_t k = leading_digits(w);
        if (k == 0) break;
        n = n * kPowersOfTen[k] + eight_digits(w, k);
        p += k;
        if (k < 8) break;
      }
      const auto digits = p - start;
      // A fraction or exponent after the digits is no separator, so the line goes to the reader after all.
      if ((c == '0' && digits > 1) || digits > 19) return nullptr;
      value.kind = Field::Kind::Unsigned;
      value.number = n;
      return p;
    }
    if (c == 'n') {
      value = Field::of(Field::Kind::Null);
      return literal(p, "null");
    }
    value = Field::of(Field::Kind::Other);
    if (c == 't') return literal(p, "true");
    if (c == 'f') return literal(p, "false");
    return nullptr;
  }

  const char* begin_;
  const char* end_;
  bool utf8_checked_;
};

// Reads `line` as a flat event line into `out` (see FlatEventScanner); false when it is none. A line shorter than
// the scanner's window is copied to the end of `window`, and its texts then point into that.
bool scan_flat_event(std::string_view line, bool utf8_checked, EventFields& out,
                     char (&window)[FlatEventScanner::kWindow]) {
  if (line.size() < sizeof window) {
    char* at = window + sizeof window - line.size();
    std::memset(window, 0, sizeof window);
    if (!line.empty()) std::memcpy(at, line.data(), line.size());
    line = std::string_view(at, line.size());
  }
  return FlatEventScanner(line, utf8_checked).scan(out);
}

std::optional<std::string> text_of(const Field& f) {
  if (f.kind != Field::Kind::Text) return std::nullopt;
  return std::string(f.text());
}

std::string text_or(const Field& f, std::string_view fallback) {
  return std::string(f.kind == Field::Kind::Text ? f.text() : fallback);
}

// Only a non-negative integer literal that fits in 32 bits; a larger one is missing rather than wrapped onto
// another item.
std::optional<std::uint32_t> count_of(const Field& f) {
  if (f.kind != Field::Kind::Unsigned || f.number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(f.number);
}

// A key that is there, not null, and still no count.
bool bad_count(const Field& f) {
  return f.kind != Field::Kind::Absent && f.kind != Field::Kind::Null && !count_of(f);
}

std::optional<Uuid> uuid_of(const Field& f) {
  if (f.kind != Field::Kind::Text) return std::nullopt;
  return Uuid::parse(f.text());
}

// As read_correlation reads the event object: null is absent, and a value of another kind or a UUID text that
// does not parse makes the whole correlation empty.
void read_correlation_into(const EventFields& f, IpcCorrelation& c) {
  constexpr std::uint32_t kCorrelationKeys =
      1u << static_cast<int>(EventKey::RequestId) | 1u << static_cast<int>(EventKey::BookId) |
      1u << static_cast<int>(EventKey::RunId) | 1u << static_cast<int>(EventKey::AttemptId) |
      1u << static_cast<int>(EventKey::SourceIdentity) | 1u << static_cast<int>(EventKey::PreviewRevision) |
      1u << static_cast<int>(EventKey::MappingRevision);
  if (!(f.present & kCorrelationKeys)) return;
  bool failed = false;
  const auto uuid = [&](EventKey k, std::optional<Uuid>& out) {
    const Field& v = f.get(k);
    if (v.kind == Field::Kind::Absent || v.kind == Field::Kind::Null) return;
    if (v.kind == Field::Kind::Text) out = Uuid::parse(v.text());
    if (!out) failed = true;
  };
  const auto text = [&](EventKey k, std::optional<std::string>& out) {
    const Field& v = f.get(k);
    if (v.kind == Field::Kind::Text) out = std::string(v.text());
    else if (v.kind != Field::Kind::Absent && v.kind != Field::Kind::Null) failed = true;
  };
  uuid(EventKey::RequestId, c.request_id);
  uuid(EventKey::BookId, c.book_id);
  uuid(EventKey::RunId, c.run_id);
  uuid(EventKey::AttemptId, c.attempt_id);
  text(EventKey::SourceIdentity, c.source_identity);
  text(EventKey::PreviewRevision, c.preview_revision);
  text(EventKey::MappingRevision, c.mapping_revision);
  if (failed) c = IpcCorrelation{};
}

EventDecodeError invalid(json::Error e) { return {EventDecodeError::Kind::Invalid, std::move(e)}; }

template <class T>
std::expected<std::vector<T>, json::Error> strict_list(const std::optional<json::Value>& v) {
  return json::from_value<std::vector<T>>(v ? *v : json::Value());
}

using DecodeResult = std::expected<DaemonEvent, EventDecodeError>;

DecodeResult unknown_type() { return std::unexpected(EventDecodeError{EventDecodeError::Kind::UnknownType, {}}); }

// Converts to a default-initialized T (`T t;`), built straight into the object made from it. `T()` and `T{}` of an
// event would first clear all of it (a few hundred bytes) to zeros and only then construct its members, which
// costs a progress line about as much as reading its keys; every member of an event has a constructor or a
// default value of its own.
template <class T>
struct DefaultInitialized {
  operator T() const {
    T t;
    return t;
  }
};

// The event is built in place in the result, so that a burst of progress lines moves nothing it need not.
template <class E, class Fill>
DecodeResult make_event(const EventFields& f, Fill&& fill) {
  DecodeResult out(std::in_place, std::in_place_type<E>, DefaultInitialized<E>{});
  E& e = std::get<E>(*out);
  read_correlation_into(f, e.correlation);
  fill(e);
  return out;
}

// The pack item a lesson or error event may name: all optional.
template <class E>
void read_item_keys(const EventFields& f, E& e) {
  e.pack_id = text_of(f.get(EventKey::PackId));
  e.pack_order = count_of(f.get(EventKey::PackOrder));
  e.session_id = uuid_of(f.get(EventKey::SessionId));
  e.bad_pack_order = bad_count(f.get(EventKey::PackOrder));
}

DecodeResult build_event(EventFields&& f) {
  using K = EventKey;
  const Field& type_field = f.get(K::Type);
  if (type_field.kind != Field::Kind::Text) return unknown_type();
  const std::string_view type = type_field.text();
  if (type == "progress") {
    return make_event<ProgressEvent>(f, [&](ProgressEvent& e) {
      // The title, still empty, is made anew from the text: assigning it would go through the string's general
      // replace, which costs more than the rest of the event.
      if (const Field& title = f.get(K::StepTitle); title.kind == Field::Kind::Text) {
        std::destroy_at(&e.step_title);
        std::construct_at(&e.step_title, title.text());
      }
      e.step_n = count_of(f.get(K::StepN)).value_or(0);
      e.total_steps = count_of(f.get(K::TotalSteps)).value_or(1);
    });
  }
  if (type == "pack_plan") {
    auto items = strict_list<PackPlanItem>(f.items);
    if (!items) return std::unexpected(invalid(std::move(items.error())));
    return make_event<PackPlanEvent>(f, [&](PackPlanEvent& e) {
      e.items = std::move(*items);
      e.pack_id = text_or(f.get(K::PackId), "");
      e.total_lessons = count_of(f.get(K::TotalLessons)).value_or(static_cast<std::uint32_t>(e.items.size()));
    });
  }
  if (type == "item_status") {
    return make_event<ItemStatusEvent>(f, [&](ItemStatusEvent& e) {
      e.pack_id = text_or(f.get(K::PackId), "");
      e.pack_order = count_of(f.get(K::PackOrder)).value_or(0);
      e.session_id = uuid_of(f.get(K::SessionId));
      e.status = text_or(f.get(K::Status), "");
      e.message = text_of(f.get(K::Message));
      e.bad_pack_order = bad_count(f.get(K::PackOrder));
    });
  }
  if (type == "lesson") {
    return make_event<LessonEvent>(f, [&](LessonEvent& e) {
      if (f.payload) e.payload = std::move(*f.payload);
      read_item_keys(f, e);
    });
  }
  if (type == "pack_complete") {
    return make_event<PackCompleteEvent>(f, [&](PackCompleteEvent& e) {
      e.pack_id = text_or(f.get(K::PackId), "");
      e.saved_count = count_of(f.get(K::SavedCount)).value_or(0);
      e.failed_count = count_of(f.get(K::FailedCount)).value_or(0);
    });
  }
  if (type == "plan_book_lessons_response") {
    auto lessons = strict_list<PlannedLessonSpecLine>(f.lessons);
    if (!lessons) return std::unexpected(invalid(std::move(lessons.error())));
    // No correlation: the plan response never carries one.
    DecodeResult out(std::in_place, std::in_place_type<PlanBookLessonsResponse>);
    auto& e = std::get<PlanBookLessonsResponse>(*out);
    e.book_id = uuid_of(f.get(K::BookId)).value_or(Uuid{});
    for (auto& l : *lessons) {
      PlannedLessonSpec planned{l.order, std::move(l.title), std::move(l.topic_slug), std::move(l.source_text),
                                std::nullopt};
      if (l.source_page_range)
        planned.source_page_range = std::pair{(*l.source_page_range)[0], (*l.source_page_range)[1]};
      e.lessons.push_back(std::move(planned));
    }
    return out;
  }
  if (type == "error") {
    return make_event<ErrorEvent>(f, [&](ErrorEvent& e) {
      e.message = text_or(f.get(K::Message), "unknown error");
      read_item_keys(f, e);
    });
  }
  return unknown_type();
}

}  // namespace

IpcCorrelation DaemonEvent::correlation() const {
  return std::visit(
      [](const auto& e) -> IpcCorrelation {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, PlanBookLessonsResponse>) return {};
        else return e.correlation;
      },
      static_cast<const variant&>(*this));
}

std::string EventDecodeError::text() const {
  if (kind == Kind::UnknownType) return "unknown daemon event type";
  return "invalid daemon event: " + error.text();
}

std::expected<DaemonEvent, EventDecodeError> decode_daemon_event(std::string_view line, LineEncoding encoding) {
  // One pass over the text for the known keys, with no tree of the whole line. Whatever that reading refuses (a
  // line that is no object, bad JSON) is parsed whole, which gives the reader's exact message, or the object's
  // fields after all.
  {
    EventFields flat;
    char window[FlatEventScanner::kWindow];  // holds a short line for the scanner
    if (scan_flat_event(line, encoding == LineEncoding::Utf8, flat, window)) return build_event(std::move(flat));
  }
  text_store().clear();
  text_store().reserve(line.size());
  if (auto fields = json::from_text<EventFields>(line)) return build_event(std::move(*fields));
  text_store().clear();
  auto parsed = json::parse(line);
  if (!parsed) return std::unexpected(invalid(std::move(parsed.error())));
  if (!parsed->is_object()) return unknown_type();
  return build_event(EventFields::of(*parsed));
}

// ---- Version agreement -------------------------------------------------------------------------------------------

namespace {

// The texts in list form: ["a", "b"], each quoted with quotes, backslashes and control characters escaped.
std::string list_form(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += '"';
    for (unsigned char c : items[i]) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        default:
          if (c < 0x20 || c == 0x7f) {
            char buf[12];
            std::snprintf(buf, sizeof buf, "\\u{%x}", c);
            out += buf;
          } else {
            out += static_cast<char>(c);
          }
      }
    }
    out += '"';
  }
  out += ']';
  return out;
}

}  // namespace

std::string SchemaVersionMismatch::text() const {
  std::string out = "schema version mismatch: daemon offered " + list_form(offered) + ", app supports " +
                    list_form(supported);
  if (hint) out += ". " + *hint;
  return out;
}

std::expected<std::string, SchemaVersionMismatch> negotiate_schema_version(const std::vector<std::string>& offered) {
  for (const auto& v : offered) {
    if (v == kProtocolVersion) return std::string(kProtocolVersion);
  }
  return std::unexpected(SchemaVersionMismatch{offered, {std::string(kProtocolVersion)}, std::nullopt});
}

}  // namespace app
