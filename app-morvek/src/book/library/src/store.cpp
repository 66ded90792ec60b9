#include "app/book/library/store.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>
#include <system_error>

#include "app/library_scan/library_scan.hpp"
#include "app/common/paths.hpp"
#include "app/pack_store/unreadable_file.hpp"
#include "storage/log.hpp"
#include "storage/path.hpp"

namespace app {

namespace {

constexpr std::string_view kLogTarget = "app_morvek::book::library";

BookSessionItemRecord* first_record(BookRunRecord& run, const Uuid& session_id, std::uint32_t order) {
  for (auto& r : run.item_records)
    if (r.session_id == session_id && r.order == order) return &r;
  return nullptr;
}

void reset_to_pending(BookSessionItemRecord& r) {
  r.status = BookSessionItemStatus::Pending;
  r.lesson_id.reset();
  r.lesson_path.reset();
  r.error.reset();
}

// What the loads of this process met, by file; only touched with the library held.
std::map<fs::path, LibraryTrouble>& troubles() {
  static auto* seen = new std::map<fs::path, LibraryTrouble>;
  return *seen;
}

}  // namespace

fs::path library_path(const fs::path& root) { return root / kLibraryFile; }

std::optional<LibraryTrouble> library_trouble(const fs::path& root) {
  const auto held = hold_library();
  auto found = troubles().find(library_path(root));
  if (found == troubles().end()) return std::nullopt;
  return found->second;
}

std::optional<LibraryStamp> library_stamp(const fs::path& root) {
  struct stat st {};
  if (::stat(library_path(root).c_str(), &st) != 0) return std::nullopt;
  return LibraryStamp{st.st_dev, st.st_ino, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec, st.st_size};
}

std::unique_lock<std::recursive_mutex> hold_library() {
  static std::recursive_mutex lock;
  return std::unique_lock(lock);
}

BookLibrary load_library(const fs::path& root) {
  // Held through the read: a file moved aside as unreadable must be the one that was read.
  const auto held = hold_library();
  const fs::path path = library_path(root);
  remove_stale_temp_files_once(root);
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return {};
  auto bytes = read_file(path);
  if (!bytes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      // A file that cannot be read now (no access, an I/O error, no descriptor left) may well be read the next
      // time: it stays where it is, with its books and runs. No save replaces it meanwhile, since update_library
      // reads it again first and refuses.
      storage::log::error(kLogTarget, "{} cannot be read now, going on without it: {}", path.string(),
                          bytes.error().text());
      troubles().insert_or_assign(path, LibraryTrouble{bytes.error().text(), std::nullopt});
      return {};
    }
    // Something that is no file to read (a FIFO, a device, a folder): keep it out of the way of the next save.
    troubles().insert_or_assign(
        path, LibraryTrouble{bytes.error().text(), move_aside_unreadable(path, bytes.error().text(), kLogTarget)});
    return {};
  }
  auto library = read_book_library(*bytes);
  if (!library) {
    troubles().insert_or_assign(path, LibraryTrouble{library.error().text(),
                                                     move_aside_unreadable(path, library.error().text(), kLogTarget)});
    return {};
  }
  if (auto earlier = troubles().find(path); earlier != troubles().end() && !earlier->second.kept_at)
    troubles().erase(earlier);
  if (scrub_api_keys(*library)) {
    storage::log::warn(kLogTarget, "library.json held an API key in a run's generation settings; removed it");
    if (auto saved = save_library(root, *library); !saved)
      storage::log::error(kLogTarget, "cannot rewrite {} without the API key: {}", path.string(), saved.error().text());
  }
  return std::move(*library);
}

BookLibrary load_library() { return load_library(storage_root()); }

std::expected<void, IoError> save_library(const fs::path& root, const BookLibrary& library) {
  const auto refused = [](std::string text) {
    return std::unexpected(IoError{std::make_error_code(std::errc::invalid_argument), std::move(text)});
  };
  // A library that cannot be written fails before anything is touched.
  if (auto checked = check_book_library(library); !checked) return refused(std::move(checked.error()));
  const auto held = hold_library();
  remove_stale_temp_files_once(root);
  // A library.json that is a link (the library kept in another folder, a synced one say) is replaced where it
  // leads, so that the link stays and the file it leads to gets the new library; a link that leads nowhere is
  // replaced itself.
  fs::path target = library_path(root);
  std::error_code link_ec;
  if (fs::is_symlink(target, link_ec)) {
    fs::path resolved = fs::canonical(target, link_ec);
    if (!link_ec) target = std::move(resolved);
  }
  // The text goes to the file as it is written, a piece at a time, each in the string it was written in.
  return write_file_atomic(
      target,
      [&](const ByteSink& write) -> std::expected<void, IoError> {
        if (auto written = write_book_library_buffers(library, engine::json::Style::Pretty,
                                                      [&](std::string& piece) { write.take(piece); });
            !written)
          return refused(std::move(written.error()));
        return {};
      },
      AtomicWriteOptions{.create_parents = true});
}

