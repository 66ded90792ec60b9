// The removal of the selected book: confirmed in a native Yes/No box, then the book leaves library.json and its
// generated lessons and page images are deleted.

#include "app/book/library/store.hpp"
#include "app/common/paths.hpp"
#include "app/pdf_renderer/pdfium.hpp"
#include "app/views/style/composer.hpp"
#include "app/views/unified_composer/book_removal.hpp"
#include "app/views/unified_composer/composer.hpp"
#include "ui/dialogs.hpp"

namespace app {

namespace {

// How long the removal waits for a page of the book still rendering before it deletes the page images.
constexpr std::chrono::seconds kRenderWait{10};

struct RemovalError {
  Uuid book_id;
  std::string text;
};

struct Removal {
  std::expected<BookLibrary, IoError> saved;  // the library without the book, as saved
  std::expected<void, IoError> removed;       // its lessons and page images
};

// The library is saved before anything is deleted (a run of the book still going is cancelled in that save): a save that fails then leaves every file in place, and a
// deletion that fails leaves a book that is already gone from the library, whose removal can be asked again
// (a selected id that no book has still deletes its lessons and page images).
ui::Task<void> remove_book(BookRemoveButtonProps st, ui::Platform platform, Uuid book_id,
                           ui::Signal<std::optional<RemovalError>> error, std::shared_ptr<bool> asking_now) {
  bool yes = false;
  {
    const ui::DialogOpen open{std::move(asking_now)};
    auto asking = ui::confirm(platform.dialogs(), "Xóa sách",
                              "Xóa sách khỏi thư viện và các bài học đã tạo liên kết với sách này? Tệp gốc được giữ nguyên.");
    yes = co_await asking;
  }
  if (!yes) co_return;
  error.set(std::nullopt);
  const std::filesystem::path root = storage_root();
  const std::filesystem::path lessons = st.settings.peek().data_dir;
  // Both steps in one job on a worker: the library's change, then the search of every lesson file for the book's.
  // A task dropped meanwhile (another mode shown) does not stop the job, so the files go with the saved removal.
  auto removing = ui::run_blocking([root, lessons, book_id] {
    Removal r{update_library(root,
                             [&](BookLibrary& library) {
                               library.books.erase(book_id);
                               // The book's runs stay listed; one still going is stopped, so that the daemon's
                               // later lessons for it are not saved after the book's lessons were deleted.
                               for (BookRunRecord& run : library.runs) {
                                 if (run.snapshot.book_id == book_id && run.status == BookRunStatus::Active)
                                   run.status = BookRunStatus::Cancelled;
                               }
                             }),
              {}};
    if (r.saved) {
      // The page shown may still render, and the pages after it are rendered ahead one after another: closed to
      // renders first, the folder is not written into again once it is deleted.
      close_page_image_folder(page_image_dir(root, book_id), kRenderWait);
      r.removed = remove_book_derivatives(book_id, root, lessons);
    }
    return r;
  });
  Removal done = co_await removing;
  if (!done.saved) {
    error.set(RemovalError{book_id, done.saved.error().text()});
    co_return;
  }
  st.book_library.set(std::move(*done.saved));
  if (!done.removed) {
    error.set(RemovalError{book_id, done.removed.error().text()});
    co_return;
  }
  st.selected_book_id.set(std::nullopt);
  st.page_render_error.set(std::nullopt);
  st.lesson_draft.set(std::nullopt);
  st.pack_run_view.set(std::nullopt);
  st.event_log.set(EventLog{});
}

}  // namespace

ui::Node BookRemoveButtonProps::render(ui::Scope& s) const {
  // What went wrong with the last removal, beside the button: the details block that would show it is gone once
  // the book has left the library.
  auto error = s.use_signal(std::optional<RemovalError>());
  const std::shared_ptr<bool> asking = s.use_signal([] { return std::make_shared<bool>(false); }).peek();
  const BookRemoveButtonProps& st = *this;
  const std::optional<Uuid>& selected = st.selected_book_id.read();
  if (!selected) return {};
  auto out = ui::el("div")
                 .id("book-remove-block")
                 .style(style::composer::kRemoveBlock)
                 .child(ui::el("button")
                            .id("book-remove")
                            .attr("type", "button")
                            .text("🗑 Xóa sách và dữ liệu đã tạo")
                            .on_click([st, error, asking, id = *selected, platform = s.use_platform(),
                                       tasks = s.spawner()] {
                              if (*asking) return;
                              tasks.spawn(remove_book(st, platform, id, error, asking));
                            }));
  if (const auto& failed = error.read(); failed && failed->book_id == *selected) {
    out.child(ui::el("div")
                  .id("book-remove-error")
                  .style(style::composer::kActionError)
                  .text(failed->text));
  }
  return out;
}

}  // namespace app
