#pragma once
// SHA-256 digests of packages, and the checksum texts manifests publish.

#include "base/result.h"
#include "update/lib/block_size.h"
#include "update/lib/system_file.h"

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

struct evp_md_ctx_st;

namespace movri::update {

// A running SHA-256 over blocks fed one after another.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::span<const char> block);
  // The digest as 64 lower-case hexadecimal digits; call once.
  std::string finish_hex();

 private:
  std::unique_ptr<evp_md_ctx_st, void (*)(evp_md_ctx_st*)> context_;
};

// Feeds what is left of an open file to digest, block by block; the failure is
// the system's error text.
Status<> feed_file(Sha256& digest, SystemFile& file);

// "sha256:"-prefixed or bare hexadecimal, any case, surrounded by white space,
// to 64 lower-case hexadecimal digits; the refusal text otherwise.
Result<std::string> normalize_sha256(std::string_view text);

}  // namespace movri::update
