// The composer's element tree: the book column and the authoring column.

#include <fmt/format.h>

#include "app/common/fonts.hpp"
#include "app/views/history_panel/history_panel.hpp"
#include "app/views/sections/preview_section.hpp"
#include "app/views/sections/scope_section.hpp"
#include "app/views/unified_composer/book_column.hpp"
#include "app/views/unified_composer/composer.hpp"
#include "app/views/unified_composer/ocr_viewer.hpp"
#include "app/views/unified_composer/section.hpp"

namespace app {

namespace {

const BookSession* find_book(const BookLibrary& library, const std::optional<Uuid>& id) {
  if (!id) return nullptr;
  auto it = library.books.find(*id);
  return it == library.books.end() ? nullptr : &it->second;
}

ui::Node book_select(const ComposerState& st, const BookLibrary& library, const std::optional<Uuid>& selected) {
  auto select = ui::el("select")
                    .id("book-select")
                    .value(selected ? selected->text() : std::string())
                    .style("display:block;width:100%;margin-top:0.75rem;padding:0.45rem 0.6rem;border:1px solid "
                           "#ced4da;border-radius:4px;font-size:14px;background:white;box-sizing:border-box;")
                    .on("change", [sel = st.selected_book_id](const ui::Event& e) {
                      if (e.value.empty()) {
                        sel.set(std::nullopt);
                      } else if (auto id = Uuid::parse(e.value)) {
                        sel.set(*id);
                      }
                    });
  select.child(ui::el("option").attr("value", "").text("— Chọn một cuốn sách —"));
  for (const auto& [id, book] : library.books) {
    select.child(ui::el("option")
                     .key(id.text())
                     .attr("value", id.text())
                     .text(fmt::format("{} ({} trang)", book.title, book.page_count)));
  }
  return select;
}

ui::Node banner(const BookSession& book) {
  return ui::el("div")
      .id("composer-book-banner")
      .style("display:flex;justify-content:space-between;align-items:center;gap:1rem;background:#e7f5ff;"
             "border:1px solid #a5d8ff;border-radius:6px;padding:0.75rem 1rem;margin-bottom:1rem;")
      .child(ui::el("div")
                 .style("font-size:14px;color:#343a40;")
                 .child(ui::el("strong").style("color:#1864ab;").text("📚 Đang soạn bài từ: "))
                 .text(book.title),
             ui::el("span")
                 .style("font-size:12px;color:#1864ab;background:#d0ebff;padding:0.2rem 0.6rem;border-radius:999px;"
                        "white-space:nowrap;")
                 .text("Trạng thái: " + book_state_text(book.generation_state)));
}

ui::Node section(const char* id, const char* title, ui::Node body) {
  return ui::component(SectionProps{.id = id, .title = title, .children = std::move(body)}).key(id);
}

}  // namespace

ui::Node SectionProps::render(ui::Scope&) const {
  return ui::el("section")
      .id(id)
      .style("background:white;border-radius:8px;border:1px solid #dee2e6;margin-bottom:1rem;")
      .child(ui::el("div")
                 .style("text-align:left;padding:0.85rem 1rem;background:#f1f3f5;border-bottom:1px solid #dee2e6;"
                        "border-radius:8px 8px 0 0;font-size:1rem;font-weight:700;color:#343a40;")
                 .child(ui::el("span").text(title)),
             ui::el("div").style("padding:1rem 1.25rem;").child(children.get()));
}

ui::Node UnifiedComposerProps::render(ui::Scope& s) const {
  const ComposerState st = s.use_signal([&] { return ComposerState::create(app_signals(s)); }).peek();
  s.use_effect([st] { on_book_selected(st); });
  s.use_effect([st] { sync_current_book_run(st); });
  s.use_effect([st] { reload_book_library(st); });
  s.use_effect([st, tasks = s.spawner()] { open_pdf_preview(st, tasks); });
  s.use_effect([st] { sync_selected_book(st); });

  const BookLibrary& library = st.book_library.read();
  const std::optional<Uuid>& selected = st.selected_book_id.read();
  const BookSession* book = find_book(library, selected);
  const bool locked = live_section_locked(library, selected);

  auto book_column =
      ui::el("div")
          .id("composer-book-column")
          .style("width:35%;flex-shrink:0;background:white;border-right:1px solid #dee2e6;display:flex;"
                 "flex-direction:column;overflow-y:auto;overflow-x:hidden;max-height:calc(100vh - 45px);"
                 "box-sizing:border-box;")
          .child(ui::el("div")
                     .style("padding:1rem;border-bottom:1px solid #dee2e6;")
                     .child(ui::el("h3")
                                .style("margin:0 0 0.75rem 0;font-size:1.1rem;color:#343a40;")
                                .text("📚 Thư viện sách"),
                            ui::component(BookUploadButtonProps{st}), book_select(st, library, selected)),
                 ui::component(BookRemoveButtonProps{st}), ui::component(BookDetailsProps{st}));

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
                              .locked = locked};
  auto authoring_column =
      ui::el("div")
          .id("composer-authoring-column")
          .style("width:65%;flex-shrink:0;display:flex;flex-direction:column;overflow-y:auto;padding:1.5rem;"
                 "max-height:calc(100vh - 45px);box-sizing:border-box;")
          .child(book ? banner(*book) : ui::Node(), book ? ui::component(OcrViewerProps{*book, st.viewed_session_id.read()}) : ui::Node(),
                 section("scope", "🎯 Phạm vi & Sư phạm",
                         ui::component(ScopeSectionProps{st.enabled_block_types, st.rotation_count,
                                                         st.pedagogy_style})),
                 section("live", "📡 Tạo bài học trực tiếp", ui::component(live)),
                 section("preview", "👁️ Xem trước",
                         ui::component(PreviewSectionProps{st.app.lesson_draft, st.generation_state})),
                 ui::component(HistoryPanelProps{st.history_folder, selected, st.app.daemon_status}));

  return ui::el("div")
      .id("composer-root")
      .style("display:flex;flex-direction:column;height:100vh;font-family:" + font_stacks().ui +
             ";background:#f8f9fa;")
      .child(ui::el("div")
                 .style("display:flex;flex:1;overflow:hidden;")
                 .child(std::move(book_column), std::move(authoring_column)));
}

}  // namespace app
