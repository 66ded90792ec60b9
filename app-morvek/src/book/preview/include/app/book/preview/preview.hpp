#pragma once
// The import of a picked book (PDF, DOCX or plain text) into its managed book folder under the storage root:
//   books/<book id>/generation-<uuid>/source.<ext>   the managed copy
//   books/<book id>/generation-<uuid>/preview.pdf    the normalised preview
//   books/<book id>/preview.json                     the current PreviewArtifact
// An unchanged book (same content, format, converter and text profile) keeps its stored preview.

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "app/book/preview/preview_conversion.hpp"
#include "app/book/library/records.hpp"
#include "app/common/io.hpp"
#include "app/common/uuid.hpp"
#include "app/ingest/ingest_error.hpp"

namespace app {

// The format named by the extension after the file name's last dot, in any ASCII letter case: "pdf", "docx",
// "txt". Anything else, no extension (also a name whose only dot is its first character) or one that is not
// UTF-8 is "unsupported book format; expected PDF, DOCX, or TXT".
[[nodiscard]] std::expected<BookFormat, IngestError> detect_book_format(const std::filesystem::path& source);

// The stored preview.json of `book_folder` when its preview and managed copy are intact and it is ready: a
// plain relative path to "<book folder>/<folder>/preview.pdf", the preview's digest as recorded, a page count,
// and "source.<format>" beside it with the recorded source digest. Otherwise the reason: the read or JSON
// error, "invalid managed preview path", "managed preview identity is invalid" or "managed source identity is
// invalid".
[[nodiscard]] std::expected<PreviewArtifact, IngestError> validate_stored_preview(
    const std::filesystem::path& storage_root, const std::filesystem::path& book_folder);

struct ConverterIdentity {
  std::string identity;                // "pdf-original" or "libreoffice-host:<version text>"
  std::optional<std::string> profile;  // "txt-profile-v1" for text books
};

// The identity of the converter that `format` uses; for DOCX and TXT this runs `libreoffice --version`.
[[nodiscard]] std::expected<ConverterIdentity, IngestError> probe_converter_identity(
    BookFormat format, const ConverterOptions& options = {});

// Removes the staging folders (".preview-stage-*") that imports killed before their end left in the book folders
// under `root`/books, with all they hold, when they changed more than `min_age` ago and belong to this user;
// links and anything else are left alone. Returns how many it removed. For the start of the program, as the
// stale temporary files of saves are swept.
std::size_t remove_stale_preview_stages(const std::filesystem::path& root,
                                        std::chrono::seconds min_age = kStaleTempAge);

// Makes (or reuses) the preview of `source` for the book and returns the record now in the book's
// preview.json. Blocking; callable from any thread. A failure leaves preview.json and every generation folder
// as they were and removes its staging folder. When `source` is not a regular file the stored record is
// returned if valid, else the error's message is the source path and its cause the reason.
[[nodiscard]] std::expected<PreviewArtifact, IngestError> import_book_preview(
    const std::filesystem::path& storage_root, const Uuid& book_id, const std::filesystem::path& source,
    const ConverterOptions& options = {});

}  // namespace app
