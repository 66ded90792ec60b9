// Fuzz entry point over the XML tokenizer, the part parsers and the whole DOCX conversion. Any input must end in
// a result or an error, never a crash, a hang or a read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/ingest/docx_reader.hpp"
#include "app/ingest/docx_text.hpp"
#include "app/ingest/xml_pull.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  // Every event but the last consumes input, so the reader ends within size + 2 events.
  app::XmlPullReader reader(text);
  std::size_t events = 0;
  while (reader.next().kind != app::XmlEventKind::Eof) {
    if (++events > size + 2) std::abort();
  }

  (void)app::parse_docx_body(text);
  app::DocxPart part;
  (void)app::parse_docx_part(text, part);
  std::vector<app::DocxNote> notes;
  (void)app::parse_docx_notes(text, notes, app::DocxNoteKind::Footnote);
  (void)app::ingest_docx(std::as_bytes(std::span(data, size)));
  return 0;
}
