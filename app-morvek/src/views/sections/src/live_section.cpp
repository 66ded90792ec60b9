/*
 * Draws the composer: template picker, request fields, source field, prompt and generate button,
 * then the run card, status, skeletons, pack card and event log. The first render makes one
 * LiveForm, on the signals of a LiveInputs context when there is one, and bundles it with the
 * props as LiveHandles for the actions. Handlers write those signals or start tasks on the
 * section's spawner, and the next render draws from the signals again. The free functions hold the
 * rules that turn a daemon status, a source and typed text into what is enabled and shown.
 */
#include "app/views/sections/live_section.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "app/common/fonts.hpp"
#include "app/views/block_skeleton/block_skeleton.hpp"
#include "app/views/sections/book_generation_box.hpp"
#include "app/views/sections/book_run_card.hpp"
#include "app/views/sections/pack_card.hpp"
#include "app/views/sections/pack_request.hpp"
#include "app/views/sections/parse_count.hpp"
#include "app/views/sections/source_intake.hpp"
#include "app/views/sections/template_select.hpp"
#include "app/views/style/sections.hpp"
#include "engine/utf8.hpp"

namespace app {

namespace {

namespace css = style::sections;

// Fills the read-only text area while a file is loaded; the file's own text stays in
// `source_text`. The field has to be read-only as long as this shows, because an input event makes
// the field's whole value the source, which would replace the file with this notice.
constexpr const char* kFileLoadedNotice =
    "File loaded — source is kept for generation. Use “Clear file” to paste text instead.";
// Who prepared the built-in templates, named in the picker's hint.
constexpr const char* kTemplateAuthor = "ZELK Morvek";

ui::Node label(const char* text) { return ui::el("label").style(css::kLabel).text(text); }

// True at the first code point that is not white space, so an empty or blank text is false and a
// long document is decided after a few characters. `decode` moves `i` past the code point it
// reads, which is why the loop header has no step of its own.
bool has_visible_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (!engine::utf8::is_white_space(engine::utf8::decode(text, i))) return true;
  }
  return false;
}

// Ready keeps an empty element under the id, so `live-status` can be found in every state. The
// other kinds share one paragraph and differ in look and text; a failure shows the status's own
// text after the cross.
ui::Node status_line(const DaemonStatus& st) {
  std::string look;
  std::string text;
  switch (st.kind) {
    case DaemonStatus::Kind::Ready: return ui::el("div").id("live-status");
    case DaemonStatus::Kind::Starting:
      look = css::kStatusStarting;
      text = "⏳ Đang khởi động tiến trình Python (~4s)…";
      break;
    case DaemonStatus::Kind::Progress:
      look = css::kStatusProgress;
      text = fmt::format("🔄 Bước {}/{}: {}", st.step_n, st.total_steps, st.text);
      break;
    case DaemonStatus::Kind::Done:
      look = css::kStatusDone;
      text = "✅ Đã tạo xong bài học! Cuộn xuống phần Xem trước.";
      break;
    case DaemonStatus::Kind::Failed:
      look = css::kStatusFailed;
      text = "❌ " + st.text;
      break;
  }
  return ui::el("p")
      .id("live-status")
      .style(std::move(look))
      .text(std::move(text));
}

// The line of the requests that wait for the stored API key, or of the one that was not sent without it.
ui::Node key_wait_line(const KeyWait& wait) {
  // Waiting goes first: a refusal left from an earlier request stays hidden while a newer one
  // still waits for the key.
  if (wait.waiting > 0)
    return ui::el("p").id("live-key-status").style(css::kStatusStarting).text(
        "⏳ Đang đọc khóa API đã lưu… Yêu cầu sẽ được gửi khi đọc xong.");
  if (!wait.refused.empty())
    return ui::el("p").id("live-key-status").style(css::kStatusFailed).text(wait.refused);
  return ui::Node();
}

