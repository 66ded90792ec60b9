#pragma once
// The composer over a library saved into a temporary storage root, with the real import and page renderer, as the
// book column's tests and its golden markup use it: books with real PDF previews, the page-image URLs and what
// the scheme serves for them.

#include <functional>
#include <memory>
#include <vector>

#include "app/book/library/store.hpp"
#include "app/page_images/page_images.hpp"
#include "app/views/unified_composer/composer.hpp"
#include "composer_signals.hpp"
#include "live_props.hpp"
#include "pdf_fixture.hpp"
#include "ready_book.hpp"
#include "testing/env.hpp"
#include "ui/test_dom.hpp"

namespace column_testing {

namespace fs = std::filesystem;
namespace json = engine::json;
using app::BookLibrary;
using app::BookSession;
using app::DaemonRequest;
using testing_support::read_text;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_text;

inline app::Uuid id(std::string_view text) { return *app::Uuid::parse(text); }

inline const app::Uuid kBook = id("0190a8a0-0000-7000-8000-0000000000b1");
inline const app::Uuid kOther = id("0190a8a0-0000-7000-8000-0000000000b2");

// The URL of a page image of the book's "rev-1" preview.
inline std::string page_url(const app::Uuid& book_id, std::uint32_t page) {
  return "zelkpage://localhost/" + book_id.text() + "/rev-1/page_" + std::to_string(page) + ".jpg";
}

// What the page-image scheme answers for an image's URL, as the web view asks for it.
inline std::optional<std::string> served(std::string_view url) {
  constexpr std::string_view kBase = "zelkpage://localhost";
  if (!url.starts_with(kBase)) return std::nullopt;
  return app::read_page_image(url.substr(kBase.size()));
}

inline std::string pdf_of(std::uint32_t pages) {
  std::vector<app::testing::FixturePage> list;
  for (std::uint32_t n = 1; n <= pages; ++n) list.push_back({595.2756, 841.8898, "Page " + std::to_string(n)});
  return app::testing::make_pdf(list);
}

// A book whose ready preview is a real PDF of `pages` pages under the root.
inline BookSession pdf_book(const fs::path& root, const app::Uuid& book_id, std::string title, std::uint32_t pages = 3) {
  const fs::path rel = fs::path("books") / book_id.text() / "preview.pdf";
  write_text(root / rel, pdf_of(pages));
  return testing_support::preview_ready_book(book_id, std::move(title), pages,
                                             root / "books" / book_id.text() / "source.pdf", rel);
}

inline BookLibrary with_books(std::initializer_list<BookSession> books) {
  BookLibrary lib;
  for (const BookSession& b : books) lib.books.emplace(b.id, b);
  return lib;
}

inline fs::path page_cache(const fs::path& root, const app::Uuid& book_id) {
  return root / "cache" / "pdf_thumbnails" / book_id.text() / "rev-1";
}

// The composer over a library saved into a fresh storage root, with the requests it sends collected.
struct Column {
  TempDir root;
  TempDir picked;  // the author's own files
  ScopedEnv env{{"QUORBIT_STORAGE_DIR", root.path().string()}, {"ZELK_PDFIUM_LIBRARY", ZELK_TEST_PDFIUM}};
  ui::Signal<app::Settings> settings{[&] {
    app::Settings s;
    s.data_dir = root / "lessons";
    return s;
  }()};
  ui::Signal<std::optional<json::Value>> draft{std::nullopt};
  ui::Signal<app::DaemonStatus> status{app::DaemonStatus::ready()};
  ui::Signal<std::optional<app::PackProgress>> pack{std::nullopt};
  ui::Signal<std::uint64_t> revision{0};
  ui::Channel<DaemonRequest> channel;
  std::shared_ptr<std::vector<DaemonRequest>> requests = std::make_shared<std::vector<DaemonRequest>>();
  ui::TestDom dom;

  explicit Column(std::function<BookLibrary(const fs::path& root)> seed = {}) {
    EXPECT_TRUE(app::save_library(root.path(), seed ? seed(root.path()) : BookLibrary{}));
    dom.runtime().spawn(testing_support::collect(channel, requests));
  }
  app::AppSignals props() const {
    return testing_support::composer_signals(settings, ui::Coroutine<DaemonRequest>(channel), draft, status, pack,
                                             revision);
  }
  void mount() { dom.mount(app::WithAppSignals<app::UnifiedComposerProps>{props(), {}}); }
  void select(const app::Uuid& book) { dom.change("#book-select", book.text()); }
  BookLibrary saved() const { return app::load_library(root.path()); }
  // What the preview frame shows.
  std::string frame() { return dom.text("#book-preview-frame"); }
  bool disabled(std::string_view selector) { return dom.prop(selector, "disabled").value_or("false") == "true"; }
  bool showed_text(std::string_view text) const {
    for (const ui::EditBatch& batch : dom.batches())
      for (const ui::Edit& e : batch)
        if ((e.op == ui::Op::CreateText || e.op == ui::Op::SetText) && e.value == text) return true;
    return false;
  }
};

}  // namespace column_testing
