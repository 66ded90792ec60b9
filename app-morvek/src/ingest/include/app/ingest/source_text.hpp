#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "app/ingest/ingest_error.hpp"

namespace app {

// The text of a dropped source file, chosen by its extension (leading dots removed, Unicode lower-cased): none,
// "md", "txt", "rst" and "text" are UTF-8 text returned unchanged (a byte-order mark included); "pdf" is the
// PDF's text through PDFium, found with `storage_root` as the program's storage root; "docx" is ingest_docx.
// Fails with "Failed to decode text file as UTF-8", "Failed to extract PDF: {}", the DOCX reader's error, or
// "Unsupported file type '.{}' (supported: txt, md, pdf, docx)".
[[nodiscard]] std::expected<std::string, IngestError> read_source_text(std::string_view extension,
                                                                     std::span<const std::byte> content,
                                                                     const std::filesystem::path& storage_root);

}  // namespace app
