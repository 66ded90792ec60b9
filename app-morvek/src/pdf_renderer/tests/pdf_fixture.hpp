#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace app::testing {

struct FixturePage {
  double width = 595.2756;  // points
  double height = 841.8898;
  std::string text;         // Helvetica text, ASCII without parentheses, lines split at '\n'; empty: blank page
};

// A small, valid PDF with the given pages, written by hand (correct cross-reference table included).
inline std::string make_pdf(const std::vector<FixturePage>& pages) {
  std::vector<std::string> objects;  // object i+1
  std::string kids;
  const std::size_t first_page = 4;  // 1 catalog, 2 pages, 3 font, then page and content pairs
  for (std::size_t i = 0; i < pages.size(); ++i) {
    kids += std::to_string(first_page + 2 * i) + " 0 R ";
  }
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const FixturePage& p = pages[i];
    char box[96];
    std::snprintf(box, sizeof box, "[0 0 %.4f %.4f]", p.width, p.height);
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + std::string(box) +
                      " /Resources << /Font << /F1 3 0 R >> >> /Contents " + std::to_string(first_page + 2 * i + 1) +
                      " 0 R >>");
    std::string stream;
    if (!p.text.empty()) {
      // Lines separated by '\n' go down the page 14 points apart.
      stream = "BT /F1 " + std::string(p.text.find('\n') == std::string::npos ? "24" : "11") + " Tf 14 TL 72 " +
               std::to_string(static_cast<int>(p.height) - 100) + " Td (";
      for (char c : p.text) stream += c == '\n' ? std::string(") Tj T* (") : std::string(1, c);
      stream += ") Tj ET";
    }
    objects.push_back("<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char line[24];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

}  // namespace app::testing
