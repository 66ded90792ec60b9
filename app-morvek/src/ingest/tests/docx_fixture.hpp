/*
 * Builds test archives in two ways. The XML helpers wrap fragments into parts, and docx_package
 * hands them to write_zip, so libzip produces a consistent archive. RawEntry and raw_zip lay out
 * the ZIP records byte by byte instead, so that the headers can contradict the data. stored_entry
 * and zeros_entry give entries whose checksum and size are correct, which a test can alter before
 * it calls raw_zip.
 */
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/ingest/zip_package.hpp"

// DOCX packages and odd ZIP archives built by the tests themselves.
namespace app::testing {

inline constexpr std::string_view kWordNs = "http://schemas.openxmlformats.org/wordprocessingml/2006/main";

// The body is inserted as it is, without escaping, so it must already be well-formed XML.
inline std::string document_xml(std::string_view body) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<w:document xmlns:w=\"") +
         std::string(kWordNs) + "\"><w:body>" + std::string(body) + "</w:body></w:document>";
}

// A part whose root element is `root` (w:hdr, w:ftr, w:footnotes, ...).
inline std::string part_xml(std::string_view root, std::string_view content) {
  // The same name opens and closes the root. The w prefix is declared on that element, so root
  // itself may use it.
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><") + std::string(root) + " xmlns:w=\"" +
         std::string(kWordNs) + "\">" + std::string(content) + "</" + std::string(root) + ">";
}

// A package with the parts that a word processor needs to open it, the given body and any extra entries.
inline std::vector<std::byte> docx_package(std::string_view body, std::vector<ZipEntry> extra = {}) {
  std::vector<ZipEntry> entries = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
       "ContentType=\"application/xml\"/><Override PartName=\"/word/document.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
       "Target=\"word/document.xml\"/></Relationships>"},
      {"word/document.xml", document_xml(body)},
  };
  // Extras follow the three fixed parts. One that repeats a fixed name does not replace it:
  // write_zip fails and the result is empty.
  for (ZipEntry& e : extra) entries.push_back(std::move(e));
  auto bytes = write_zip(entries, ZipMethod::Deflate);
  // Failure shows only as an empty vector.
  return bytes ? *bytes : std::vector<std::byte>{};
}

// A ZIP entry written by hand, for what libzip will not write: a size that lies, an unknown compression method,
// the encryption flag.
struct RawEntry {
  std::string name;
  std::string stored;                // the bytes as they stand in the archive
  std::uint16_t method = 0;          // 0 stored, 8 deflate, anything else unknown
  std::uint16_t flags = 0;           // bit 0: encrypted
  std::uint32_t crc = 0;
  std::uint64_t uncompressed = 0;    // as declared
};

inline RawEntry stored_entry(std::string name, std::string data) {
  // data is copied rather than moved because the checksum on the next line still reads it.
  RawEntry e{std::move(name), data, 0, 0, 0, data.size()};
  e.crc = static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
  return e;
}

// `size` zero bytes deflated in a stream, so that a huge entry costs little memory to build.
inline RawEntry zeros_entry(std::string name, std::uint64_t size) {
  RawEntry e{std::move(name), {}, 8, 0, 0, size};
  z_stream z{};
  // Negative window bits select raw deflate without the zlib header and trailer, the form in which
  // ZIP stores its data.
  deflateInit2(&z, 1, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  std::vector<unsigned char> zeros(1 << 20, 0), out(1 << 16);
  std::uint64_t left = size;
  uLong crc = crc32(0, nullptr, 0);
  for (;;) {
    // One block of zeros is fed again and again: 2.5 MiB goes in as 1, 1 and 0.5 MiB. A size of 0
    // still takes one pass, which writes a valid empty stream.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
    crc = crc32(crc, zeros.data(), static_cast<uInt>(n));
    z.next_in = zeros.data();
    z.avail_in = static_cast<uInt>(n);
    left -= n;
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc;
    // A full output buffer means that more may be pending. On the last block the calls go on until
    // zlib reports the end of the stream.
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      rc = deflate(&z, flush);
      e.stored.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    if (left == 0) break;
  }
  deflateEnd(&z);
  e.crc = static_cast<std::uint32_t>(crc);
  return e;
}

// Local headers and data go into out while the matching directory records gather in central, which
// is appended after the last entry and followed by the end record.
inline std::vector<std::byte> raw_zip(const std::vector<RawEntry>& entries) {
  std::string out, central;
  // ZIP numbers are little-endian: 0x04034b50 comes out as the bytes 50 4B 03 04.
  auto u16 = [](std::string& s, std::uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
  };
  auto u32 = [&](std::string& s, std::uint32_t v) {
    u16(s, v & 0xFFFF);
    u16(s, v >> 16);
  };
  for (const RawEntry& e : entries) {
    // Taken before the local header is written, because the directory record must point at the
    // start of that header.
    const auto offset = static_cast<std::uint32_t>(out.size());
    // The value 0xFFFFFFFF in this field would announce a ZIP64 size, so larger declarations are
    // capped one below it: 5 GiB is written as 4294967294.
    const auto usize = static_cast<std::uint32_t>(std::min<std::uint64_t>(e.uncompressed, 0xFFFFFFFEu));
    u32(out, 0x04034b50); u16(out, 20); u16(out, e.flags); u16(out, e.method); u16(out, 0); u16(out, 0x21);
    u32(out, e.crc); u32(out, static_cast<std::uint32_t>(e.stored.size())); u32(out, usize);
    u16(out, static_cast<std::uint32_t>(e.name.size())); u16(out, 0);
    out += e.name;
    out += e.stored;
    // The directory record repeats the flags, method, checksum and sizes of the local header, so a
    // false value in the entry appears in both places.
    u32(central, 0x02014b50); u16(central, 20); u16(central, 20); u16(central, e.flags); u16(central, e.method);
    u16(central, 0); u16(central, 0x21); u32(central, e.crc); u32(central, static_cast<std::uint32_t>(e.stored.size()));
    u32(central, usize); u16(central, static_cast<std::uint32_t>(e.name.size())); u16(central, 0); u16(central, 0);
    u16(central, 0); u16(central, 0); u32(central, 0); u32(central, offset);
    central += e.name;
  }
  // The directory starts where the last entry's data ends, so this must be read before central is
  // appended.
  const auto cd_offset = static_cast<std::uint32_t>(out.size());
  out += central;
  u32(out, 0x06054b50); u16(out, 0); u16(out, 0);
  // Both counts are 16 bits wide, so the archive can describe at most 65535 entries.
  u16(out, static_cast<std::uint32_t>(entries.size())); u16(out, static_cast<std::uint32_t>(entries.size()));
  u32(out, static_cast<std::uint32_t>(central.size())); u32(out, cd_offset); u16(out, 0);
  const auto* p = reinterpret_cast<const std::byte*>(out.data());
  return std::vector<std::byte>(p, p + out.size());
}

// The span only refers to the characters, so the string behind s must outlive it.
inline std::span<const std::byte> bytes_of(std::string_view s) { return std::as_bytes(std::span(s)); }

}  // namespace app::testing
