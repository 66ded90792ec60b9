#include "app/views/sections/source_intake.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <expected>
#include <string>

#include "app/common/io.hpp"
#include "app/common/paths.hpp"
#include "app/ingest/source_text.hpp"
#include "app/views/style/sections.hpp"
#include "engine/utf8.hpp"
#include "ui/dialogs.hpp"

namespace app {

namespace {

namespace fs = std::filesystem;

// How a file reached the field, for its log lines.
enum class Origin : std::uint8_t { Dropped, Chosen };

std::string too_large(std::uint64_t size) {
  return fmt::format("file is larger than 50 MB ({:.1f} MB)", static_cast<double>(size) / (1024.0 * 1024.0));
}

// A file name as the form, the log and the pack request carry it: a name that is not UTF-8 (any bytes are a valid
// name here) has its invalid bytes replaced, since the request and the pack manifest are JSON text.
std::string display_name(std::string_view name) { return engine::utf8::replace_invalid(name); }

// The whole content of the regular file at `path`, at most kSourceFileLimit bytes, through the shared reader of
// outside files (never waits on a FIFO, refuses devices, stops past the cap whatever the size says), with the
// form's own texts for its refusals.
std::expected<std::string, std::string> read_source_bytes(const fs::path& path) {
  auto bytes = read_regular_file(path, kSourceFileLimit);
  if (bytes) return std::move(*bytes);
  const std::error_code code = bytes.error().code;
  std::error_code ec;
  if (code == std::errc::file_too_large) {
    const std::uintmax_t size = fs::file_size(path, ec);
    return std::unexpected(too_large(!ec && size > kSourceFileLimit ? size : kSourceFileLimit + 1));
  }
  if (code == std::errc::invalid_argument) {
    if (fs::is_directory(path, ec)) return std::unexpected(std::string(std::strerror(EISDIR)));
    return std::unexpected(std::string("not a regular file (a device, pipe or socket)"));
  }
  return std::unexpected(std::string(std::strerror(code.value())));
}

// Starts a read of `name`: it becomes the newest and clears the last failure. Returns its ticket.
// A read is an action, not a view of something keyed: a drop or a choice starts it (the same file twice is two
// reads), its result is written into the form once, and what drops it is any other write of the source, made by
// handlers of other pieces (typing, clearing, a template, another book). Hence a ticket in the form's state.
std::uint64_t start_reading(const ui::Signal<SourceIntake>& intake, const std::string& name) {
  std::uint64_t ticket = 0;
  intake.with_mut([&](SourceIntake& in) {
    ticket = ++in.newest;
    in.reading = name;
    in.failure.reset();
  });
  return ticket;
}

// Ends the read with `ticket`; false when a newer read replaced it, or the source was changed (typed over,
// cleared, a template, another book) while it ran: its result would overwrite what now stands.
bool finish_reading(const ui::Signal<SourceIntake>& intake, std::uint64_t ticket) {
  if (intake.peek().newest != ticket) return false;
  intake.with_mut([](SourceIntake& in) { in.reading.clear(); });
  return true;
}

ui::Task<void> read_source_task(LiveForm form, ui::Signal<EventLog> log, fs::path path, std::string name,
                                fs::path root, Origin origin) {
  const std::uint64_t ticket = start_reading(form.intake, name);
  auto job = ui::run_blocking([path, name, root] { return read_source_file(path, name, root); });
  SourceFileText result = co_await job;
  if (!finish_reading(form.intake, ticket)) co_return;
  std::string line;
  switch (result.kind) {
    case SourceFileText::Kind::Text:
      form.source_text.set(std::move(result.text));
      form.source_name.set(name);
      line = (origin == Origin::Dropped ? "[ingest] Dropped file: " : "[ingest] Chosen file: ") + name;
      break;
    case SourceFileText::Kind::ReadFailed:
      line = (origin == Origin::Dropped ? "[ingest] Error reading dropped file: "
                                        : "[ingest] Error reading chosen file: ") +
             result.text;
      break;
    case SourceFileText::Kind::ConversionFailed:
      line = "[ingest] Error reading file: " + result.text;
      break;
  }
  if (result.kind != SourceFileText::Kind::Text) {
    form.intake.with_mut([&](SourceIntake& in) {
      in.failure = SourceIntake::Failure{name, std::move(result.text), form.source_text.peek()};
    });
  }
  log.with_mut([&](EventLog& lines) { lines.push_back(std::move(line)); });
}

ui::Task<void> source_file_dialog_task(LiveForm form, ui::Signal<EventLog> log, ui::Platform platform,
                                       fs::path root) {
  std::optional<fs::path> path;
  {
    const ui::DialogOpen open{form.choosing_file};
    auto picking = ui::open_file(platform.dialogs(),
                                 {.title = "Chọn tệp tài liệu nguồn",
                                  .filters = {{"Tài liệu (*.txt, *.md, *.pdf, *.docx)", {"txt", "md", "pdf", "docx"}},
                                              {"Tất cả tệp (*.*)", {"*"}}}});
    path = co_await picking;
  }
  if (!path) co_return;
  auto reading = read_source_task(form, log, *path, display_name(path->filename().native()), root, Origin::Chosen);
  co_await reading;
}

}  // namespace

void abandon_source_read(const LiveForm& form) {
  if (form.intake.peek().reading.empty()) return;
  form.intake.with_mut([](SourceIntake& in) {
    ++in.newest;
    in.reading.clear();
  });
}

void source_text_input(const LiveForm& form, const ui::Event& event) {
  abandon_source_read(form);
  form.source_text.set(event.value);
  form.source_name.set(std::string(kPastedSourceName));
}

void clear_source_file(const LiveForm& form) {
  abandon_source_read(form);
  form.source_text.set(std::string());
  form.source_name.set(std::string(kPastedSourceName));
}

void drop_source_file(const LiveHandles& live, const ui::Event& event, ui::Spawner tasks) {
  if (event.files.empty()) return;
  const ui::DroppedFile& file = event.files.front();
  tasks.spawn(read_source_task(live.form, live.props.event_log, file.path, display_name(file.name), storage_root(),
                               Origin::Dropped));
}

void pick_source_file(const LiveHandles& live, ui::Platform platform, ui::Spawner tasks) {
  if (*live.form.choosing_file) return;
  tasks.spawn(source_file_dialog_task(live.form, live.props.event_log, platform, storage_root()));
}

std::string_view source_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

SourceFileText read_source_file(const fs::path& path, std::string_view name, const fs::path& storage_root) {
  using Kind = SourceFileText::Kind;
  auto bytes = read_source_bytes(path);
  if (!bytes) return {Kind::ReadFailed, std::move(bytes.error())};
  auto text = read_source_text(source_extension(name), std::as_bytes(std::span(*bytes)), storage_root);
  if (!text) return {Kind::ConversionFailed, text.error().text()};
  return {Kind::Text, std::move(*text)};
}

ui::Node SourceIntakeNoticeProps::render(ui::Scope&) const {
  const SourceIntake& in = form.intake.read();
  if (!in.reading.empty()) {
    return ui::el("p")
        .id("live-source-notice")
        .style(style::sections::kSourceReading)
        .text(fmt::format("⏳ Đang đọc tệp {}…", in.reading));
  }
  if (in.failure && in.failure->source == form.source_text.read()) {
    return ui::el("p")
        .id("live-source-notice")
        .style(style::sections::kSourceFailed)
        .text(fmt::format("❌ Không đọc được tệp {}: {}", in.failure->name, in.failure->message));
  }
  return {};
}

}  // namespace app