std::expected<void, IoError> save_library(const BookLibrary& library) { return save_library(storage_root(), library); }

std::expected<BookLibrary, IoError> update_library(const fs::path& root,
                                                   const std::function<void(BookLibrary&)>& change) {
  const auto held = hold_library();
  const fs::path path = library_path(root);
  BookLibrary library;
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) {
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    auto read = read_book_library(*bytes);
    if (!read) {
      return std::unexpected(IoError{std::make_error_code(std::errc::invalid_argument),
                                     path.string() + " cannot be read: " + read.error().text()});
    }
    library = std::move(*read);
  }
  change(library);
  scrub_api_keys(library);
  if (auto saved = save_library(root, library); !saved) return std::unexpected(std::move(saved.error()));
  return library;
}

std::expected<std::size_t, IoError> fail_interrupted_planning(const fs::path& root, std::string_view reason) {
  auto planning = [](const BookLibrary& library) {
    return std::any_of(library.books.begin(), library.books.end(), [](const auto& entry) {
      return std::holds_alternative<OcrProcessing>(entry.second.ocr_status);
    });
  };
  if (!planning(load_library(root))) return 0;
  std::size_t marked = 0;
  auto saved = update_library(root, [&](BookLibrary& library) {
    for (auto& [id, book] : library.books) {
      if (!std::holds_alternative<OcrProcessing>(book.ocr_status)) continue;
      book.ocr_status = OcrFailed{std::string(reason)};
      ++marked;
    }
  });
  if (!saved) return std::unexpected(std::move(saved.error()));
  return marked;
}

fs::path book_dir(const fs::path& root, const Uuid& book_id) { return root / "books" / book_id.text(); }

fs::path page_image_dir(const fs::path& root, const Uuid& book_id) {
  return root / "cache" / "pdf_thumbnails" / book_id.text();
}

std::optional<fs::path> page_cache_dir(const fs::path& root, const Uuid& book_id, const PreviewArtifact& preview) {
  const fs::path revision(preview.preview_revision);
  if (revision.empty() || revision.has_parent_path() || revision == "." || revision == "..") return std::nullopt;
  if (!path_inside_root(root, page_image_dir(root, book_id))) return std::nullopt;
  return path_inside_root(page_image_dir(root, book_id), revision);
}

std::optional<fs::path> preview_file(const fs::path& root, const PreviewArtifact& preview) {
  return path_inside_root(root, preview.preview_relative_path);
}

std::optional<fs::path> source_file(const fs::path& root, const BookSession& book) {
  return path_inside_root(root, book.source_path);
}

std::expected<void, IoError> remove_book_derivatives(const Uuid& book_id, const fs::path& root,
                                                     const fs::path& lessons_dir) {
  std::error_code ec;
  if (fs::status(lessons_dir, ec).type() != fs::file_type::not_found && !ec) {
    for (const LibraryEntry& entry : scan_lesson_folder(lessons_dir)) {
      const auto* row = std::get_if<LibraryRow>(&entry);
      if (!row || row->source_book_id != book_id) continue;
      // The scan follows linked folders; a lesson it found through a link out of the lessons folder is not
      // this folder's to delete.
      if (!path_inside_root(lessons_dir, row->path)) {
        storage::log::warn(kLogTarget, "not deleting {}: it lies outside {}", row->path.string(), lessons_dir.string());
        continue;
      }
      if (::unlink(row->path.c_str()) != 0)
        return std::unexpected(io_error(errno, "cannot delete " + row->path.string()));
    }
  }
  const fs::path images = page_image_dir(root, book_id);
  // Only the book's own page-image folder is deleted: a "cache" or "pdf_thumbnails" that is a link (out of the
  // storage root, or onto another folder inside it) is not followed, and a book folder that is a link loses only
  // the link.
  for (const fs::path& folder : {root / "cache", root / "cache" / "pdf_thumbnails"}) {
    const fs::file_type type = fs::symlink_status(folder, ec).type();
    if (type == fs::file_type::not_found) return {};
    if (type == fs::file_type::none) return std::unexpected(io_error(ec.value(), "cannot read " + folder.string()));
    if (type != fs::file_type::directory) {
      storage::log::warn(kLogTarget, "not removing {}: {} is not a plain folder", images.string(), folder.string());
      return {};
    }
  }
  if (fs::symlink_status(images, ec).type() != fs::file_type::not_found) {
    fs::remove_all(images, ec);
    if (ec) return std::unexpected(io_error(ec.value(), "cannot remove " + images.string()));
  }
  return {};
}