ui::Node event_log_box(const EventLog& lines) {
  auto box = ui::el("div")
                 .id("live-event-log")
                 .style(css::kEventLogBeforeFont + font_stacks().code + css::kEventLogAfterFont);
  if (lines.empty()) {
    return std::move(box).child(ui::el("span").style(css::kMutedText).text(
        "Chưa có sự kiện nào — nhấn Tạo bài học để xem tiến trình trực tiếp."));
  }
  std::vector<ui::Node> rows;
  rows.reserve(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // The position is the key, since two lines of the log may have the same text; it suits a list
    // that grows at its end, where earlier rows keep their keys.
    rows.push_back(ui::el("div").key(std::to_string(i)).cls("event-row").style(css::kEventRow).text(lines[i]));
  }
  return std::move(box).children(std::move(rows));
}

// The maximum lesson count as its field shows it: empty for none.
std::string max_text(const std::optional<std::uint32_t>& max) { return max ? std::to_string(*max) : std::string(); }

}  // namespace

// The values a new composer starts with. `source_book` has two levels: the outer empty value set
// here means that the source was not yet given to any selection, while an outer value holding an
// empty one means it was given while no book was selected. An empty `max_lessons` stands for no
// limit.
LiveInputs LiveInputs::create() {
  return LiveInputs{.topic_slug = ui::Signal<std::string>("churchianity"),
                    .difficulty = ui::Signal<std::string>("beginner"),
                    .target_language = ui::Signal<std::string>("Vietnamese"),
                    .max_lessons = ui::Signal<std::optional<std::uint32_t>>(std::nullopt),
                    .source_text = ui::Signal<std::string>(std::string()),
                    .instruction_prompt = ui::Signal<std::string>(std::string(kDefaultInstructionPrompt)),
                    .source_name = ui::Signal<std::string>(std::string(kPastedSourceName)),
                    .source_book = ui::Signal<std::optional<std::optional<Uuid>>>(std::nullopt)};
}

LiveForm LiveForm::create() { return create(LiveInputs::create()); }

// The input signals are taken over from `inputs`, so what the author typed lives as long as their
// owner keeps them. The rest is made anew for this form: the retry confirmation, the file read,
// the restore, the key wait and the dialog flag. That flag is behind a shared pointer so that
// copies of the form, as captured by handlers, see the same one.
LiveForm LiveForm::create(const LiveInputs& inputs) {
  return LiveForm{.topic_slug = inputs.topic_slug,
                  .difficulty = inputs.difficulty,
                  .target_language = inputs.target_language,
                  .max_lessons = inputs.max_lessons,
                  .source_text = inputs.source_text,
                  .instruction_prompt = inputs.instruction_prompt,
                  .source_name = inputs.source_name,
                  .source_book = inputs.source_book,
                  .retry_confirmed = ui::Signal<bool>(false),
                  .intake = ui::Signal<SourceIntake>(SourceIntake{}),
                  .restore = ui::Signal<PackRestore>(PackRestore{}),
                  .key_wait = ui::Signal<KeyWait>(KeyWait{}),
                  .choosing_file = std::make_shared<bool>(false)};
}

// Done and Failed do not count as busy, so another generation may start from either without a
// reset to Ready.
bool generation_busy(const DaemonStatus& status) {
  return status.kind == DaemonStatus::Kind::Starting || status.kind == DaemonStatus::Kind::Progress;
}

// All three tests are needed: text under the pasted name was typed, a template puts marker text in
// the source that is no file, and an empty file leaves nothing to protect, so the field stays open
// for typing.
bool source_file_loaded(std::string_view source_name, std::string_view source_text) {
  return source_name != kPastedSourceName && !source_text.empty() && !source_text.starts_with(kBundledTemplatePrefix);
}

// Four conditions: nothing under way, a source with more than white space, a source that is not a
// template's marker text, and at least one block kind for the generator to use.
bool can_generate(const DaemonStatus& status, std::string_view source_text, const BlockTypeSet& enabled) {
  return !generation_busy(status) && has_visible_text(source_text) &&
         !source_text.starts_with(kBundledTemplatePrefix) && !enabled.empty();
}

