/*
 * Builds WordprocessingML as plain strings from the inside out: runs go into paragraphs,
 * paragraphs into table cells, cells into rows and rows into a table. The builders return whole
 * strings, so results can be chained with + or listed in braces, where join keeps their order.
 * Text and attribute values are pasted in unescaped, so a caller writes entities such as &amp;
 * itself.
 */
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <string_view>

// Terse builders for WordprocessingML snippets in test tables.
namespace app::testing {

// xml:space="preserve" marks white space at the edges as content, so r(" words") keeps its leading
// space. The bold and italic builders do not set it.
inline std::string r(std::string_view text) { return "<w:r><w:t xml:space=\"preserve\">" + std::string(text) + "</w:t></w:r>"; }
inline std::string rb(std::string_view text) { return "<w:r><w:rPr><w:b/></w:rPr><w:t>" + std::string(text) + "</w:t></w:r>"; }
inline std::string ri(std::string_view text) { return "<w:r><w:rPr><w:i/></w:rPr><w:t>" + std::string(text) + "</w:t></w:r>"; }
inline std::string rbi(std::string_view text) {
  return "<w:r><w:rPr><w:b/><w:i/></w:rPr><w:t>" + std::string(text) + "</w:t></w:r>";
}
// An empty list gives an empty string, so tr({}) is just the opening and closing tag.
inline std::string join(std::initializer_list<std::string> parts) {
  std::string s;
  for (const std::string& p : parts) s += p;
  return s;
}
// Braces take finished runs; the overload below takes bare text and makes the run itself.
inline std::string p(std::initializer_list<std::string> runs) { return "<w:p>" + join(runs) + "</w:p>"; }
inline std::string p(std::string_view text) { return "<w:p>" + r(text) + "</w:p>"; }
inline std::string styled(std::string_view style, std::initializer_list<std::string> runs) {
  return "<w:p><w:pPr><w:pStyle w:val=\"" + std::string(style) + "\"/></w:pPr>" + join(runs) + "</w:p>";
}
// Uses level 0 of instance 1, which both numbering() and kNumbering define.
inline std::string item(std::initializer_list<std::string> runs) {
  return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr></w:pPr>" + join(runs) +
         "</w:p>";
}
// With num_id 2 and numbering() the item points at the missing abstract definition.
inline std::string item_at(int level, int num_id, std::string_view text) {
  return "<w:p><w:pPr><w:numPr><w:ilvl w:val=\"" + std::to_string(level) + "\"/><w:numId w:val=\"" +
         std::to_string(num_id) + "\"/></w:numPr></w:pPr>" + r(text) + "</w:p>";
}
// A numbering part: abstract definition 0 with the given formats per level (and start values), used by
// instance 1; instance 2 uses abstract definition 9, which does not exist.
inline std::string numbering(std::initializer_list<std::pair<const char*, int>> levels) {
  std::string lvls;
  int i = 0;
  for (const auto& [format, start] : levels) {
    // The level number is the position in the list: {{"decimal", 3}, {"bullet", 1}} makes level 0
    // decimal from 3 and level 1 a bullet.
    lvls += "<w:lvl w:ilvl=\"" + std::to_string(i++) + "\"><w:start w:val=\"" + std::to_string(start) +
            "\"/><w:numFmt w:val=\"" + format + "\"/><w:lvlText w:val=\"%1.\"/></w:lvl>";
  }
  return "<?xml version=\"1.0\"?><w:numbering xmlns:w=\"x\"><w:abstractNum w:abstractNumId=\"0\">" + lvls +
         "</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num><w:num w:numId=\"2\">"
         "<w:abstractNumId w:val=\"9\"/></w:num></w:numbering>";
}
inline std::string tc(std::initializer_list<std::string> paragraphs) { return "<w:tc>" + join(paragraphs) + "</w:tc>"; }
inline std::string tc(std::string_view text) { return "<w:tc>" + p(text) + "</w:tc>"; }
inline std::string tr(std::initializer_list<std::string> cells) { return "<w:tr>" + join(cells) + "</w:tr>"; }
inline std::string tbl(std::initializer_list<std::string> rows) { return "<w:tbl>" + join(rows) + "</w:tbl>"; }

// Instance 1 refers to abstract definition 0, which this part leaves out, so no level format can
// be found through it.
inline const std::string kNumbering =
    "<?xml version=\"1.0\"?><w:numbering xmlns:w=\"x\"><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>"
    "</w:numbering>";

}  // namespace app::testing