std::expected<void, BookMappingError> validate_book_mapping(const BookSessionMappingSet& mapping,
                                                            const PreviewArtifact& preview) {
  if (mapping.sessions.empty()) return std::unexpected(BookMappingError::empty());
  std::set<Uuid> seen;
  for (const BookSessionMapping& s : mapping.sessions) {
    if (!seen.insert(s.id).second) return std::unexpected(BookMappingError::duplicate(s.id));
    if (s.preview_revision != preview.preview_revision || mapping.preview_revision != preview.preview_revision)
      return std::unexpected(BookMappingError::stale(s.id, s.preview_revision, preview.preview_revision));
    if (s.pages.start == 0 || s.pages.start > s.pages.end || s.pages.end > preview.page_count)
      return std::unexpected(BookMappingError::out_of_range(s.id, preview.page_count));
  }
  return {};
}

BookRunRecord* newest_run(BookLibrary& library, const Uuid& book_id) {
  for (auto it = library.runs.rbegin(); it != library.runs.rend(); ++it)
    if (it->snapshot.book_id == book_id) return &*it;
  return nullptr;
}

namespace {

// The book must exist with a mapping that lists the session.
bool session_mapped(const BookLibrary& library, const Uuid& book_id, const Uuid& session_id) {
  auto book = library.books.find(book_id);
  if (book == library.books.end() || !book->second.mapping) return false;
  const auto& sessions = book->second.mapping->sessions;
  return std::any_of(sessions.begin(), sessions.end(), [&](const auto& s) { return s.id == session_id; });
}

void mark_in_run(BookRunRecord& run, const Uuid& session_id) {
  auto record = std::find_if(run.item_records.begin(), run.item_records.end(),
                             [&](const auto& r) { return r.session_id == session_id; });
  if (record != run.item_records.end()) reset_to_pending(*record);
  // A completed run is never resumed; with one of its sessions to be made again it is no longer complete, and
  // partial ("some but not all saved") lets prepare_resume generate that session again.
  const auto& inputs = run.snapshot.session_inputs;
  const bool input =
      std::any_of(inputs.begin(), inputs.end(), [&](const auto& i) { return i.session_id == session_id; });
  if (run.status == BookRunStatus::Completed && (input || record != run.item_records.end()))
    run.status = BookRunStatus::Partial;
  auto& targets = run.regeneration_target_ids;
  if (std::find(targets.begin(), targets.end(), session_id) == targets.end()) targets.push_back(session_id);
}

}  // namespace

std::expected<void, BookStoreError> mark_regeneration_target(BookLibrary& library, const Uuid& book_id,
                                                             const Uuid& session_id) {
  if (!session_mapped(library, book_id, session_id)) return std::unexpected(BookStoreError::MappingStale);
  if (BookRunRecord* run = newest_run(library, book_id)) mark_in_run(*run, session_id);
  return {};
}

std::expected<void, BookStoreError> mark_regeneration_target(BookLibrary& library, const Uuid& book_id,
                                                             const Uuid& run_id, const Uuid& session_id) {
  if (!session_mapped(library, book_id, session_id)) return std::unexpected(BookStoreError::MappingStale);
  auto run = std::find_if(library.runs.begin(), library.runs.end(), [&](const BookRunRecord& r) {
    return r.snapshot.book_id == book_id && r.snapshot.run_id == run_id;
  });
  if (run == library.runs.end()) return std::unexpected(BookStoreError::MappingStale);
  mark_in_run(*run, session_id);
  return {};
}

std::expected<std::vector<SessionInput>, BookStoreError> prepare_resume(BookLibrary& library, const Uuid& book_id,
                                                                       const Uuid& run_id) {
  auto run = std::find_if(library.runs.begin(), library.runs.end(), [&](const BookRunRecord& r) {
    return r.snapshot.book_id == book_id && r.snapshot.run_id == run_id;
  });
  if (run == library.runs.end()) return std::unexpected(BookStoreError::MappingStale);
  if (run->status == BookRunStatus::Completed) return std::unexpected(BookStoreError::RunActive);
  std::vector<SessionInput> selected;
  for (const SessionInput& input : run->snapshot.session_inputs) {
    const BookSessionItemRecord* r = first_record(*run, input.session_id, input.order);
    if (!r || r->status == BookSessionItemStatus::Pending || r->status == BookSessionItemStatus::Failed)
      selected.push_back(input);
  }
  if (selected.empty()) return std::unexpected(BookStoreError::RunActive);
  run->attempt_id = Uuid::new_v7();
  run->status = BookRunStatus::Active;
  run->error.reset();
  for (const SessionInput& input : selected) {
    if (BookSessionItemRecord* r = first_record(*run, input.session_id, input.order)) {
      reset_to_pending(*r);
    } else {
      BookSessionItemRecord fresh;
      fresh.session_id = input.session_id;
      fresh.order = input.order;
      run->item_records.push_back(std::move(fresh));
    }
  }
  return selected;
}

}  // namespace app
