/*
 * Computes SHA-256 through OpenSSL and brings published checksum texts to the form finish_hex
 * writes, so the two can be compared as plain strings. Failures of OpenSSL are thrown, while a
 * malformed checksum or a failed read comes back as a result.
 */
#include "update/lib/sha256.h"

#include "update/lib/text.h"

#include <openssl/evp.h>

#include <stdexcept>
#include <vector>

namespace movri::update {

Sha256::Sha256() : context_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
  if (!context_ || EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const char> block) {
  if (EVP_DigestUpdate(context_.get(), block.data(), block.size()) != 1)
    throw std::runtime_error("SHA-256 update failed");
}

std::string Sha256::finish_hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) throw std::runtime_error("SHA-256 final failed");
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xa7 becomes "a7".
    hex += digits[digest[i] >> 4];
    hex += digits[digest[i] & 0x0f];
  }
  return hex;
}

Result<std::string> normalize_sha256(std::string_view text) {
  text = trim_ascii_space(text);
  // Only the lower-case prefix is taken off; with "SHA256:" the text stays too long and is refused
  // below.
  if (text.starts_with("sha256:")) text.remove_prefix(7);
  std::string hex;
  for (char c : text) hex += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  bool well_formed = hex.size() == 64 && hex.find_first_not_of("0123456789abcdef") == std::string::npos;
  if (!well_formed) return fail("校验值格式非法,拒绝下载");
  return hex;
}

// Reads from the current position, so a file just written must be moved to its start first to be
// digested whole.
Status<> feed_file(Sha256& digest, SystemFile& file) {
  std::vector<char> buffer(block_size);
  for (;;) {
    auto count = file.read_some(buffer);
    if (!count) return fail(count.error());
    if (*count == 0) return Unit{};
    digest.update(std::span(buffer).first(*count));
  }
}

}  // namespace movri::update
