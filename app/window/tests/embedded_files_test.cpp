/*
 * Checks the embedded interface files against the build folder they came from: lookup by path,
 * content type, decompression and the error for damaged data. The first test walks MOVRI_UI_OUT,
 * so it needs the built files on disk when it runs; the others work from memory alone.
 */
#include "app/window/content_types.h"
#include "app/window/embedded_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace movri {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every file the interface build produced is embedded and comes back byte for byte.
TEST(EmbeddedFiles, HoldTheInterfaceBuildExactly) {
  const fs::path built = MOVRI_UI_OUT;
  std::size_t on_disk = 0;
  for (const auto& entry : fs::recursive_directory_iterator(built)) {
    if (!entry.is_regular_file()) continue;
    ++on_disk;
    // Lookup paths start at the build folder and use forward slashes: assets/a.js below it becomes
    // /assets/a.js.
    auto path = "/" + entry.path().lexically_relative(built).generic_string();
    const EmbeddedFile* file = find_embedded_file(path);
    ASSERT_NE(file, nullptr) << path;
    EXPECT_EQ(file->content_type, content_type_for(path));
    // Tiny or already packed content can grow when compressed, so up to 15 extra bytes pass: 10
    // bytes may become 25.
    EXPECT_LT(file->compressed.size(), file->size + 16) << path;
    auto content = decompress(*file);
    ASSERT_TRUE(content.ok()) << content.error();
    EXPECT_EQ(content.value(), read_file(entry.path())) << path;
  }
  // The loop proves that no file on disk is missing; equal counts then rule out extra entries.
  EXPECT_EQ(embedded_files().size(), on_disk);
}

TEST(EmbeddedFiles, TheRootIsTheEntryPageAndUnknownPathsAreAbsent) {
  const EmbeddedFile* root = find_embedded_file("/");
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->path, "/index.html");
  EXPECT_EQ(root->content_type, "text/html");
  // Lookup is exact: folders, a missing leading slash, dot segments and another letter case find
  // nothing.
  for (const char* missing : {"/nope.html", "/assets", "/assets/", "index.html", "/../index.html", "/INDEX.HTML"})
    EXPECT_EQ(find_embedded_file(missing), nullptr) << missing;
}

TEST(EmbeddedFiles, DamagedDataIsReportedNotServed) {
  const EmbeddedFile& real = *find_embedded_file("/index.html");
  std::vector<std::uint8_t> damaged(real.compressed.begin(), real.compressed.end());
  // The recorded size stays that of the whole file while half of the compressed bytes are gone.
  damaged.resize(damaged.size() / 2);
  EmbeddedFile broken{real.path, real.content_type, real.size, damaged};
  auto content = decompress(broken);
  ASSERT_FALSE(content.ok());
  EXPECT_NE(content.error().find("/index.html"), std::string::npos);
}

struct TypeCase {
  const char* path;
  const char* type;
};

TEST(ContentTypes, FollowTheExtension) {
  // Only the last extension counts, upper case included, and a dot in a folder name does not make
  // one.
  const TypeCase cases[] = {
      {"/index.html", "text/html"},       {"/assets/index-BH5_mukL.js", "text/javascript"},
      {"/assets/index.CSS", "text/css"},  {"/icon.svg", "image/svg+xml"},
      {"/icon.png", "image/png"},         {"/favicon.ico", "image/x-icon"},
      {"/data.json", "application/json"}, {"/fonts/a.woff2", "font/woff2"},
      {"/README", "application/octet-stream"}, {"/archive.tar.gz", "application/octet-stream"},
      {"/dir.js/file", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace movri
