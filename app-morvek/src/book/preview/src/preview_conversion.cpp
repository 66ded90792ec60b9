/*
 * Turns a book source into preview.pdf in a stage folder. build_preview_pdf picks the route: a PDF
 * is copied, while DOCX and plain text first pass the preflight and later share convert_to_pdf,
 * which runs LibreOffice in a throw-away profile. Plain text takes a detour in between, through a
 * font check, a UTF-8 check and txt_profile_document, whose markup is written to a temporary input
 * file. LibreOffice names its output after its input, so both routes end by renaming that file to
 * preview.pdf. Failures travel back as IngestError values, and each conversion has a profile of
 * its own.
 */
#include "app/book/preview/preview_conversion.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>
#include <utility>

#include "app/book/preview/child_process.hpp"
#include "app/common/io.hpp"
#include "app/common/sha256.hpp"
#include "engine/utf8.hpp"
#include "preview_common.hpp"
#include "storage/log.hpp"

namespace app {

namespace fs = std::filesystem;

namespace {

using namespace preview_detail;

constexpr std::string_view kUnavailable =
    "LibreOffice is unavailable; install the approved host converter (no automatic download): ";

// The throw-away LibreOffice user profile of one conversion, also its HOME and TMPDIR: ".tmpXXXXXX" in the
// system's temporary folder, removed with everything in it when the conversion ends.
class PrivateProfile {
 public:
  static std::expected<PrivateProfile, IngestError> make() {
    std::error_code ec;
    const fs::path tmp = fs::temp_directory_path(ec);
    if (ec) return std::unexpected(error(ec));
    // mkdtemp replaces the X's in place with a unique ending and creates the folder for this user
    // only, which is why name is a writable string and is read back afterwards.
    std::string name = (tmp / ".tmpXXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) return std::unexpected(error(os_error_text(errno)));
    return PrivateProfile(fs::path(name));
  }
  // Empties the source, so that just one of the two objects deletes the folder; the destructor
  // skips an empty path.
  PrivateProfile(PrivateProfile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  PrivateProfile& operator=(PrivateProfile&&) = delete;
  ~PrivateProfile() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);  // a profile left behind costs only space
  }
  const fs::path& path() const { return path_; }

