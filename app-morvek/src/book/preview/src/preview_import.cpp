/*
 * Imports a book's source into managed storage together with a PDF preview, and checks what an
 * earlier import stored. An import first validates the stored record, then works out the source's
 * format, converter identity and digest, and keeps the stored record if they all still match.
 * Otherwise it copies and converts inside a staging folder of the book folder, renames that to a
 * new generation folder, and replaces preview.json last. Because of this order the new record
 * names a generation that is already in place, and a failure before the last rename leaves the
 * former record untouched. Stages left by interrupted runs are cleared separately, by age.
 */
#include "app/book/preview/preview.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "app/book/preview/child_process.hpp"
#include "app/book/library/store.hpp"
#include "app/common/io.hpp"
#include "app/common/sha256.hpp"
#include "engine/utf8.hpp"
#include "preview_common.hpp"
#include "app/pdf_renderer/pdfium.hpp"
#include "storage/log.hpp"

namespace app {

namespace fs = std::filesystem;

namespace {

using namespace preview_detail;

// Relative, and nothing but plain names: no root, no ".", no "..", no empty component.
bool is_plain_relative(const fs::path& p) {
  // Joining an absolute path to the storage root would discard the root, so rooted paths are
  // refused before validate_stored_preview joins them.
  if (p.empty() || p.has_root_name() || p.has_root_directory()) return false;
  for (const fs::path& part : p) {
    // A trailing slash shows up as an empty last component: "books/x/" yields "books", "x" and "",
    // and is refused.
    if (part.empty() || part == "." || part == "..") return false;
  }
  return true;
}

// The staging folder of one import, removed with all it holds unless it was turned into a generation folder.
class StagingFolder {
 public:
  static std::expected<StagingFolder, IngestError> make(const fs::path& book_folder) {
    // The stage lies in the book folder so that promote can be a plain rename beside it; a rename
    // across file systems would fail. mkdtemp replaces the six X's in the string itself, so `name`
    // then holds the real path.
    std::string name = (book_folder / ".preview-stage-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) return std::unexpected(error(os_error_text(errno)));
    return StagingFolder(fs::path(name));
  }
  // Emptying the source path leaves one owner; otherwise the destructor of the moved-from object
  // would delete the folder still in use.
  StagingFolder(StagingFolder&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  StagingFolder& operator=(StagingFolder&&) = delete;
  ~StagingFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    // The error_code form reports a failure without throwing out of the destructor. A folder that
    // stays behind keeps its prefix, so remove_stale_preview_stages can find it later.
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // Renames the folder to `target`; from then on it is kept.
  std::expected<void, IngestError> promote(const fs::path& target) {
    std::error_code ec;
    fs::rename(path_, target, ec);
    if (ec) return std::unexpected(error(ec));
    // Cleared only after a successful rename: after a failed one the destructor still removes the
    // stage.
    path_.clear();
    return {};
  }

 private:
  explicit StagingFolder(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// The new preview.json in ".tmpXXXXXX" of the book folder, written and flushed; removed unless it was moved
// over its target.
class PendingRecord {
 public:
  static std::expected<PendingRecord, IngestError> write(const fs::path& book_folder, std::string_view bytes) {
    std::string name = (book_folder / ".tmpXXXXXX").string();
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return std::unexpected(error(os_error_text(errno)));
    // Takes ownership before the first byte is written, so each failure return below also deletes
    // the partial file.
    PendingRecord pending{fs::path(name)};
    // mkostemp creates the file with mode 0600; this lets other users read the finished record.
    // From here on `failure` holds the first errno, and 0 means none so far.
    int failure = ::fchmod(fd, 0644) == 0 ? 0 : errno;
    // write may take fewer bytes than offered, so the view shrinks by what was taken: of 100 bytes
    // with 60 written, the next round offers the last 40. A call interrupted by a signal is
    // repeated.
    while (failure == 0 && !bytes.empty()) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) failure = errno;
      else bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    // The contents must be on disk before replace renames the file; otherwise a crash could leave
    // the new name on an incomplete record.
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    // Closes the descriptor on the failure path too, but does not let a close error hide an
    // earlier one.
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure != 0) return std::unexpected(error(os_error_text(failure)));
    return pending;
  }
  PendingRecord(PendingRecord&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  PendingRecord& operator=(PendingRecord&&) = delete;
  ~PendingRecord() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove(path_, ec);
  }
  std::expected<void, IngestError> replace(const fs::path& target) {
    std::error_code ec;
    // rename swaps the name in one step, so a reader of preview.json finds either the old record
    // or the new one, not a mixture.
    fs::rename(path_, target, ec);
    if (ec) return std::unexpected(error(ec));
    path_.clear();
    // The rename itself must reach the disk too.
    const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The record is already in place here, so a folder that cannot be opened does not turn the
    // import into an error.
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return {};
  }

 private:
  explicit PendingRecord(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// Compares the stored record with what a new import would record. A changed converter identity or
// formatting profile counts as a difference even if the source bytes are the same, and so leads to
// a new preview.
bool same_identity(const PreviewArtifact& stored, const std::string& source_sha256, BookFormat format,
                   const ConverterIdentity& converter) {
  return stored.source_sha256 == source_sha256 && stored.source_format == book_format_text(format) &&
         stored.converter_identity == converter.identity &&
         stored.formatting_profile_revision == converter.profile;
}

}  // namespace

// Looks one level deep, in each folder under "books", and returns how many stages were removed
// completely. The age test is what spares the stage of an import still running: a folder's mtime
// moves when entries are added or removed, not while a file in it grows, so `min_age` must exceed
// the longest such quiet stretch.
std::size_t remove_stale_preview_stages(const fs::path& root, std::chrono::seconds min_age) {
  constexpr std::string_view kStagePrefix = ".preview-stage-";
  std::size_t removed = 0;
  std::error_code ec;
  const auto now = std::chrono::system_clock::now();
  // If "books" is absent, `ec` is set, the loop body does not run and the result is 0.
  for (fs::directory_iterator books(root / "books", ec), end; !ec && books != end; books.increment(ec)) {
    struct stat book_st {};
    // lstat does not follow links, so a symbolic link in place of a book folder is skipped rather
    // than entered.
    if (::lstat(books->path().c_str(), &book_st) != 0 || !S_ISDIR(book_st.st_mode)) continue;
    // Kept apart from `ec` so that a book folder that cannot be read ends its own scan but not the
    // walk over the other books.
    std::error_code inner;
    for (fs::directory_iterator it(books->path(), inner); !inner && it != end; it.increment(inner)) {
      const std::string name = it->path().filename().native();
      if (!std::string_view(name).starts_with(kStagePrefix)) continue;
      struct stat st {};
      if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
      const auto changed = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec)));
      // With a `min_age` of 3600 s, a stage changed exactly 3600 s ago stays and one of 3601 s
      // goes. An mtime in the future gives a negative age and is kept as well.
      if (now - changed <= min_age) continue;
      std::error_code gone;
      fs::remove_all(it->path(), gone);
      if (gone) {
        storage::log::warn(kLog, "cannot remove {}, left behind by an interrupted import: {}", it->path().string(),
                           gone.message());
        continue;
      }
      ++removed;
      storage::log::warn(kLog, "removed {}, left behind by an interrupted import", it->path().string());
    }
  }
  return removed;
}

// Goes by the file name alone and does not read the contents. Only the part after the last dot
// counts: "a.tar.PDF" gives "PDF", lowered to "pdf".
std::expected<BookFormat, IngestError> detect_book_format(const fs::path& source) {
  const std::string name = source.filename().native();
  const std::size_t dot = name.rfind('.');
  // A dot in first place marks a hidden file, so ".pdf" has no extension and is refused.
  if (dot != std::string::npos && dot != 0) {
    const std::string_view ext = std::string_view(name).substr(dot + 1);
    std::string lower;
    for (char c : ext) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower == "pdf") return BookFormat::Pdf;
    if (lower == "docx") return BookFormat::Docx;
    if (lower == "txt") return BookFormat::Txt;
  }
  return std::unexpected(error("unsupported book format; expected PDF, DOCX, or TXT"));
}

// Accepts a stored preview only if the record parses, its path has the expected shape, and the
// preview and the kept source still hash to the recorded digests. Both files are read in full on
// each call.
std::expected<PreviewArtifact, IngestError> validate_stored_preview(const fs::path& storage_root,
                                                                    const fs::path& book_folder) {
  auto text = read_file(book_folder / "preview.json");
  if (!text) return std::unexpected(error(text.error()));
  auto record = read_preview_artifact(*text);
  if (!record) return std::unexpected(error(record.error().text()));

  if (!is_plain_relative(record->preview_relative_path)) return std::unexpected(error("invalid managed preview path"));

  const IngestError bad_preview = error("managed preview identity is invalid");
  const fs::path preview = storage_root / record->preview_relative_path;
  const fs::path generation = preview.parent_path();
  // The preview must lie exactly one folder below this book's folder, so a record pointing into
  // another book is refused. Paths are compared by their components without consulting the disk,
  // so `storage_root` and `book_folder` must be spelled alike.
  if (generation.empty() || generation.parent_path().empty() || generation.parent_path() != book_folder ||
      preview.filename() != "preview.pdf" || record->status != PreviewStatus::Ready || record->page_count == 0 ||
      !record->preview_sha256) {
    return std::unexpected(bad_preview);
  }
  auto preview_digest = file_sha256_hex(preview);
  if (!preview_digest) return std::unexpected(error(preview_digest.error()));
  if (*preview_digest != *record->preview_sha256) return std::unexpected(bad_preview);

  const IngestError bad_source = error("managed source identity is invalid");
  const std::string& format = record->source_format;
  // The format becomes part of a file name on the next step, so nothing but these three words may
  // pass.
  if (format != "pdf" && format != "docx" && format != "txt") return std::unexpected(bad_source);
  auto source_digest = file_sha256_hex(generation / ("source." + format));
  if (!source_digest) return std::unexpected(error(source_digest.error()));
  if (*source_digest != record->source_sha256) return std::unexpected(bad_source);
  return std::move(*record);
}

// Yields the text that same_identity compares later. A PDF is its own preview, so it gets a
// constant and no program is started; DOCX and TXT ask the converter for its version, which makes
// an upgrade visible as a new identity.
std::expected<ConverterIdentity, IngestError> probe_converter_identity(BookFormat format,
                                                                       const ConverterOptions& options) {
  if (format == BookFormat::Pdf) return ConverterIdentity{"pdf-original", std::nullopt};
  ChildOptions child;
  child.time_limit = options.time_limit;
  auto run = run_child(options.libreoffice, {"--version"}, child);
  if (!run) {
    return std::unexpected(error(
        "LibreOffice is unavailable; install the approved host converter (no automatic download): " +
        run.error().text()));
  }
  if (!run->success) return std::unexpected(error("LibreOffice version preflight failed"));
  if (auto bad = engine::utf8::first_invalid(run->out)) {
    return std::unexpected(error("invalid utf-8 sequence from index " + std::to_string(*bad)));
  }
  // The output usually ends in a line feed, which must not enter the identity: "V 1.2\n" becomes
  // "libreoffice-host:V 1.2".
  const std::string_view version = engine::utf8::trim(run->out);
  if (version.empty()) return std::unexpected(error("LibreOffice returned no version identity"));
  ConverterIdentity identity{"libreoffice-host:" + std::string(version), std::nullopt};
  // Only TXT carries the profile revision, so a new revision renews TXT previews and leaves DOCX
  // ones valid.
  if (format == BookFormat::Txt) identity.profile = std::string(kTxtProfileRevision);
  return identity;
}

std::expected<PreviewArtifact, IngestError> import_book_preview(const fs::path& storage_root, const Uuid& book_id,
                                                                const fs::path& source,
                                                                const ConverterOptions& options) {
  const fs::path book_folder = book_dir(storage_root, book_id);
  // A failure here does not stop the import, as a missing or damaged record is simply replaced.
  // The error is kept for the case below where there is no source to import from.
  auto stored = validate_stored_preview(storage_root, book_folder);

  // Without a source file an intact stored preview is still good enough to return.
  if (!is_file(source)) {
    if (stored) return stored;
    return std::unexpected(IngestError::wrap(source.string(), std::move(stored.error())));
  }
  auto format = detect_book_format(source);
  if (!format) return std::unexpected(std::move(format.error()));
  auto converter = probe_converter_identity(*format, options);
  if (!converter) return std::unexpected(std::move(converter.error()));
  auto source_digest = file_sha256_hex(source);
  if (!source_digest) return std::unexpected(IngestError::wrap("hashing source", error(source_digest.error())));

  if (stored && same_identity(*stored, *source_digest, *format, *converter)) {
    storage::log::info(kLog, "book {}: unchanged, keeping {}", book_id.text(), stored->preview_revision);
    return stored;
  }

  std::error_code ec;
  fs::create_directories(book_folder, ec);
  if (ec) return std::unexpected(error(ec));
  auto stage = StagingFolder::make(book_folder);
  if (!stage) return std::unexpected(std::move(stage.error()));

  const std::string ext(book_format_text(*format));
  const fs::path copy = stage->path() / ("source." + ext);
  fs::copy_file(source, copy, fs::copy_options::overwrite_existing, ec);
  if (ec) return std::unexpected(error(ec));
  auto copy_digest = file_sha256_hex(copy);
  if (!copy_digest) return std::unexpected(error(copy_digest.error()));
  // The source may be edited between hashing and copying. The recorded digest must describe the
  // copy that is converted and kept, so a mismatch ends the import.
  if (*copy_digest != *source_digest) return std::unexpected(error("source changed during import; retry"));

  if (auto built = build_preview_pdf(*format, copy, stage->path(), options); !built) {
    return std::unexpected(std::move(built.error()));
  }
  const fs::path staged_preview = stage->path() / "preview.pdf";
  auto pages = preview_page_count(storage_root, staged_preview);
  if (!pages) return std::unexpected(std::move(pages.error()));
  // validate_stored_preview refuses a page count of 0, so such a record could never be used again.
  if (*pages == 0) return std::unexpected(error("preview contains no pages"));
  auto preview_digest = file_sha256_hex(staged_preview);
  if (!preview_digest) return std::unexpected(error(preview_digest.error()));

  // A fresh name for each import lets the former generation stay in place while preview.json still
  // refers to it.
  const std::string generation = "generation-" + Uuid::new_v7().text();
  PreviewArtifact record;
  record.source_sha256 = *source_digest;
  record.source_format = ext;
  record.preview_relative_path = fs::path("books") / book_id.text() / generation / "preview.pdf";
  record.preview_sha256 = *preview_digest;
  // Drops the seven characters of "sha256:" and keeps 16 hex digits, so
  // "sha256:0123456789abcdef01..." gives "preview-0123456789abcdef".
  record.preview_revision = "preview-" + preview_digest->substr(std::string_view("sha256:").size(), 16);
  record.converter_identity = converter->identity;
  record.formatting_profile_revision = converter->profile;
  record.page_count = *pages;
  record.status = PreviewStatus::Ready;

  auto json = write_preview_artifact(record);
  if (!json) return std::unexpected(error(json.error()));
  // Written before the stage is promoted, so that a full disk, for example, shows up while both
  // the stage and the record are still removed automatically.
  auto pending = PendingRecord::write(book_folder, *json);
  if (!pending) return std::unexpected(std::move(pending.error()));
  if (auto promoted = stage->promote(book_folder / generation); !promoted) {
    return std::unexpected(std::move(promoted.error()));
  }
  if (auto replaced = pending->replace(book_folder / "preview.json"); !replaced) {
    return std::unexpected(std::move(replaced.error()));
  }
  storage::log::info(kLog, "book {}: new preview {} ({} pages, {})", book_id.text(), record.preview_revision,
                     record.page_count, record.converter_identity);
  return record;
}

}  // namespace app
