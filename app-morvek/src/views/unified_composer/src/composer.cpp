// The composer's element tree: the book column and the authoring column.

#include <fmt/format.h>

#include "app/common/fonts.hpp"
#include "app/views/history_panel/history_panel.hpp"
#include "app/views/sections/preview_section.hpp"
#include "app/views/sections/scope_section.hpp"
#include "app/views/style/composer.hpp"
#include "app/views/unified_composer/composer.hpp"
#include "app/views/unified_composer/ocr_viewer.hpp"
#include "app/views/unified_composer/section.hpp"

namespace app {

namespace {

namespace look = style::composer;

// Null means either that nothing is selected or that the selected id is not in the library, as can
// happen before the library is read. The pointer leads into the given library and is valid only as
// long as that entry exists.
const BookSession* find_book(const BookLibrary& library, const std::optional<Uuid>& id) {
  if (!id) return nullptr;
  auto it = library.books.find(*id);
  return it == library.books.end() ? nullptr : &it->second;
}

// While library.json is first read, the select waits: disabled, with the loading line as its only option.
ui::Node book_select(const ui::Signal<std::optional<Uuid>>& selected_book_id, const BookLibrary& library,
                     const std::optional<Uuid>& selected, bool loading) {
  // While loading, the value is empty even if a book is selected, because the loading line is then
  // the only option and its value is empty.
  auto select = ui::el("select")
                    .id("book-select")
                    .value(selected && !loading ? selected->text() : std::string())
                    .disabled(loading)
                    .style(look::kBookSelect)
                    .on("change", [sel = selected_book_id](const ui::Event& e) {
                      // The empty value belongs to the placeholder option, so choosing it clears
                      // the selection. Text that does not parse as an id leaves the selection as
                      // it was.
                      if (e.value.empty()) {
                        sel.set(std::nullopt);
                      } else if (auto id = Uuid::parse(e.value)) {
                        sel.set(*id);
                      }
                    });
  if (loading) {
    select.child(ui::el("option").attr("value", "").text("Đang tải thư viện sách…"));
    return select;
  }
  select.child(ui::el("option").attr("value", "").text("— Chọn một cuốn sách —"));
  // The option's value is the id, which keeps two books with the same title and page count apart.
  for (const auto& [id, book] : library.books) {
    select.child(ui::el("option")
                     .key(id.text())
                     .attr("value", id.text())
                     .text(fmt::format("{} ({} trang)", book.title, book.page_count)));
  }
  return select;
}

// Why the books of library.json are not listed: the select would otherwise look like an empty library.
ui::Node library_trouble_line(const std::optional<LibraryTrouble>& trouble) {
  if (!trouble) return {};
  std::string text = "⚠️ Không đọc được thư viện sách (library.json): " + trouble->reason;
  // The two endings tell the user where the unreadable file is: kept under the path in kept_at,
  // or, when that is empty, left in place to be read again.
  text += trouble->kept_at ? " — tệp được giữ lại ở " + trouble->kept_at->string() + "."
                           : " — tệp được giữ nguyên và sẽ được đọc lại.";
  return ui::el("div").id("book-library-error").style(look::kActionError).text(std::move(text));
}

ui::Node banner(const BookSession& book) {
  return ui::el("div")
      .id("composer-book-banner")
      .style(look::kBanner)
      .child(ui::el("div")
                 .style(look::kBannerText)
                 .child(ui::el("strong").style(look::kBannerLead).text("📚 Đang soạn bài từ: "))
                 .text(book.title),
             ui::el("span")
                 .style(look::kBannerState)
                 .text("Trạng thái: " + book_state_text(book.generation_state)));
}

// The id also serves as the component's key, so it must differ between sections that stand side by
// side.
ui::Node section(const char* id, const char* title, ui::Node body) {
  return ui::component(SectionProps{.id = id, .title = title, .children = std::move(body)}).key(id);
}

}  // namespace

// The state, context and effects are set up before any branch on the library or the selection, so
// that they are the same in each render. The tree is then built from what the signals hold.
ui::Node UnifiedComposerProps::render(ui::Scope& s) const {
  // A composer shown again takes over the state of the first one: what the author chose, and an upload that
  // outlived the composer that started it.
  const std::optional<ComposerBackground> background = s.use_context<ComposerBackground>();
  // With a background context, the first composer stores its state there and a later one copies it
  // back, so both work on the same signals as an upload still running. Without that context, the
  // state is created for this composer alone.
  const ComposerState st = s.use_signal([&] {
                              if (background && *background->kept) return **background->kept;
                              ComposerState state = ComposerState::create(app_signals(s));
                              if (background) *background->kept = state;
                              return state;
                            }).peek();
  // Handed down through the context, since the live section's props below do not carry it.
  s.provide_context(st.live_inputs);
  // Kept as separate effects, so that a signal read by one does not make the others run again.
  s.use_effect([st] { on_book_selected(st); });
  s.use_effect([st] { sync_current_book_run(st); });
  // library.json is read when the composer is shown and again after every save the revision reports.
  s.use_effect([st, tasks = s.spawner()] {
    // The value is not used; reading it makes the effect run again when it changes. An upload
    // raises it by one after saving its book, which makes the composer then on screen load that
    // book.
    st.app.library_revision.read();
    tasks.spawn(reload_book_library(st));
  });
  s.use_effect([st] { sync_selected_book(st); });
  s.use_effect([st] { select_uploaded_book(st); });

  const BookLibrary& library = st.book_library.read();
  const std::optional<Uuid>& selected = st.selected_book_id.read();
  // May be null although an id is selected, so the parts that need the book's record test this
  // pointer, not the selection.
  const BookSession* book = find_book(library, selected);
  // Computed from the library and the selection read above, so a change to either one renders the
  // composer again and brings the lock up to date.
  const bool locked = live_section_locked(library, selected);

  auto book_column =
      ui::el("div")
          .id("composer-book-column")
          .style(look::kBookColumn)
          .child(ui::el("div")
                     .style(look::kColumnHeader)
                     .child(ui::el("h3").style(look::kColumnTitle).text("📚 Thư viện sách"),
                            ui::component(st.upload_button()),
                            book_select(st.selected_book_id, library, selected, st.library_loading.read()),
                            library_trouble_line(st.library_trouble.read())),
                 ui::component(st.remove_button()), ui::component(st.details()));

  // The lock goes in as a finished value, so the live section does not have to look up the
  // selected book's record for it.
  const LiveSectionProps live{.daemon_status = st.app.daemon_status,
                              .event_log = st.event_log,
                              .settings = st.app.settings,
                              .enabled_block_types = st.enabled_block_types,
                              .rotation_count = st.rotation_count,
                              .pedagogy_style = st.pedagogy_style,
                              .generation_coroutine = st.app.generation_coroutine,
                              .lesson_draft = st.app.lesson_draft,
                              .pack_run_view = st.app.pack_run_view,
                              .generation_state = st.generation_state,
                              .current_book_run = st.current_book_run,
                              .selected_book = st.selected_book,
                              .library_revision = st.app.library_revision,
                              .locked = locked};
  // Without a book, empty nodes stand in for the banner and the viewer, and the sections below are
  // still drawn. The viewer gets the session id that a click on a planned session's row sets. The
  // history panel takes the selected id itself, so it gets the id even when the library has no
  // such book.
  auto authoring_column =
      ui::el("div")
          .id("composer-authoring-column")
          .style(look::kAuthoringColumn)
          .child(book ? banner(*book) : ui::Node(), book ? ui::component(OcrViewerProps{*book, st.viewed_session_id.read()}) : ui::Node(),
                 section("scope", "🎯 Phạm vi & Sư phạm",
                         ui::component(ScopeSectionProps{st.enabled_block_types, st.rotation_count,
                                                         st.pedagogy_style})),
                 section("live", "📡 Tạo bài học trực tiếp", ui::component(live)),
                 section("preview", "👁️ Xem trước",
                         ui::component(PreviewSectionProps{st.app.lesson_draft, st.generation_state})),
                 ui::component(HistoryPanelProps{st.history_folder, selected, st.app.daemon_status}));

  // The font stack is obtained while rendering, so the root style comes in two halves with the
  // fonts joined in between.
  return ui::el("div")
      .id("composer-root")
      .style(look::kRootBeforeFont + font_stacks().ui + look::kRootAfterFont)
      .child(ui::el("div")
                 .style(look::kColumns)
                 .child(std::move(book_column), std::move(authoring_column)));
}

}  // namespace app
