#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ZIP archives held in memory, through libzip. Reading counts every decompressed byte against a per-entry and a
// per-archive budget, so a small package that expands to gigabytes (a ZIP bomb) is refused rather than read.
namespace app {

// Largest number of decompressed bytes read from one entry, and from all entries of one archive together.
inline constexpr std::uint64_t kZipEntryLimit = 256ull << 20;
inline constexpr std::uint64_t kZipArchiveLimit = 256ull << 20;

// Why an entry could not be read.
enum class ZipReadFailure {
  Missing,      // no entry of that exact name
  Refused,      // the ZIP reader will not open it (encryption, unknown compression method, ...)
  Unreadable,   // opened, but its data is damaged (CRC mismatch, truncated stream)
  TooLarge,     // it decompresses beyond kZipEntryLimit or the archive's remaining budget
};

struct ZipError {
  ZipReadFailure failure;
  std::string message;  // libzip's text, or ours for TooLarge
};

struct ZipEntry {
  std::string name;
  std::string data;
};

// A read-only archive over a borrowed byte buffer; the buffer must outlive the archive.
class ZipArchive {
 public:
  // Opens the archive and reads its central directory. The error is libzip's own text.
  [[nodiscard]] static std::expected<ZipArchive, std::string> open(std::span<const std::byte> bytes);

  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();

  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] std::string name(std::size_t index) const;
  // The decompressed bytes of the entry whose name equals `name` exactly (letter case counts).
  [[nodiscard]] std::expected<std::string, ZipError> read(std::string_view name);
  [[nodiscard]] std::expected<std::string, ZipError> read(std::size_t index);

 private:
  friend std::expected<std::vector<std::byte>, std::string> copy_zip(ZipArchive&, std::span<const ZipEntry>);
  struct Impl;
  explicit ZipArchive(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// A new archive in memory holding `entries` in order, each stored without compression or deflated. Fails with
// libzip's text.
enum class ZipMethod { Store, Deflate };
[[nodiscard]] std::expected<std::vector<std::byte>, std::string> write_zip(std::span<const ZipEntry> entries,
                                                                          ZipMethod method = ZipMethod::Store);

// A new archive in memory with the entries of `source` in index order. An entry named in `replaced` gets that
// data, stored without compression; every other entry is copied as it stands, still compressed, so its content
// is neither inflated nor counted against the read budget. Fails with libzip's text (an encrypted entry, for
// one, cannot be copied).
[[nodiscard]] std::expected<std::vector<std::byte>, std::string> copy_zip(ZipArchive& source,
                                                                         std::span<const ZipEntry> replaced);

}  // namespace app
