/*
 * Hashes bytes or a whole file with OpenSSL's SHA-256 as lowercase hex; the file form reads the
 * content first and puts "sha256:" before the digits, which the plain form does not.
 */
#include "app/common/sha256.hpp"

#include <openssl/evp.h>

#include <stdexcept>

namespace app {

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (unsigned int i = 0; i < size; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 0x0F];
  }
  return out;
}

// A failed read comes back as the IoError, while a failed digest throws.
std::expected<std::string, IoError> file_sha256_hex(const std::filesystem::path& path) {
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return "sha256:" + sha256_hex(*bytes);
}

}  // namespace app
