#include "app/ingest/source_text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "engine/lesson.hpp"
#include "engine/utf8.hpp"
#include "app/ingest/docx_text.hpp"
#include "app/pdf_renderer/pdfium.hpp"

namespace app {

namespace {

std::string normalize_extension(std::string_view extension) {
  while (extension.starts_with('.')) extension.remove_prefix(1);
  std::string lower;
  // The root locale: the same extension names the same type whatever language the user runs in (a Turkish
  // locale would otherwise turn "INI" into "ını").
  icu::UnicodeString::fromUTF8(icu::StringPiece(extension.data(), static_cast<int32_t>(extension.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lower);
  return lower;
}

}  // namespace

std::expected<std::string, IngestError> read_source_text(std::string_view extension,
                                                         std::span<const std::byte> content,
                                                         const std::filesystem::path& storage_root) {
  const std::string ext = normalize_extension(extension);
  if (ext.empty() || ext == "md" || ext == "txt" || ext == "rst" || ext == "text") {
    std::string text(reinterpret_cast<const char*>(content.data()), content.size());
    if (auto bad = engine::utf8::first_invalid(text)) {
      IngestError cause{"invalid utf-8 sequence from index " + std::to_string(*bad), nullptr};
      return std::unexpected(IngestError::wrap("Failed to decode text file as UTF-8", std::move(cause)));
    }
    return text;
  }
  if (ext == "pdf") {
    auto text = pdf_document_text(storage_root, content);
    if (!text) {
      std::string message = "Failed to extract PDF: " + text.error().text();
      return std::unexpected(IngestError::wrap(std::move(message), std::move(text.error())));
    }
    // Scanned pages carry no text layer: the extractor gives only the page breaks. That is no source text, and
    // the author's current one must not be replaced by it.
    if (engine::is_blank(*text)) {
      return std::unexpected(IngestError{"Failed to extract PDF: PDF contained no extractable text", nullptr});
    }
    return text;
  }
  if (ext == "docx") return ingest_docx(content);
  return std::unexpected(
      IngestError{"Unsupported file type '." + ext + "' (supported: txt, md, pdf, docx)", nullptr});
}

}  // namespace app
