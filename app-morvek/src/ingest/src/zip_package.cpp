/*
 * Reads and writes ZIP archives in memory through libzip. ZipArchive opens a byte span and returns
 * decompressed entries, holding each read to a limit per entry and to a budget shared by all reads
 * of that archive. ZipWriter collects entries for a new archive in a memory buffer; write_zip and
 * copy_zip both open it, add entries and finish it, in that order. Failures are returned as
 * values, with libzip's own message where it supplies one.
 */
#include "app/ingest/zip_package.hpp"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace app {

namespace {

// The message is copied before zip_error_fini, which releases the storage it may live in. The
// error is used up by this call.
std::string error_text(zip_error_t* error) {
  std::string text = zip_error_strerror(error);
  zip_error_fini(error);
  return text;
}

std::string too_large_text(std::string_view name) {
  return std::string(name) + " expands beyond the size limit of " + std::to_string(kZipEntryLimit >> 20) + " MiB";
}

}  // namespace

struct ZipArchive::Impl {
  zip_t* archive = nullptr;
  std::uint64_t budget = kZipArchiveLimit;  // decompressed bytes this archive may still hand out

  // The archive is opened read-only, so it is discarded rather than closed: there are no changes
  // to write.
  ~Impl() {
    if (archive != nullptr) zip_discard(archive);
  }
};

ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The special members are defaulted here, where Impl is complete, because unique_ptr needs the
// full type to delete it.
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

std::expected<ZipArchive, std::string> ZipArchive::open(std::span<const std::byte> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer. The bytes are not copied either, so the caller must
  // keep them alive as long as the archive.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) return std::unexpected(error_text(&error));
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    // zip_open_from_source takes over the source only when it succeeds; on failure it still has to
    // be freed here.
    zip_source_free(source);
    return std::unexpected(error_text(&error));
  }
  zip_error_fini(&error);
  auto impl = std::make_unique<Impl>();
  impl->archive = archive;
  return ZipArchive(std::move(impl));
}

std::size_t ZipArchive::size() const {
  const zip_int64_t n = zip_get_num_entries(impl_->archive, 0);
  return n < 0 ? 0 : static_cast<std::size_t>(n);
}

std::string ZipArchive::name(std::size_t index) const {
  const char* name = zip_get_name(impl_->archive, index, 0);
  return name == nullptr ? std::string() : std::string(name);
}

std::expected<std::string, ZipError> ZipArchive::read(std::string_view name) {
  const zip_int64_t index = zip_name_locate(impl_->archive, std::string(name).c_str(), 0);
  if (index < 0) return std::unexpected(ZipError{ZipReadFailure::Missing, "No such file"});
  return read(static_cast<std::size_t>(index));
}