 private:
  explicit PrivateProfile(fs::path path) : path_(std::move(path)) {}
  fs::path path_;
};

// Whole seconds are shown as such: 120000 ms becomes "120 s", while 1500 ms stays "1500 ms".
std::string limit_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

// What a failed conversion run says after the conversion's own prefix: its standard error, or the time-out.
std::string failure_detail(const ChildResult& run, const ConverterOptions& options) {
  if (run.timed_out) return "LibreOffice did not finish within " + limit_text(options.time_limit) + " and was stopped";
  return engine::utf8::replace_invalid(run.err);
}

// Converts `input` to PDF into `outdir` with a private profile of its own.
std::expected<ChildResult, IngestError> convert_to_pdf(const fs::path& input, const fs::path& outdir,
                                                       const ConverterOptions& options) {
  // Lives until this function returns. By then run_child has killed what was left of the process
  // group, so the folder is deleted after its users are gone.
  auto profile = PrivateProfile::make();
  if (!profile) return std::unexpected(std::move(profile.error()));
  auto command = libreoffice_command(profile->path(), options);
  if (!command) return std::unexpected(std::move(command.error()));
  // Absolute paths, so that no path can ever be read as an option.
  std::error_code ec;
  const fs::path absolute_outdir = fs::absolute(outdir, ec);
  if (ec) return std::unexpected(error(ec));
  const fs::path absolute_input = fs::absolute(input, ec);
  if (ec) return std::unexpected(error(ec));
  for (const char* arg : {"--headless", "--convert-to", "pdf", "--outdir"}) command->args.emplace_back(arg);
  command->args.push_back(absolute_outdir.string());
  command->args.push_back(absolute_input.string());
  ChildOptions child;
  // LibreOffice also writes below HOME and into TMPDIR; the private profile serves as both, so nothing of the
  // user's own configuration is read or changed, two conversions never meet, and whatever a stopped or crashed
  // run leaves behind goes with the profile.
  child.env = {{"HOME", profile->path().string()}, {"TMPDIR", profile->path().string()}};
  child.time_limit = options.time_limit;
  // A result here says only that LibreOffice was started; the callers have to check success and
  // the output file themselves.
  auto run = run_child(command->program, command->args, child);
  if (run && run->timed_out) {
    storage::log::warn(kLog, "LibreOffice stopped after {} converting {}", limit_text(options.time_limit),
                       input.string());
  }
  return run;
}

// Both callers pass two paths in the stage folder, so the file is moved by name without copying,
// and an existing preview.pdf is replaced.
std::expected<void, IngestError> rename_to(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return std::unexpected(error(ec));
  return {};
}

// Truncates and writes in place, without a temporary file: what it writes is only an intermediate
// input that convert_txt removes after the run.
std::expected<void, IngestError> write_whole(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(error(os_error_text(errno)));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      const int code = errno;
      ::close(fd);
      return std::unexpected(error(os_error_text(code)));
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  // Some file systems report a failed write only at close.
  if (::close(fd) != 0) return std::unexpected(error(os_error_text(errno)));
  return {};
}

std::expected<void, IngestError> copy_pdf(const fs::path& source, const fs::path& stage) {
  const fs::path target = stage / "preview.pdf";
  if (is_file(target)) {
    // Equal digests leave the existing file untouched. If either file can't be hashed, the copy is
    // attempted all the same, and a lasting read error is then reported from there.
    auto have = file_sha256_hex(target);
    auto want = file_sha256_hex(source);
    if (have && want && *have == *want) return {};
  }
  auto bytes = read_file(source);
  if (!bytes) return std::unexpected(error(bytes.error()));
  if (auto written = write_file_atomic(target, *bytes); !written) return std::unexpected(error(written.error()));
  return {};
}

std::expected<void, IngestError> convert_docx(const fs::path& source, const fs::path& stage,
                                              const ConverterOptions& options) {
  if (auto ok = libreoffice_preflight(options); !ok) return ok;
  auto run = convert_to_pdf(source, stage, options);
  if (!run) return std::unexpected(std::move(run.error()));
  if (!run->success) {
    return std::unexpected(error("LibreOffice DOCX conversion failed: " + failure_detail(*run, options)));
  }
  // The result keeps the input's base name: source.docx becomes source.pdf in the stage.
  fs::path output = stage / source.filename();
  output.replace_extension("pdf");
  if (!is_file(output)) return std::unexpected(error("LibreOffice reported success but produced no PDF preview"));
  return rename_to(output, stage / "preview.pdf");
}

std::expected<void, IngestError> convert_txt(const fs::path& source, const fs::path& stage,
                                             const ConverterOptions& options) {
  // Both checks come before the text is read, so a missing program or font is reported ahead of a
  // problem in the text.
  if (auto ok = libreoffice_preflight(options); !ok) return ok;
  if (auto ok = check_profile_font(options); !ok) return ok;
  const std::string not_utf8 = "TXT must be valid UTF-8 (profile " + std::string(kTxtProfileRevision) + ")";
  auto text = read_file(source);
  // A failed read and invalid bytes share the headline and differ in the wrapped cause.
  if (!text) return std::unexpected(IngestError::wrap(not_utf8, error(text.error())));
  // append_escaped_line passes the bytes of longer characters through unchanged, so they have to
  // be valid UTF-8 before the markup is built.
  if (auto bad = engine::utf8::first_invalid(*text)) {
    return std::unexpected(IngestError::wrap(not_utf8, error("invalid UTF-8 at byte " + std::to_string(*bad))));
  }
  const fs::path input = stage / "txt-input.fodt";
  if (auto written = write_whole(input, txt_profile_document(*text)); !written) return written;
  auto run = convert_to_pdf(input, stage, options);
  std::error_code ec;
  // Removed before the run is judged, so that success and failure both clear the input away; an
  // error in removing it is ignored.
  fs::remove(input, ec);
  if (!run) return std::unexpected(std::move(run.error()));
  const fs::path output = stage / "txt-input.pdf";
  if (!run->success || !is_file(output)) {
    return std::unexpected(error("LibreOffice TXT conversion failed: " + failure_detail(*run, options)));
  }
  return rename_to(output, stage / "preview.pdf");
}

// Writes one paragraph for a line given without its line end; an empty line gives an empty
// paragraph. Spaces and tabs become text:s elements, because OpenDocument collapses runs of plain
// white space. column holds the number of characters placed so far and is needed just for the tab
// stops.
void append_escaped_line(std::string& out, std::string_view line) {
  out += "<text:p text:style-name=\"P\">";
  std::size_t column = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    const auto byte = static_cast<unsigned char>(c);
    // Characters that an XML document cannot hold (the control characters other than tab, as the form feed that
    // marks a page in text exported from a PDF, and U+FFFE, U+FFFF) would make the whole document unreadable to
    // the converter; they print nothing, so they are left out.
    if (byte < 0x20 && c != '\t') continue;
    // U+FFFE is EF BF BE and U+FFFF is EF BF BF; masking the last bit of the third byte matches
    // both. All three bytes are skipped, two here and one by the loop.
    if (byte == 0xEF && i + 2 < line.size() && static_cast<unsigned char>(line[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(line[i + 2]) & 0xFE) == 0xBE) {
      i += 2;
      continue;
    }
    // Columns count characters: a UTF-8 continuation byte belongs to the character before it.
    if ((byte & 0xC0) == 0x80) {
      out += c;
      continue;
    }
    switch (c) {
      case '\t': {
        // At column 5 this gives 4 - 1 = 3 spaces and column 8; at column 4 it gives a full 4. The
        // continue below belongs to the for loop and so skips the shared ++column.
        const std::size_t n = 4 - column % 4;
        out += "<text:s text:c=\"" + std::to_string(n) + "\"/>";
        column += n;
        continue;
      }
      case ' ': out += "<text:s text:c=\"1\"/>"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
    ++column;
  }
  out += "</text:p>";
}

}  // namespace

std::string_view book_format_text(BookFormat format) {
  // Indexed by the enum value, so the order must follow that of BookFormat.
  static constexpr std::array<std::string_view, 3> kTexts{"pdf", "docx", "txt"};
  return kTexts[static_cast<std::size_t>(format)];
}

std::expected<void, IngestError> build_preview_pdf(BookFormat format, const fs::path& source, const fs::path& stage,
                                                   const ConverterOptions& options) {
  switch (format) {
    case BookFormat::Pdf: return copy_pdf(source, stage);
    case BookFormat::Docx: return convert_docx(source, stage, options);
    case BookFormat::Txt: return convert_txt(source, stage, options);
  }
  return std::unexpected(error("unsupported book format; expected PDF, DOCX, or TXT"));
}

std::string file_url(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const char ch : path) {
    // The unsigned value keeps bytes above 0x7F from turning negative, which would spoil the index
    // into kHex. A space, 0x20, becomes %20, and the two bytes of an é, C3 A9, become %C3%A9.
    const auto c = static_cast<unsigned char>(ch);
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                      c == '.' || c == '/' || c == '_' || c == '~';
    if (kept) {
      url += ch;
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

std::expected<Command, IngestError> libreoffice_command(const fs::path& profile, const ConverterOptions& options) {
  std::error_code ec;
  // Resolves symbolic links and needs an existing folder, so the profile has to be created first.
  const fs::path canonical = fs::canonical(profile, ec);
  if (ec) return std::unexpected(error(ec));
  return Command{options.libreoffice,
                 {"-env:UserInstallation=" + file_url(engine::utf8::replace_invalid(canonical.native()))}};
}

std::expected<void, IngestError> libreoffice_preflight(const ConverterOptions& options) {
  ChildOptions child;
  child.time_limit = options.time_limit;
  auto run = run_child(options.libreoffice, {"--version"}, child);
  if (!run) return std::unexpected(error(std::string(kUnavailable) + run.error().text()));
  // A preflight stopped at the time limit has success false and so gets this message too.
  if (!run->success) return std::unexpected(error("LibreOffice preflight failed; host converter is unavailable"));
  return {};
}

// fc-match answers with the nearest font it has when the wanted one is missing, so a name must
// match whole: "Noto Sans,Noto Sans Light" passes, "Noto Sans Mono" doesn't. On the last piece
// comma is npos and substr takes all that is left; empty output is one empty piece and fails.
bool reports_profile_font(std::string_view output) {
  const std::string decoded = engine::utf8::replace_invalid(output);
  std::string_view rest = engine::utf8::trim(decoded);
  for (;;) {
    const std::size_t comma = rest.find(',');
    if (engine::utf8::trim(rest.substr(0, comma)) == kTxtProfileFont) return true;
    if (comma == std::string_view::npos) return false;
    rest.remove_prefix(comma + 1);
  }
}

std::expected<void, IngestError> check_profile_font(const ConverterOptions& options) {
  ChildOptions child;
  child.time_limit = options.time_limit;
  auto run = run_child(options.fc_match, {"--format=%{family}", std::string(kTxtProfileFont)}, child);
  if (!run || !reports_profile_font(run->out)) {
    return std::unexpected(error("TXT preview requires host font '" + std::string(kTxtProfileFont) + "' (profile " +
                                 std::string(kTxtProfileRevision) + "); install it and retry"));
  }
  return {};
}

std::string txt_profile_document(std::string_view text) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.2\" "
      "office:mimetype=\"application/vnd.oasis.opendocument.text\">\n"
      "<office:automatic-styles><style:page-layout style:name=\"Page\"><style:page-layout-properties "
      "fo:page-width=\"210mm\" fo:page-height=\"297mm\" fo:margin=\"20mm\"/></style:page-layout>\n"
      "<style:style style:name=\"P\" style:family=\"paragraph\"><style:paragraph-properties "
      "fo:line-height=\"14.85pt\" fo:margin-top=\"0pt\" fo:margin-bottom=\"0pt\"/><style:text-properties "
      "fo:font-family=\"";
  // The same constant that check_profile_font asks for, so the font tested is the font used.
  out += kTxtProfileFont;
  out +=
      "\" fo:font-size=\"11pt\"/></style:style></office:automatic-styles>\n"
      "<office:master-styles><style:master-page style:name=\"Standard\" style:page-layout-name=\"Page\"/>"
      "</office:master-styles><office:body><office:text>";
  // Line ends: "\r\n", then a lone "\r", then "\n"; the piece after the last one is a line too.
  std::size_t start = 0;
  // The value text.size() stands in for a final line end. For "a\r\nb" the first piece ends at 1,
  // ++i steps over the newline and start becomes 3; the end at 4 then gives "b". Empty text yields
  // one empty paragraph.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n' && text[i] != '\r') continue;
    append_escaped_line(out, text.substr(start, i - start));
    if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  out += "</office:text></office:body></office:document>";
  return out;
}

}  // namespace app
