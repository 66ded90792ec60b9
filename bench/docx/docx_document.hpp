/*
 * Builds a Word package as bytes in memory. make_document passes one seed by reference through
 * page into words, so each word drawn moves the sequence on for whatever text comes after it. page
 * wraps that text in runs, paragraphs, list items and tables, and the pages are joined into a
 * single body. The body is then zipped with the content types, relationships and numbering parts
 * that tie it together. Text goes into the XML as it is, so it has to be free of markup
 * characters.
 */
#pragma once
// The 200-page DOCX document that the benchmarks read, generated in memory with a fixed seed.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/ingest/zip_package.hpp"

namespace bench {

inline constexpr int kPages = 200;

// Mixes ASCII with Vietnamese words that take several bytes per letter in UTF-8. None contains an
// ampersand or angle bracket, which lets run insert them without escaping.
inline const char* kWords[] = {"lesson", "energy", "plant", "light", "water", "cell", "growth", "sun", "leaf",
                               "root", "sugar", "oxygen", "carbon", "reaction", "process", "green", "chlorophyll",
                               "student", "teacher", "example", "question", "answer", "thực", "vật", "ánh", "sáng"};

// Advances the caller's seed once per word by a linear congruential step; unsigned arithmetic
// wraps at 32 bits, which is well defined. A count of 0 gives an empty string and leaves the seed
// alone.
inline std::string words(unsigned& seed, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    if (i > 0) s += ' ';
    // The shift drops the low 16 bits, which repeat with short periods in this kind of generator.
    // From seed 7 the state becomes 3429651764, shifted 52332, and modulo the 26 words 20, which
    // picks "question".
    s += kWords[(seed >> 16) % (sizeof kWords / sizeof *kWords)];
  }
  return s;
}

// props is raw XML placed inside w:rPr. Without xml:space="preserve" a reader may trim the spaces
// at the ends of the text, and page relies on those to keep neighbouring runs apart.
inline std::string run(const std::string& text, const char* props = "") {
  return std::string("<w:r><w:rPr>") + props + "</w:rPr><w:t xml:space=\"preserve\">" + text + "</w:t></w:r>";
}

// About one printed page: a heading, five paragraphs of mixed runs, a list, and every fifth page a table.
inline std::string page(int n, unsigned& seed) {
  // Heading levels cycle through 1 to 3: page 1 gets Heading2, page 2 Heading3, page 3 Heading1.
  std::string x = "<w:p><w:pPr><w:pStyle w:val=\"Heading" + std::to_string(n % 3 + 1) +
                  "\"/></w:pPr>" + run("Section " + std::to_string(n) + " " + words(seed, 3)) + "</w:p>";
  for (int p = 0; p < 5; ++p) {
    x += "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/><w:jc w:val=\"left\"/></w:pPr>";
    // The separating spaces sit in the plain runs, outside the bold and italic ones. The runs add
    // up to 30 + 3 + 25 + 2 + 20 = 80 words a paragraph.
    x += run(words(seed, 30) + " ") + run(words(seed, 3), "<w:b/>") + run(" " + words(seed, 25) + " ") +
         run(words(seed, 2), "<w:i/>") + run(" " + words(seed, 20) + ".");
    x += "</w:p>";
  }
  for (int i = 0; i < 4; ++i) {
    // numId 1 has to match the w:num in word/numbering.xml, which leads to abstractNum 0 and its
    // bullet.
    x += "<w:p><w:pPr><w:pStyle w:val=\"ListParagraph\"/><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/>"
         "</w:numPr></w:pPr>" + run(words(seed, 8)) + "</w:p>";
  }
  // Holds for pages 5, 10 and so on up to 200, giving 40 tables of 4 rows by 3 cells.
  if (n % 5 == 0) {
    x += "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid><w:gridCol w:w=\"3000\"/>"
         "<w:gridCol w:w=\"3000\"/><w:gridCol w:w=\"3000\"/></w:tblGrid>";
    for (int r = 0; r < 4; ++r) {
      x += "<w:tr>";
      for (int c = 0; c < 3; ++c) x += "<w:tc><w:p>" + run(words(seed, 2)) + "</w:p></w:tc>";
      x += "</w:tr>";
    }
    x += "</w:tbl>";
  }
  return x;
}

// The whole package; exits the program when it cannot be built.
inline std::vector<std::byte> make_document() {
  unsigned seed = 7;
  std::string body;
  for (int n = 1; n <= kPages; ++n) body += page(n, seed);
  const std::string ns = "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
                         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"";
  // The parts refer to each other by name: _rels/.rels leads to word/document.xml, whose own
  // relationships lead to numbering.xml, and the content types list both. Renaming a part means
  // changing each of these places.
  std::vector<app::ZipEntry> entries = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
       "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
       "<Override PartName=\"/word/numbering.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.numbering+xml\"/></Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
       "Target=\"word/document.xml\"/></Relationships>"},
      {"word/_rels/document.xml.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/numbering\" "
       "Target=\"numbering.xml\"/></Relationships>"},
      {"word/document.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document " + ns +
                                "><w:body>" + body + "</w:body></w:document>"},
      {"word/numbering.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:numbering " + ns +
           "><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/><w:numFmt "
           "w:val=\"bullet\"/><w:lvlText w:val=\"\u2022\"/></w:lvl></w:abstractNum><w:num w:numId=\"1\">"
           "<w:abstractNumId w:val=\"0\"/></w:num></w:numbering>"},
  };
  auto bytes = app::write_zip(entries, app::ZipMethod::Deflate);
  if (!bytes) {
    std::fprintf(stderr, "docx_bench: cannot build the document: %s\n", bytes.error().c_str());
    std::exit(1);
  }
  return *bytes;
}

}  // namespace bench