std::expected<std::string, ZipError> ZipArchive::read(std::size_t index) {
  const std::string entry_name = name(index);
  // The tighter of the two bounds applies: with an entry limit of 64 and a budget of 100, reading
  // 60 bytes leaves 40, and the next entry may then expand to 40 at most.
  const std::uint64_t limit = std::min(kZipEntryLimit, impl_->budget);

  zip_stat_t stat;
  zip_stat_init(&stat);
  // An entry that admits to being too large is refused before anything is decompressed.
  if (zip_stat_index(impl_->archive, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0 &&
      stat.size > limit) {
    return std::unexpected(ZipError{ZipReadFailure::TooLarge, too_large_text(entry_name)});
  }

  zip_file_t* file = zip_fopen_index(impl_->archive, index, 0);
  if (file == nullptr) {
    return std::unexpected(ZipError{ZipReadFailure::Refused, zip_error_strerror(zip_get_error(impl_->archive))});
  }
  std::string data;
  // The declared size has passed the check above, so a false header cannot make this reserve more
  // than the limit.
  if ((stat.valid & ZIP_STAT_SIZE) != 0) data.reserve(static_cast<std::size_t>(stat.size));
  char chunk[64 * 1024];
  for (;;) {
    const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
    if (n < 0) {
      // The text belongs to the file handle and must be copied before zip_fclose frees it.
      std::string text = zip_file_strerror(file);
      zip_fclose(file);
      return std::unexpected(ZipError{ZipReadFailure::Unreadable, std::move(text)});
    }
    if (n == 0) break;
    // The declared size may lie; the count of bytes actually produced is what the budget holds against.
    if (data.size() + static_cast<std::uint64_t>(n) > limit) {
      zip_fclose(file);
      return std::unexpected(ZipError{ZipReadFailure::TooLarge, too_large_text(entry_name)});
    }
    data.append(chunk, static_cast<std::size_t>(n));
  }
  zip_fclose(file);
  // Only a completed read is charged. Its size is at most limit, which is at most the budget, so
  // the unsigned subtraction cannot wrap.
  impl_->budget -= data.size();
  return data;
}

namespace {

// A new archive in an in-memory buffer; add() entries, then finish() hands back its bytes.
class ZipWriter {
 public:
  static std::expected<ZipWriter, std::string> open() {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (buffer == nullptr) return std::unexpected(error_text(&error));
    zip_source_keep(buffer);  // still needed after zip_close to read the finished bytes back
    zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (archive == nullptr) {
      zip_source_free(buffer);
      return std::unexpected(error_text(&error));
    }
    zip_error_fini(&error);
    return ZipWriter(archive, buffer);
  }
  // The moved-from writer is left with null handles, so only one destructor releases them.
  ZipWriter(ZipWriter&& other) noexcept
      : archive_(std::exchange(other.archive_, nullptr)), buffer_(std::exchange(other.buffer_, nullptr)) {}
  ZipWriter& operator=(ZipWriter&&) = delete;
  ~ZipWriter() {
    // An archive that was never finished is dropped unwritten. The second release gives back the
    // extra reference taken with zip_source_keep.
    if (archive_ != nullptr) zip_discard(archive_);
    if (buffer_ != nullptr) zip_source_free(buffer_);
  }

  zip_t* archive() { return archive_; }

  // Adds an entry named `name` with the data of `data` (which the writer then owns), compressed by `method`
  // (ZIP_CM_DEFAULT keeps what the source already is).
  std::expected<void, std::string> add(const char* name, zip_source_t* data, zip_int32_t method) {
    // A source that could not be created is reported here, so callers can pass the result of the
    // libzip call on unchecked.
    if (data == nullptr) return std::unexpected(std::string(zip_strerror(archive_)));
    // Without the overwrite flag, a name that is already in the archive makes this fail.
    const zip_int64_t index = zip_file_add(archive_, name, data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // Ownership of the source passes only when the add succeeds, which is why the failure below
      // does not free it.
      zip_source_free(data);
      return std::unexpected(std::string(zip_strerror(archive_)));
    }
    if (method != ZIP_CM_DEFAULT &&
        zip_set_file_compression(archive_, static_cast<zip_uint64_t>(index), method, 0) != 0) {
      return std::unexpected(std::string(zip_strerror(archive_)));
    }
    return {};
  }

  std::expected<std::vector<std::byte>, std::string> finish() {
    // libzip reads and compresses the sources only now, so the data behind them must still be
    // alive. On failure archive_ stays set and the destructor discards it.
    if (zip_close(archive_) != 0) return std::unexpected(std::string(zip_strerror(archive_)));
    // A successful zip_close has freed the handle; the destructor must not discard it again.
    archive_ = nullptr;
    if (zip_source_open(buffer_) != 0) return std::unexpected(std::string("cannot reopen the written archive"));
    zip_source_seek(buffer_, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(buffer_);
    zip_source_seek(buffer_, 0, SEEK_SET);
    std::vector<std::byte> bytes(size > 0 ? static_cast<std::size_t>(size) : 0);
    const zip_int64_t got = zip_source_read(buffer_, bytes.data(), bytes.size());
    zip_source_close(buffer_);
    if (got != size) return std::unexpected(std::string("cannot read the written archive back"));
    return bytes;
  }

 private:
  ZipWriter(zip_t* archive, zip_source_t* buffer) : archive_(archive), buffer_(buffer) {}
  zip_t* archive_;
  zip_source_t* buffer_;
};

}  // namespace

std::expected<std::vector<std::byte>, std::string> write_zip(std::span<const ZipEntry> entries, ZipMethod method) {
  auto writer = ZipWriter::open();
  if (!writer) return std::unexpected(std::move(writer.error()));
  const zip_int32_t cm = method == ZipMethod::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
  for (const ZipEntry& entry : entries) {
    // The source refers to the entry's data without copying it, which holds because finish() runs
    // before this function returns.
    zip_source_t* data = zip_source_buffer(writer->archive(), entry.data.data(), entry.data.size(), 0);
    if (auto added = writer->add(entry.name.c_str(), data, cm); !added) return std::unexpected(added.error());
  }
  return writer->finish();
}

// Walks the source by index, so entry order is kept. A replacement whose name is not in the source
// is ignored, not added. Unreplaced entries do not pass through read() and so cost none of its
// budget.
std::expected<std::vector<std::byte>, std::string> copy_zip(ZipArchive& source, std::span<const ZipEntry> replaced) {
  auto writer = ZipWriter::open();
  if (!writer) return std::unexpected(std::move(writer.error()));
  zip_t* from = source.impl_->archive;
  for (std::size_t i = 0; i < source.size(); ++i) {
    const std::string name = source.name(i);
    const auto replacement =
        std::find_if(replaced.begin(), replaced.end(), [&](const ZipEntry& e) { return e.name == name; });
    std::expected<void, std::string> added;
    if (replacement != replaced.end()) {
      zip_source_t* data =
          zip_source_buffer(writer->archive(), replacement->data.data(), replacement->data.size(), 0);
      // Replacements are stored uncompressed.
      added = writer->add(name.c_str(), data, ZIP_CM_STORE);
    } else {
      // The whole entry from offset 0: libzip copies its compressed bytes without inflating them.
      zip_source_t* data = zip_source_zip(writer->archive(), from, i, 0, 0, -1);
      added = writer->add(name.c_str(), data, ZIP_CM_DEFAULT);
    }
    if (!added) return std::unexpected(added.error());
  }
  return writer->finish();
}

}  // namespace app
