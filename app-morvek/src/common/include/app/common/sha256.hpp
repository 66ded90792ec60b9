#pragma once
// SHA-256 digests as lower-case hexadecimal text (OpenSSL libcrypto).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/common/io.hpp"

namespace app {

// The SHA-256 of `bytes` as 64 lower-case hexadecimal digits, no prefix.
std::string sha256_hex(std::string_view bytes);

// The SHA-256 of a whole file as "sha256:" followed by 64 lower-case digits (71 characters): the identity of a
// book's source and of its preview. The file is read whole; a read error is returned unchanged.
[[nodiscard]] std::expected<std::string, IoError> file_sha256_hex(const std::filesystem::path& path);

}  // namespace app
