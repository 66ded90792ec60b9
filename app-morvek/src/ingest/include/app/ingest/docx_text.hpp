#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/ingest/docx_reader.hpp"
#include "app/ingest/ingest_error.hpp"

// DOCX to Markdown-like text: headings as "#" lines, bold and italic runs in asterisks, list paragraphs as bullet
// lines, tables as pipe tables after the paragraphs, and the header parts' text first.
namespace app {

// The text of a DOCX file's bytes. Fails with "Failed to parse DOCX: {}" (the reader's error) or "DOCX contained
// no extractable text".
[[nodiscard]] std::expected<std::string, IngestError> ingest_docx(std::span<const std::byte> bytes);

// The runs' texts, bold ones wrapped in "**", italic ones (after that) in "*".
[[nodiscard]] std::string runs_to_markdown(std::span<const DocxRun> runs);
// A cell's paragraphs as one pipe-table cell: non-empty paragraph texts joined with " ", "|" escaped as "\|".
[[nodiscard]] std::string table_cell_text(const DocxCell& cell);
// "| a | b |\n", padded with empty cells up to `cols`.
[[nodiscard]] std::string table_row_markdown(std::size_t cols, std::span<const std::string> cells);
[[nodiscard]] IngestError docx_parse_error(const DocxReadError& error);

}  // namespace app
