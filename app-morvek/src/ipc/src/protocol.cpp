#include "app/ipc/protocol.hpp"

#include <array>
#include <cstdio>
#include <limits>

#include "engine/json_codec.hpp"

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
struct ResumeBookPackLine : RequestHead {
  explicit ResumeBookPackLine(const RequestHead& head) : RequestHead(head) {}
  std::string pack_id;
  std::string pack_slug;
  std::string difficulty;
  std::string instruction_prompt;
  std::string target_language;
  ProviderConfig provider;
  std::vector<SessionInputLine> session_inputs;
  std::optional<std::uint8_t> rotation_count;
  std::optional<std::vector<std::string>> enabled_block_types;
  std::optional<std::string> pedagogy_style;
  std::optional<std::uint32_t> max_lessons;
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
                 required("session_inputs", &R::session_inputs),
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
    const auto& b = std::get<ResumeBookPack>(request);
    ResumeBookPackLine line(head);
    line.pack_id = b.pack_id;
    line.pack_slug = b.pack_slug;
    line.difficulty = b.difficulty;
    line.instruction_prompt = b.instruction_prompt;
    line.target_language = b.target_language;
    line.provider = b.provider;
    for (const auto& s : b.session_inputs) {
      line.session_inputs.push_back(
          {s.session_id, s.order, s.title, {s.pages.start, s.pages.end}, s.source_material});
    }
    line.rotation_count = b.rotation_count;
    line.enabled_block_types = b.enabled_block_types;
    line.pedagogy_style = b.pedagogy_style;
    line.max_lessons = b.max_lessons;
    json::to_text_into(out, line);
  }
  out += '\n';
  return out;
}

// ---- Events ------------------------------------------------------------------------------------------------------

namespace {

std::optional<std::string> text_of(const json::Value& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return *v->as_string();
}

// Only a non-negative integer literal that fits in 32 bits; a larger one is missing rather than wrapped onto
// another item.
std::optional<std::uint32_t> count_of(const json::Value& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  if (!v || !v->as_u64() || *v->as_u64() > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*v->as_u64());
}

// A key that is there, not null, and still no count.
bool bad_count(const json::Value& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  return v && !v->is_null() && !count_of(obj, key);
}

std::optional<Uuid> uuid_of(const json::Value& obj, std::string_view key) {
  auto t = text_of(obj, key);
  if (!t) return std::nullopt;
  return Uuid::parse(*t);
}

IpcCorrelation correlation_of(const json::Value& obj) {
  auto c = read_correlation(obj);
  return c ? *c : IpcCorrelation{};
}

EventDecodeError invalid(json::Error e) { return {EventDecodeError::Kind::Invalid, std::move(e)}; }

template <class T>
std::expected<std::vector<T>, json::Error> strict_list(const json::Value& obj, std::string_view key) {
  const json::Value* v = obj.find(key);
  return json::from_value<std::vector<T>>(v ? *v : json::Value());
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

std::expected<DaemonEvent, EventDecodeError> decode_daemon_event(std::string_view line) {
  auto parsed = json::parse(line);
  if (!parsed) return std::unexpected(invalid(std::move(parsed.error())));
  const json::Value& obj = *parsed;
  auto type = text_of(obj, "type");
  if (!obj.is_object() || !type) return std::unexpected(EventDecodeError{EventDecodeError::Kind::UnknownType, {}});

  if (*type == "progress") {
    ProgressEvent e;
    e.correlation = correlation_of(obj);
    e.step_title = text_of(obj, "step_title").value_or("");
    e.step_n = count_of(obj, "step_n").value_or(0);
    e.total_steps = count_of(obj, "total_steps").value_or(1);
    return e;
  }
  if (*type == "pack_plan") {
    auto items = strict_list<PackPlanItem>(obj, "items");
    if (!items) return std::unexpected(invalid(std::move(items.error())));
    PackPlanEvent e;
    e.items = std::move(*items);
    e.correlation = correlation_of(obj);
    e.pack_id = text_of(obj, "pack_id").value_or("");
    e.total_lessons = count_of(obj, "total_lessons").value_or(static_cast<std::uint32_t>(e.items.size()));
    return e;
  }
  if (*type == "item_status") {
    ItemStatusEvent e;
    e.correlation = correlation_of(obj);
    e.pack_id = text_of(obj, "pack_id").value_or("");
    e.pack_order = count_of(obj, "pack_order").value_or(0);
    e.session_id = uuid_of(obj, "session_id");
    e.status = text_of(obj, "status").value_or("");
    e.message = text_of(obj, "message");
    e.bad_pack_order = bad_count(obj, "pack_order");
    return e;
  }
  if (*type == "lesson") {
    LessonEvent e;
    e.correlation = correlation_of(obj);
    if (const json::Value* p = obj.find("payload")) e.payload = *p;
    e.pack_id = text_of(obj, "pack_id");
    e.pack_order = count_of(obj, "pack_order");
    e.session_id = uuid_of(obj, "session_id");
    e.bad_pack_order = bad_count(obj, "pack_order");
    return e;
  }
  if (*type == "pack_complete") {
    PackCompleteEvent e;
    e.correlation = correlation_of(obj);
    e.pack_id = text_of(obj, "pack_id").value_or("");
    e.saved_count = count_of(obj, "saved_count").value_or(0);
    e.failed_count = count_of(obj, "failed_count").value_or(0);
    return e;
  }
  if (*type == "plan_book_lessons_response") {
    PlanBookLessonsResponse e;
    e.book_id = uuid_of(obj, "book_id").value_or(Uuid{});
    auto lessons = strict_list<PlannedLessonSpecLine>(obj, "lessons");
    if (!lessons) return std::unexpected(invalid(std::move(lessons.error())));
    for (auto& l : *lessons) {
      PlannedLessonSpec planned{l.order, std::move(l.title), std::move(l.topic_slug), std::move(l.source_text),
                             std::nullopt};
      if (l.source_page_range) planned.source_page_range = std::pair{(*l.source_page_range)[0], (*l.source_page_range)[1]};
      e.lessons.push_back(std::move(planned));
    }
    return e;
  }
  if (*type == "error") {
    ErrorEvent e;
    e.correlation = correlation_of(obj);
    e.message = text_of(obj, "message").value_or("unknown error");
    e.pack_id = text_of(obj, "pack_id");
    e.pack_order = count_of(obj, "pack_order");
    e.session_id = uuid_of(obj, "session_id");
    e.bad_pack_order = bad_count(obj, "pack_order");
    return e;
  }
  return std::unexpected(EventDecodeError{EventDecodeError::Kind::UnknownType, {}});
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
