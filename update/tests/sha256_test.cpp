/*
 * Covers the two halves of checking a download: bringing a written checksum into one form, and
 * computing the digest of a file on disk. The helper sha256_file_hex joins SystemFile, feed_file
 * and Sha256, and prefixes each failure with the step that failed.
 */
#include "update/lib/sha256.h"
#include "update/lib/system_file.h"

#include "tests/support/http_test_server.h"

#include <gtest/gtest.h>

namespace movri::update {
namespace {

using movri::testing::TempFolder;
using movri::testing::write_file;

// The digest of a whole file read in blocks, as the download verifies it.
Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
  auto file = SystemFile::open_for_reading(path);
  if (!file) return fail("打开失败: " + file.error());
  Sha256 digest;
  // A failed read returns before finish_hex, so the digest of a partly read file is never handed
  // back.
  auto fed = feed_file(digest, *file);
  if (!fed) return fail("读取失败: " + fed.error());
  return digest.finish_hex();
}

// SHA-256 of the three bytes "abc" in lower-case hex, used both as the normal form and as an
// expected file digest.
const std::string abc_digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(NormalizeSha256, AcceptsPublishedFormsAndRefusesTheRest) {
  std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  struct Case {
    std::string text;
    bool accepted;
  };
  // Whitespace is dropped at the outer ends only, and the prefix counts once, in lower case,
  // directly before the digits. Lengths 63 and 65 fail, as does the non-hex "g".
  const Case cases[] = {
      {abc_digest, true},
      {upper, true},
      {"sha256:" + upper, true},
      {"  sha256:" + abc_digest + "\n", true},
      {abc_digest.substr(0, 63), false},
      {abc_digest + "0", false},
      {abc_digest.substr(0, 63) + "g", false},
      {"", false},
      {"sha256: " + abc_digest, false},
      {"SHA256:" + abc_digest, false},
      {"sha256:sha256:" + abc_digest, false},
  };
  for (const auto& c : cases) {
    auto normalized = normalize_sha256(c.text);
    ASSERT_EQ(normalized.ok(), c.accepted) << c.text;
    if (c.accepted) EXPECT_EQ(*normalized, abc_digest);
    else EXPECT_EQ(normalized.error(), "校验值格式非法,拒绝下载");
  }
}

TEST(Sha256FileHex, HashesAWholeFileAcrossBlocks) {
  TempFolder folder;
  write_file(folder.path() / "abc", "abc");
  EXPECT_EQ(*sha256_file_hex(folder.path() / "abc"), abc_digest);

  // A million "a": three and a bit blocks; the digest is the published test vector.
  write_file(folder.path() / "million", std::string(1000000, 'a'));
  EXPECT_EQ(*sha256_file_hex(folder.path() / "million"),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");

  auto missing = sha256_file_hex(folder.path() / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "打开失败: No such file or directory");

  // On POSIX systems a folder can be opened read-only and fails only when read, so this error
  // carries the read prefix, unlike the missing file above.
  auto folder_itself = sha256_file_hex(folder.path());
  ASSERT_FALSE(folder_itself.ok());
  EXPECT_EQ(folder_itself.error(), "读取失败: Is a directory");
}

}  // namespace
}  // namespace movri::update
