#include "app/ingest/zip_package.hpp"

#include <zip.h>

#include <cstring>

namespace app {

namespace {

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

  ~Impl() {
    if (archive != nullptr) zip_discard(archive);
  }
};

ZipArchive::ZipArchive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

std::expected<ZipArchive, std::string> ZipArchive::open(std::span<const std::byte> bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source == nullptr) return std::unexpected(error_text(&error));
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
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
  const std::uint64_t limit = std::min(kZipEntryLimit, impl_->budget);

  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(impl_->archive, index, 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) != 0 &&
      stat.size > limit) {
    return std::unexpected(ZipError{ZipReadFailure::TooLarge, too_large_text(entry_name)});
  }

  zip_file_t* file = zip_fopen_index(impl_->archive, index, 0);
  if (file == nullptr) {
    return std::unexpected(ZipError{ZipReadFailure::Refused, zip_error_strerror(zip_get_error(impl_->archive))});
  }
  std::string data;
  if ((stat.valid & ZIP_STAT_SIZE) != 0) data.reserve(static_cast<std::size_t>(stat.size));
  char chunk[64 * 1024];
  for (;;) {
    const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
    if (n < 0) {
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
  impl_->budget -= data.size();
  return data;
}

std::expected<std::vector<std::byte>, std::string> write_zip(std::span<const ZipEntry> entries, ZipMethod method) {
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

  auto fail = [&](std::string text) -> std::expected<std::vector<std::byte>, std::string> {
    zip_discard(archive);
    zip_source_free(buffer);
    return std::unexpected(std::move(text));
  };
  for (const ZipEntry& entry : entries) {
    zip_source_t* data = zip_source_buffer(archive, entry.data.data(), entry.data.size(), 0);
    if (data == nullptr) return fail(zip_strerror(archive));
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(data);
      return fail(zip_strerror(archive));
    }
    const zip_int32_t cm = method == ZipMethod::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), cm, 0) != 0) {
      return fail(zip_strerror(archive));
    }
  }
  if (zip_close(archive) != 0) return fail(zip_strerror(archive));

  std::vector<std::byte> bytes;
  if (zip_source_open(buffer) != 0) {
    zip_source_free(buffer);
    return std::unexpected(std::string("cannot reopen the written archive"));
  }
  zip_source_seek(buffer, 0, SEEK_END);
  const zip_int64_t size = zip_source_tell(buffer);
  zip_source_seek(buffer, 0, SEEK_SET);
  bytes.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
  const zip_int64_t got = zip_source_read(buffer, bytes.data(), bytes.size());
  zip_source_close(buffer);
  zip_source_free(buffer);
  if (got != size) return std::unexpected(std::string("cannot read the written archive back"));
  return bytes;
}

}  // namespace app
