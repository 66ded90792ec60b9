/*
 * Turns the bytes of a DOCX package into Markdown-like text: header paragraphs joined on one line,
 * then the body paragraphs, then the tables. The package is normalized and parsed before anything
 * is written, so a parse failure yields no partial text. Tables come after the whole body because
 * the parsed document keeps them in a list of their own. Output that is blank as a whole is
 * returned as an error instead of as text.
 */
#include "app/ingest/docx_text.hpp"

#include <algorithm>

#include "engine/lesson.hpp"

namespace app {

IngestError docx_parse_error(const DocxReadError& error) {
  return IngestError{"Failed to parse DOCX: " + error.text(), nullptr};
}

std::string runs_to_markdown(std::span<const DocxRun> runs) {
  std::string out;
  for (const DocxRun& run : runs) {
    // An empty run that is bold would otherwise leave bare markers, **** with nothing between
    // them.
    if (run.text.empty()) continue;
    const char* bold = run.bold ? "**" : "";
    const char* italic = run.italic ? "*" : "";
    out += italic;
    out += bold;
    out += run.text;
    out += bold;
    out += italic;
  }
  return out;
}

std::string table_cell_text(const DocxCell& cell) {
  std::string joined;
  bool first = true;
  for (const DocxParagraph& p : cell) {
    std::string t = runs_to_markdown(p.runs);
    if (t.empty()) continue;
    if (!first) joined += ' ';
    joined += t;
    first = false;
  }
  // A pipe inside a cell would end the cell early, so a|b is written as a\|b.
  std::string out;
  out.reserve(joined.size());
  for (char c : joined) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// Rows shorter than cols are padded with empty cells: with cols 3 and the single cell a, the
// result is "| a |  |  |".
std::string table_row_markdown(std::size_t cols, std::span<const std::string> cells) {
  std::string out = "| ";
  for (std::size_t i = 0; i < std::max(cols, cells.size()); ++i) {
    if (i > 0) out += " | ";
    if (i < cells.size()) out += cells[i];
  }
  out += " |\n";
  return out;
}

std::expected<std::string, IngestError> ingest_docx(std::span<const std::byte> bytes) {
  const std::vector<std::byte> normalized = normalize_docx_package(bytes);
  auto doc = read_docx_document(normalized);
  if (!doc) return std::unexpected(docx_parse_error(doc.error()));

  std::string out;
  std::vector<std::string> header_texts;
  for (const DocxPart& part : doc->headers) {
    for (const DocxParagraph& p : part.paragraphs) {
      std::string t = runs_to_markdown(p.runs);
      if (!t.empty()) header_texts.push_back(std::move(t));
    }
  }
  if (!header_texts.empty()) {
    for (std::size_t i = 0; i < header_texts.size(); ++i) {
      if (i > 0) out += ' ';
      out += header_texts[i];
    }
    out += "\n\n";
  }

  std::size_t list_index = 0;  // list items follow the numbered paragraphs one to one
  for (const DocxParagraph& p : doc->paragraphs) {
    const DocxListItem* item = nullptr;
    // The index moves on for each numbered paragraph, even a heading or one that is skipped below
    // as empty; otherwise later items would pair with the wrong paragraph.
    if (p.numbered && list_index < doc->list_items.size()) item = &doc->list_items[list_index++];
    if (p.heading_level > 0) {
      std::string t = runs_to_markdown(p.runs);
      if (t.empty()) continue;
      out.append(static_cast<std::size_t>(std::clamp(p.heading_level, 1, 6)), '#');
      out += ' ';
      out += t;
      out += "\n\n";
    } else if (!p.numbered) {
      std::string t = runs_to_markdown(p.runs);
      if (t.empty()) continue;
      out += t;
      out += "\n\n";
    } else {
      // The paragraph's own runs serve only when the document has no list items at all. If there
      // are some but they have run out, the text is empty and the paragraph is dropped.
      std::string t = doc->list_items.empty() ? runs_to_markdown(p.runs) : item != nullptr ? item->text : "";
      if (t.empty()) continue;
      const int level = item != nullptr ? std::max(item->level, 0) : 0;
      out.append(static_cast<std::size_t>(level) * 2, ' ');
      if (item != nullptr && item->ordered) {
        out += item->label.empty() ? std::string("1") : item->label;
        out += ". ";
      } else {
        out += "\u2022 ";
      }
      out += t;
      out += '\n';
    }
  }

  for (const DocxTable& table : doc->tables) {
    std::vector<std::vector<std::string>> rows;
    std::size_t cols = 0;
    for (const DocxRow& row : table.rows) {
      std::vector<std::string> cells;
      for (const DocxCell& cell : row) cells.push_back(table_cell_text(cell));
      cols = std::max(cols, cells.size());
      rows.push_back(std::move(cells));
    }
    if (!rows.empty() && cols != 0) {
      // The first row becomes the header, followed by the separator that Markdown tables need.
      out += table_row_markdown(cols, rows.front());
      out += "| ";
      for (std::size_t i = 0; i < cols; ++i) out += i == 0 ? "---" : " | ---";
      out += " |\n";
      for (std::size_t r = 1; r < rows.size(); ++r) out += table_row_markdown(cols, rows[r]);
    }
    out += '\n';
  }

  if (engine::is_blank(out)) return std::unexpected(IngestError{"DOCX contained no extractable text", nullptr});
  return out;
}

}  // namespace app
