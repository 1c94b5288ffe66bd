/*
 * Checks both directions between JSON text and a Manifest. The reading tests feed raw strings to
 * read_manifest and look at either the parsed value or the error text, while the last test
 * compares the complete string that manifest_to_json dumps.
 */
#include "update/lib/manifest.h"

#include <gtest/gtest.h>

namespace movri::update {
namespace {

// The "version" inside "extra" must not replace the top-level one, and "sig" is ignored within a
// platform entry.
TEST(ReadManifest, ReadsEveryFieldAndIgnoresUnknownKeys) {
  auto manifest = read_manifest(R"(
    {"version": "1.3.0", "pub_date": "2024-05-01", "note": "fixes", "extra": {"version": 7},
     "files": {"win64": {"url": "https://x/a.zip", "size": 12, "sig": 1},
               "linux": {"url": "https://x/a.deb", "md5": null, "sha256": "ab"}}}
  )");
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  // Entry values run url, md5, sha256, size. A null md5 and an absent one both read as nullopt.
  Manifest expected{"1.3.0", "2024-05-01", "fixes",
                    {{"linux", {"https://x/a.deb", std::nullopt, "ab", std::nullopt}},
                     {"win64", {"https://x/a.zip", std::nullopt, std::nullopt, 12}}}};
  EXPECT_EQ(*manifest, expected);
}

// Only the platform name may repeat; a field repeated inside one entry is refused, as the next
// test shows.
TEST(ReadManifest, ARepeatedPlatformKeepsItsLastEntry) {
  auto manifest = read_manifest(R"({"version":"1.0.0","files":{"mac":{"url":"a"},"mac":{"url":"b"}}})");
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  EXPECT_EQ(manifest->files.at("mac").url, "b");
}

TEST(ReadManifest, RefusesWhatIsNotAManifest) {
  // The spellings "pubDate" and "pub_date" name one field, so giving both counts as a repeat. An
  // entry needs a url, and size takes neither -1 nor 1.5.
  const char* unreadable[] = {
      "",
      "[]",
      R"({"code":1002})",
      R"({"version":1})",
      R"({"version":"1.0.0","version":"1.0.1"})",
      R"({"version":"1.0.0","pubDate":"a","pub_date":"b"})",
      R"({"version":"1.0.0","note":"a","note":"a"})",
      R"({"version":"1.0.0","files":null})",
      R"({"version":"1.0.0","files":[]})",
      R"({"version":"1.0.0","files":{"mac":"https://x"}})",
      R"({"version":"1.0.0","files":{"mac":{}}})",
      R"({"version":"1.0.0","files":{"mac":{"url":"a","url":"b"}}})",
      R"({"version":"1.0.0","files":{"mac":{"url":"a","size":-1}}})",
      R"({"version":"1.0.0","files":{"mac":{"url":"a","size":1.5}}})",
      R"({"version":"1.0.0","files":{"mac":{"url":"a","sha256":5}}})",
      R"({"version":"1.0.0","pubDate":3})",
      R"({"version":"1.0.0"} x)",
      R"({"version":"1.0.0")",
  };
  for (const char* text : unreadable) {
    auto manifest = read_manifest(text);
    // ASSERT leaves the test at the first text accepted, so error() is read only from a failed
    // result.
    ASSERT_FALSE(manifest.ok()) << text;
    EXPECT_FALSE(manifest.error().empty()) << text;
  }
}

// Here the repeated keys are ones the reader ignores: "url" sits inside the unknown "x", and "y"
// is unknown within the entry.
TEST(ReadManifest, RepeatsAreFineOutsideTheRecords) {
  auto manifest = read_manifest(R"({"version":"1.0.0","x":{"url":1,"url":2},"files":{"mac":{"url":"a","y":[1],"y":2}}})");
  EXPECT_TRUE(manifest.ok()) << manifest.error();
}

TEST(ReadManifest, MalformedJsonNamesThePosition) {
  auto manifest = read_manifest("{\n  \"version\": }");
  ASSERT_FALSE(manifest.ok());
  EXPECT_NE(manifest.error().find("line 2"), std::string::npos) << manifest.error();
}

TEST(ManifestToJson, WritesEveryFieldInOrderWithNulls) {
  // win64 is listed first yet mac is written first, so output follows key order, not insertion
  // order.
  Manifest manifest{"1.0.0", "2024", std::nullopt,
                    {{"win64", {"https://x/b", "m", std::nullopt, 5}}, {"mac", {"https://x/a", {}, {}, {}}}}};
  EXPECT_EQ(manifest_to_json(manifest).dump(),
            R"({"version":"1.0.0","pubDate":"2024","note":null,"files":{)"
            R"("mac":{"url":"https://x/a","md5":null,"sha256":null,"size":null},)"
            R"("win64":{"url":"https://x/b","md5":"m","sha256":null,"size":5}}})");
}

}  // namespace
}  // namespace movri::update
