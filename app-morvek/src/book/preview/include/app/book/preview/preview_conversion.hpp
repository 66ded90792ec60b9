#pragma once
// The normalised PDF preview of a book: a PDF copied unchanged, a DOCX converted by the host's LibreOffice, a
// plain text laid out by the text profile "txt-profile-v1" as flat OpenDocument and then converted the same way.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/ingest/ingest_error.hpp"

namespace app {

// The format of a book source, with the texts "pdf", "docx" and "txt" (the preview record's source_format and
// the extension of the managed copy).
enum class BookFormat : std::uint8_t { Pdf, Docx, Txt };

[[nodiscard]] std::string_view book_format_text(BookFormat format);

inline constexpr std::string_view kTxtProfileRevision = "txt-profile-v1";
inline constexpr std::string_view kTxtProfileFont = "Noto Sans";

// The outside programs of a conversion and the time each run may take. Tests put stand-ins here.
struct ConverterOptions {
  std::string libreoffice = "libreoffice";
  std::string fc_match = "fc-match";
  // Every run of LibreOffice or fc-match is killed when it lasts longer; a killed conversion fails with its
  // conversion error text.
  std::chrono::milliseconds time_limit = std::chrono::minutes(2);
};

// A program with its arguments, started without a shell.
struct Command {
  std::string program;
  std::vector<std::string> args;
};

// Makes preview.pdf in `stage` from the staged source copy `source`. PDF: copied through a temporary file
// unless an identical preview.pdf is already there. DOCX and TXT: LibreOffice headless with a private profile
// of its own (also its HOME and TMPDIR), deleted afterwards. The error texts are those of the conversion table: the
// preflight, the font check, "TXT must be valid UTF-8 (profile txt-profile-v1)", "LibreOffice DOCX conversion
// failed: {}" / "LibreOffice TXT conversion failed: {}" with the program's standard error (or the time-out),
// "LibreOffice reported success but produced no PDF preview", or an I/O error's own text.
[[nodiscard]] std::expected<void, IngestError> build_preview_pdf(BookFormat format,
                                                                 const std::filesystem::path& source,
                                                                 const std::filesystem::path& stage,
                                                                 const ConverterOptions& options = {});

// `options.libreoffice` with the first argument "-env:UserInstallation=" followed by the file URL of the
// profile folder's canonical path; fails with the I/O error when that path cannot be resolved.
[[nodiscard]] std::expected<Command, IngestError> libreoffice_command(const std::filesystem::path& profile,
                                                                      const ConverterOptions& options = {});

// "file://" followed by `path` byte by byte: ASCII letters, digits and "-./_~" unchanged, every other byte as
// "%" and two upper-case hexadecimal digits.
[[nodiscard]] std::string file_url(std::string_view path);

// Runs `libreoffice --version`: nothing when it starts and succeeds, else "LibreOffice is unavailable; install
// the approved host converter (no automatic download): {}" or "LibreOffice preflight failed; host converter is
// unavailable".
[[nodiscard]] std::expected<void, IngestError> libreoffice_preflight(const ConverterOptions& options = {});

// True when fc-match's output, split at commas and trimmed, holds the family "Noto Sans" exactly.
[[nodiscard]] bool reports_profile_font(std::string_view fc_match_output);

// Asks `fc-match --format=%{family} "Noto Sans"`; nothing when the family is reported, else "TXT preview
// requires host font 'Noto Sans' (profile txt-profile-v1); install it and retry" (also when fc-match is missing).
[[nodiscard]] std::expected<void, IngestError> check_profile_font(const ConverterOptions& options = {});

// The flat OpenDocument text of the text profile: A4 with 20 mm margins, one paragraph of Noto Sans 11 pt per
// input line, tabs to the next multiple of four columns, spaces kept one element each.
[[nodiscard]] std::string txt_profile_document(std::string_view text);

}  // namespace app
