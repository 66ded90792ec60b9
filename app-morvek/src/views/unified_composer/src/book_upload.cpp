// The upload button and the two tasks behind it: the file dialog, then the import, the registration of the book
// and the planning request.

#include <fmt/format.h>

#include "app/book/library/store.hpp"
#include "app/book/preview/preview.hpp"
#include "app/common/paths.hpp"
#include "app/views/style/blocking.hpp"
#include "app/views/style/composer.hpp"
#include "app/views/unified_composer/book_upload.hpp"
#include "app/views/unified_composer/composer.hpp"
#include "ui/dialogs.hpp"
#include "engine/utf8.hpp"

namespace app {

namespace {

struct Upload {
  std::uint64_t number = 0;  // upload_revision after the click
  Uuid book_id;
  std::string title;
  std::filesystem::path source;
  std::filesystem::path storage_root;
};

// The book record of a finished import: idle, waiting for its OCR and planning, without a mapping.
BookSession new_book(const Upload& upload, const PreviewArtifact& preview) {
  BookSession book;
  book.id = upload.book_id;
  book.title = upload.title;
  std::filesystem::path folder = (upload.storage_root / preview.preview_relative_path).parent_path();
  if (folder.empty()) folder = ".";
  book.source_path = folder / ("source." + preview.source_format);
  book.page_count = preview.page_count;
  book.generation_state = StatusIdle{};
  book.preview = preview;
  book.ocr_status = OcrProcessing{0.0f};
  return book;
}

// Imports the picked file and registers the book, unless a newer upload has started meanwhile: then its result
// is dropped and nothing is written.
ui::Task<void> plan_book_task(BookUploadButtonProps st, Upload upload, ui::Signal<std::optional<std::string>> error) {
  auto job = run_expected([upload] { return import_book_preview(upload.storage_root, upload.book_id, upload.source); });
  std::expected<PreviewArtifact, std::string> preview = co_await job;
  if (st.upload_revision.peek() != upload.number) co_return;

  if (!preview) {
    error.set("Không tạo được bản xem trước: " + preview.error());
  } else {
    const BookSession book = new_book(upload, *preview);
    // library.json is changed on a worker too; the book list follows what was saved.
    auto saving = ui::run_blocking([book] {
      return update_library(storage_root(), [&](BookLibrary& library) { library.books.insert_or_assign(book.id, book); });
    });
    auto saved = co_await saving;
    if (!saved) {
      error.set("Không lưu được thư viện: " + saved.error().text());
    } else {
      st.book_library.set(std::move(*saved));
      // The composer that started the upload may be gone (another mode): the one shown later reloads.
      st.library_revision.set(st.library_revision.peek() + 1);
      st.selected_book_id.set(book.id);
      st.uploaded_book.set(book.id);
      st.generation_coroutine.send(DaemonRequest(PlanBookLessons{
          .book_id = book.id,
          .pdf_path = engine::utf8::replace_invalid((upload.storage_root / preview->preview_relative_path).native()),
          .ocr_lang = "vie+eng",
          .allow_ocr = true}));
    }
  }
  if (st.upload_revision.peek() == upload.number) st.book_uploading.set(false);
}

ui::Task<void> pick_book_file(BookUploadButtonProps st, ui::Platform platform, std::uint64_t number,
                              ui::Signal<std::optional<std::string>> error) {
  std::optional<std::filesystem::path> picked;
  {
    const ui::DialogOpen open{st.dialog_open};
    auto picking = ui::open_file(platform.dialogs(),
                                 {.title = "Chọn sách để tải lên",
                                  .filters = {{"Tài liệu (*.pdf, *.txt, *.docx)", {"pdf", "txt", "docx"}},
                                              {"Tất cả tệp (*.*)", {"*"}}}});
    picked = co_await picking;
  }
  if (!picked) co_return;
  Upload upload{.number = number,
                .book_id = Uuid::new_v7(),
                .title = book_title_from_path(*picked),
                .source = std::move(*picked),
                .storage_root = storage_root()};
  st.book_uploading.set(true);
  st.page_render_error.set(std::nullopt);
  auto planning = plan_book_task(st, std::move(upload), error);
  co_await planning;
}

// The upload's tasks run where the composer's end does not drop them: an import must record its book whatever
// view is shown when it ends.
ui::Spawner background_tasks(ui::Scope& s) {
  if (auto background = s.use_context<ComposerBackground>()) return background->tasks;
  return s.spawner();
}

}  // namespace

std::string book_title_from_path(const std::filesystem::path& path) {
  if (!path.has_filename()) return {};
  return engine::utf8::replace_invalid(path.stem().native());
}

ui::Node BookUploadButtonProps::render(ui::Scope& s) const {
  // What went wrong with the last upload. It is shown here because an upload clears the selection, and with it
  // the page preview, until its book is added.
  const ui::Signal<std::optional<std::string>>& error = upload_error;
  const BookUploadButtonProps& st = *this;
  const bool uploading = st.book_uploading.read();
  auto button = ui::el("button")
                    .id("book-upload")
                    .attr("type", "button")
                    .disabled(uploading)
                    .style(std::string(uploading ? style::composer::kUploadButtonBusy.view()
                                                     : style::composer::kUploadButtonIdle.view()))
                    .text(uploading ? "⏳ Đang chuẩn bị bản xem trước…" : "📤 Tải sách lên")
                    .on_click([st, error, platform = s.use_platform(), tasks = background_tasks(s)] {
                      if (*st.dialog_open) return;
                      const std::uint64_t number = st.upload_revision.peek() + 1;
                      st.upload_revision.set(number);
                      st.selected_book_id.set(std::nullopt);
                      st.page_render_error.set(std::nullopt);
                      error.set(std::nullopt);
                      st.uploaded_book.set(std::nullopt);
                      tasks.spawn(pick_book_file(st, platform, number, error));
                    });
  auto out = ui::el("div").child(std::move(button));
  if (const auto& text = error.read()) {
    out.child(ui::el("div")
                  .id("book-upload-error")
                  .style(style::composer::kActionError)
                  .text(*text));
  }
  return out;
}

}  // namespace app