// Anything that is no usable limit means no limit. " 12 " gives 12 after trimming and "+5" gives
// 5; "", "0", "abc" and "4294967296" give nothing. The bound passed to `parse_count` is what keeps
// the cast from cutting off high bits.
std::optional<std::uint32_t> parse_max_lessons(std::string_view text) {
  auto n = parse_count(engine::utf8::trim(text), UINT32_MAX);
  if (!n || *n == 0) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

// One placeholder while starting, then as many as the current step number up to `kMaxSkeletons`:
// step 2 draws two, and a step of 0 draws none. Ready, Done and Failed draw none.
std::uint32_t skeleton_count(const DaemonStatus& status) {
  switch (status.kind) {
    case DaemonStatus::Kind::Starting: return 1;
    case DaemonStatus::Kind::Progress: return std::min(status.step_n, kMaxSkeletons);
    default: return 0;
  }
}

ui::Node LiveSectionProps::render(ui::Scope& s) const {
  const std::optional<LiveInputs> inputs = s.use_context<LiveInputs>();
  // The initialiser makes the form on the first render, and later renders get the same signals
  // back. It is peeked because the form as a whole is not replaced; its signals are read one by
  // one below.
  const LiveForm form = s.use_signal([&] { return inputs ? LiveForm::create(*inputs) : LiveForm::create(); }).peek();
  const std::optional<KeyKeeping> keys = s.use_context<KeyKeeping>();
  const LiveHandles live{*this, form, keys ? std::optional(keys->lookup) : std::nullopt};

  auto tasks = s.spawner();
  // Runs after mounting with the same handles and spawner as the click handlers, so its work ends
  // with the section like theirs.
  s.use_effect([live, tasks] { hydrate_pack_on_mount(live, tasks); });
  // The source belongs to the book it was given for: it is emptied when another book (or none) is selected, not
  // when the library is reloaded with the same book, so a save during a run keeps what the author typed.
  s.use_effect([selected = selected_book, form, source_book = form.source_book] {
    const std::optional<BookSession>& book = selected.read();
    const std::optional<Uuid> id = book ? std::optional<Uuid>(book->id) : std::nullopt;
    // Both sides may be "no book", which compare equal, so staying without a book clears nothing.
    // On a first run with nothing given yet the id is recorded and the source emptied; signals
    // from a context that already name this book keep their text. `source_book` is peeked since
    // the effect writes it itself.
    if (const auto& given = source_book.peek(); given && *given == id) return;
    source_book.set(id);
    clear_source_file(form);
  });
  // Counted when the strip shows and again only after the source changes: a loaded file may be a whole book.
  auto source_words = s.use_memo([text = form.source_text] { return engine::utf8::word_count(text.read()); });
  auto platform = s.use_platform();

  const DaemonStatus& status = daemon_status.read();
  const std::string& source = form.source_text.read();
  const std::string& name = form.source_name.read();
  const bool busy = generation_busy(status);
  const bool loaded = source_file_loaded(name, source);
  // A pack asked for while the packs folder is scanned could be taken for one an earlier process left.
  const KeyWait& key_wait = form.key_wait.read();
  // A request already waiting for the key also holds the button, so that a second click cannot
  // queue another one behind it.
  const bool enabled = can_generate(status, source, enabled_block_types.read()) &&
                       form.restore.read().scanning == 0 && key_wait.waiting == 0;
  const std::optional<PackProgress>& pack = pack_run_view.read();
  const std::optional<std::uint32_t> max = form.max_lessons.read();
  auto set_max_lessons =
      s.use_callback<std::string(const std::string&)>([sig = form.max_lessons](const std::string& text) {
        // Stores the limit first and returns the text of what was stored, which the field compares
        // with what was typed: "007" stores 7 and returns "7", "abc" stores no limit and returns
        // an empty text. The typed characters stay visible in both cases.
        sig.set(parse_max_lessons(text));
        return max_text(sig.peek());
      });

  // 1. Template picker.
  auto picker = ui::el("div").child(
      label("📚 Tải mẫu bài học có sẵn (tùy chọn)"),
      ui::el("div")
          .style(css::kTemplateRow)
          .child(ui::el("select")
                     .id("live-template-select")
                     .style(css::kTemplateSelect)
                     .on("change", [live](const ui::Event& e) { load_lesson_template(live, e.value); })
                     .child(ui::el("option").attr("value", std::string(kNoTemplateValue)).text(
                                "— chọn một mẫu bài học —"),
                            ui::component(TemplateOptionsProps{}))),
      ui::el("p")
          .style(css::kTemplateHint)
          .text("Bài học mẫu được tạo sẵn bởi ")
          .child(ui::el("code").text(kTemplateAuthor))
          .text(" — tải tức thì, không tốn API call."));

  // 2. Request fields.
  auto cell = [](const char* text, ui::Node field, std::string_view look = css::kFieldCellNarrow) {
    return ui::el("div").style(std::string(look)).child(label(text), std::move(field));
  };
  // Slug, difficulty and language are written as they are typed or chosen, without a check here.
  // The lesson count goes through CountInputProps instead, because its signal holds a number and
  // would lose a half-typed text.
  auto fields =
      ui::el("div")
          .id("live-fields")
          .style(css::kFieldRow)
          .child(cell("Mã chủ đề (Topic slug)",
                      ui::el("input")
                          .id("live-topic-slug")
                          .attr("type", "text")
                          .value(form.topic_slug.read())
                          .style(css::kField)
                          .on("input", [sig = form.topic_slug](const ui::Event& e) { sig.set(e.value); }),
                      css::kFieldCellWide),
                 cell("Độ khó", ui::el("select")
                                    .id("live-difficulty")
                                    .value(form.difficulty.read())
                                    .style(css::kField)
                                    .on("change", [sig = form.difficulty](const ui::Event& e) { sig.set(e.value); })
                                    .child(ui::el("option").attr("value", "beginner").text("Cơ bản"),
                                           ui::el("option").attr("value", "intermediate").text("Trung cấp"),
                                           ui::el("option").attr("value", "advanced").text("Nâng cao"))),
                 cell("Ngôn ngữ",
                      ui::el("input")
                          .id("live-target-language")
                          .attr("type", "text")
                          .value(form.target_language.read())
                          .style(css::kField)
                          .on("input", [sig = form.target_language](const ui::Event& e) { sig.set(e.value); })),
                 cell("Số bài học tối đa (tùy chọn)",
                      ui::component(CountInputProps{
                          .id = "live-max-lessons",
                          .shown = max_text(max),
                          .style = css::kField,
                          .placeholder = "Tự động (không giới hạn)",
                          .on_input = set_max_lessons}),
                      css::kFieldCellUnder));

  // 3. Source field.
  ui::Node strip;
  if (loaded) {
    std::string suffix;
    // The section count is added only when the pack on view was made from a file of this name;
    // otherwise it would credit this file with another source's sections.
    if (pack && pack->source_filename == name) suffix = fmt::format(" · {} sections", pack->items.size());
    strip = ui::el("div")
                .id("live-source-strip")
                .style(css::kSourceStrip)
                .child(ui::el("span")
                           .style(css::kSourceStripName)
                           .text(fmt::format("📄 {} · {} words{}", name, source_words.read(), suffix)),
                       ui::el("button")
                           .id("live-clear-file")
                           .attr("type", "button")
                           .style(css::kClearFile)
                           .text("🗑️ Xóa tệp")
                           .on_click([form] { clear_source_file(form); }));
  }
  // `dragover` has no handler but must prevent its default: a browser page accepts a drop only
  // where that is done. Preventing the default of `drop` as well keeps the page from opening or
  // inserting the file itself. While a file is loaded the area is read-only, yet a drop still
  // reaches its handler and can replace that file.
  auto source_field = ui::el("div").child(
      label("Tài liệu nguồn (bài viết, đoạn văn, trích dẫn SGK)"),
      ui::el("div")
          .style(css::kPickRow)
          .child(ui::el("button")
                     .id("live-pick-file")
                     .attr("type", "button")
                     .style(css::kPickButton)
                     .text("📁 Chọn tệp")
                     .on_click([live, platform, tasks] { pick_source_file(live, platform, tasks); }),
                 ui::el("span")
                     .style(css::kPickHint)
                     .text("hoặc Kéo & Thả vào bên dưới")),
      std::move(strip),
      ui::el("textarea")
          .id("live-source-text")
          .attr("data-zelk-lines", "")  // shown by the page as one block per line: fast typing in long text
          .attr("rows", "5")
          .attr("placeholder", "Dán văn bản tài liệu nguồn của giáo viên vào đây, hoặc kéo thả tệp vào...")
          .flag("readonly", loaded)
          .value(loaded ? std::string(kFileLoadedNotice) : source)
          .style(css::kTextArea)
          .on("input", [form](const ui::Event& e) { source_text_input(form, e); })
          .on("dragover", nullptr, {.prevent_default = true})
          .on("drop", [live, tasks](const ui::Event& e) { drop_source_file(live, e, tasks); },
              {.prevent_default = true}),
      ui::component(SourceIntakeNoticeProps{form}));

  // 4. Instruction prompt.
  auto prompt = ui::el("div").child(
      label("Yêu cầu hướng dẫn (Prompt - ghi đè mặc định nếu có)"),
      ui::el("textarea")
          .id("live-instruction-prompt")
          .attr("rows", "3")
          .value(form.instruction_prompt.read())
          .style(css::kTextArea)
          .on("input", [sig = form.instruction_prompt](const ui::Event& e) { sig.set(e.value); }));

  // 5. Generate row.
  auto generate = ui::el("div")
                      .style(css::kGenerateRow)
                      .child(ui::el("button")
                                 .id("live-generate")
                                 .attr("type", "button")
                                 .style(css::either(enabled, css::kGenerateOn, css::kGenerateOff))
                                 .disabled(!enabled)
                                 .text(busy ? "⏳ Đang tạo…" : "📦 Tạo bộ bài học")
                                 .on_click([live, tasks] { start_generate_pack(live, tasks); }));

  // 6. The current book run, or the book's own generation state: outside the locked fieldsets. The card stays
  // mounted, drawing nothing, while there is no current run, so that an action of it that is still saving when
  // another book is selected ends all the same.
  ui::Node run_card = ui::component(BookRunCardProps{live});
  // The box gives way to the card as soon as there is a current run, so one generation is not
  // reported twice.
  ui::Node book_box =
      current_book_run.read() ? ui::Node() : ui::component(BookGenerationBoxProps{generation_state});

  // 8. Skeletons, all of them the text block's placeholder, in a block of their own so that their margins
  // collapse between them.
  ui::Node skeletons;
  // With a count of 0 the node stays empty and no block is drawn. The index keys let the cards
  // already shown stay in place when the next step adds one.
  if (const std::uint32_t n = skeleton_count(status); n > 0) {
    std::vector<ui::Node> cards;
    for (std::uint32_t i = 0; i < n; ++i) {
      cards.push_back(ui::component(BlockSkeletonProps{.block_kind = 0}).key(std::to_string(i)));
    }
    skeletons = ui::el("div").id("live-skeletons").children(std::move(cards));
  }

  // Two fieldsets rather than one around everything: a disabled fieldset disables all controls
  // inside it, and the run card between them has to keep its resume and cancel buttons usable
  // while `locked` is set. The pack card lies in the second, so its controls are locked with the
  // form. The nodes built above are moved in here and are empty afterwards.
  return ui::el("div")
      .id("live-section")
      .style(css::kColumn075)
      .child(ui::el("fieldset")
                 .id("live-form")
                 .style(css::kFieldset)
                 .disabled(locked)
                 .child(std::move(picker), std::move(fields), std::move(source_field), std::move(prompt),
                        std::move(generate)),
             std::move(run_card), std::move(book_box),
             ui::el("fieldset")
                 .id("live-progress")
                 .style(css::kFieldset)
                 .disabled(locked)
                 .child(key_wait_line(key_wait), status_line(status), std::move(skeletons),
                        pack ? ui::component(PackCardProps{live}) : ui::Node(),
                        ui::el("div").child(label("Dòng thời gian sự kiện (Event timeline)"),
                                            event_log_box(event_log.read()))));
}

}  // namespace app
