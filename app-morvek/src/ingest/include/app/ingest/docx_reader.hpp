#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The DOCX package reader: the bytes of a DOCX file (a ZIP package of WordprocessingML parts) in memory, turned
// into its body paragraphs and tables, list items, header and footer parts, footnotes and endnotes. It reads and
// writes no file and keeps no state between calls.
namespace app {

class ZipArchive;

struct DocxRun {
  std::string text;  // the unescaped text of the run's w:t elements, as written (not trimmed)
  bool bold = false;
  bool italic = false;

  bool operator==(const DocxRun&) const = default;
};

struct DocxParagraph {
  bool numbered = false;  // a w:numPr start tag was met while the paragraph was open
  std::vector<DocxRun> runs;
  // Body paragraphs outside tables only: the paragraph's style id (w:pStyle), and its heading level 1..6 when
  // that id, or the name word/styles.xml gives the style, is "Title" or "Heading1".."Heading6" (letter case and
  // spaces aside; Word writes localised ids but English names for its built-in styles), else 0.
  std::string style;
  int heading_level = 0;
  // From the w:ilvl and w:numId children of w:numPr: the list level (0 when absent) and numbering instance.
  int list_level = 0;
  std::optional<std::int64_t> num_id;

  bool operator==(const DocxParagraph&) const = default;
};

using DocxCell = std::vector<DocxParagraph>;
using DocxRow = std::vector<DocxCell>;
struct DocxTable {
  std::vector<DocxRow> rows;
  bool operator==(const DocxTable&) const = default;
};

struct DocxListItem {
  std::string text;  // plain text of the numbered paragraph
  int level = 0;     // 0..8
  bool ordered = false;
  std::string label;  // the item's number in an ordered list ("1", "2", ...), empty for bullets
  bool operator==(const DocxListItem&) const = default;
};

struct DocxPart {
  std::vector<DocxParagraph> paragraphs;  // plain runs, never numbered
  bool operator==(const DocxPart&) const = default;
};

enum class DocxNoteKind { Footnote, Endnote };

struct DocxNote {
  std::string id;
  std::vector<DocxParagraph> paragraphs;
  DocxNoteKind kind = DocxNoteKind::Footnote;  // from the part it was read from, not its element name
  bool operator==(const DocxNote&) const = default;
};

struct DocxDocument {
  std::vector<DocxParagraph> paragraphs;  // body paragraphs outside tables, in document order
  std::vector<DocxTable> tables;          // body tables, in the order in which they end
  std::vector<DocxListItem> list_items;   // one per numbered body paragraph; empty without word/numbering.xml
  std::vector<DocxPart> headers;          // word/header1..3.xml, those that could be read
  std::vector<DocxPart> footers;          // word/footer1..3.xml, likewise
  std::vector<DocxNote> footnotes;
  std::vector<DocxNote> endnotes;
};

// The reader's error; text() is its display form.
struct DocxReadError {
  enum class Kind { Io, Zip, Xml, FileNotFound };
  Kind kind;
  std::string detail;

  [[nodiscard]] std::string text() const;
};

// A copy of the package in which bare empty bold and italic switches of word/document.xml ("<w:b/>", "<w:i/>",
// "<w:b />", "<w:i />") are written as start and end pairs. The rewritten body is stored uncompressed; every other
// entry is copied as it stands, compressed, without being inflated. Never fails: when the body cannot be read or
// the copy cannot be made, the result is a copy of the input.
[[nodiscard]] std::vector<std::byte> normalize_docx_package(std::span<const std::byte> bytes);

// The document of a (normalised) package. word/document.xml must be present, UTF-8 and well formed; the other
// parts are read when present, and their ill-formed markup is skipped.
[[nodiscard]] std::expected<DocxDocument, DocxReadError> read_docx_document(std::span<const std::byte> bytes);

// The text of the entry named exactly `name`. An absent entry is FileNotFound; an entry the ZIP reader refuses
// (encryption, unsupported compression) or one that expands beyond the size limit is Zip; damaged data or text
// that is not UTF-8 is Io.
[[nodiscard]] std::expected<std::string, DocxReadError> read_zip_entry_string(ZipArchive& archive,
                                                                            std::string_view name);

struct DocxBody {
  std::vector<DocxParagraph> paragraphs;
  std::vector<DocxTable> tables;
};
[[nodiscard]] std::expected<DocxBody, DocxReadError> parse_docx_body(std::string_view xml);
// What word/numbering.xml says of each numbering instance and level: its number format and start value.
struct DocxNumbering {
  struct Level {
    std::string format;  // w:numFmt, e.g. "bullet", "decimal", "lowerLetter"; empty when not given
    std::int64_t start = 1;
  };
  // numbering instance (w:numId) -> level (w:ilvl) -> its format
  std::map<std::int64_t, std::map<int, Level>> instances;
};
// The heading level that a style id or name denotes (see DocxParagraph::heading_level), or 0.
[[nodiscard]] int heading_level_of_style(std::string_view style);
// Heading levels by style id from word/styles.xml: each paragraph style whose w:name denotes a heading.
// Ill-formed markup is skipped.
[[nodiscard]] std::map<std::string, int, std::less<>> parse_docx_heading_styles(std::string_view xml);

// Reads the numbering part; ill-formed markup is skipped.
[[nodiscard]] DocxNumbering parse_docx_numbering(std::string_view xml);
// One list item per numbered paragraph, in order. A level whose format is neither "bullet" nor "none" (nor
// missing) is ordered, and its items are numbered from the level's start, counting per instance and level and
// restarting a deeper level after a shallower item.
[[nodiscard]] std::vector<DocxListItem> build_list_items(std::span<const DocxParagraph> paragraphs,
                                                         const DocxNumbering& numbering = {});
[[nodiscard]] std::expected<void, DocxReadError> parse_docx_part(std::string_view xml, DocxPart& part);
[[nodiscard]] std::expected<void, DocxReadError> parse_docx_notes(std::string_view xml, std::vector<DocxNote>& notes,
                                                                DocxNoteKind kind);
// The runs' texts joined with nothing between them.
[[nodiscard]] std::string concat_docx_text(const DocxParagraph& paragraph);

}  // namespace app
