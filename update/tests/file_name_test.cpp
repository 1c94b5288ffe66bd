/*
 * Checks, with tables of names, how a wanted file name is made fit for use and how the name of its
 * partial file is derived.
 */
#include "update/lib/file_name.h"

#include <gtest/gtest.h>

namespace movri::update {
namespace {

// Both kinds of slash end a step, and characters outside the plain set are dropped before the dots
// at the ends: "安装包.dmg" becomes ".dmg", then "dmg". When nothing is left, the fixed name stands
// in.
TEST(SanitizeFileName, KeepsOnlyASafeLastStep) {
  struct Case {
    const char* wanted;
    const char* kept;
  };
  const Case cases[] = {
      {"movri-vsp-1.2.3.dmg", "movri-vsp-1.2.3.dmg"},
      {"../../passwd", "passwd"},
      {"..\\..\\passwd", "passwd"},
      {"/etc/passwd", "passwd"},
      {"my package 1.0.deb", "mypackage1.0.deb"},
      {"安装包.dmg", "dmg"},
      {"...", "movri-update.bin"},
      {"包", "movri-update.bin"},
      {"", "movri-update.bin"},
      {"dir/", "movri-update.bin"},
      {"..hidden..", "hidden"},
      {"a_b-C.9", "a_b-C.9"},
      {"x\n;$(rm).zip", "xrm.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.wanted), c.kept) << c.wanted;
}

// Only the last extension goes. "held.part" gains a second one, since otherwise the partial and
// final paths would be the same.
TEST(PartialPath, ReplacesTheExtension) {
  struct Case {
    const char* final_name;
    const char* partial_name;
  };
  const Case cases[] = {
      {"movri-vsp-1.2.3.dmg", "movri-vsp-1.2.3.part"},
      {"movri-vsp-1.2.3.zip", "movri-vsp-1.2.3.part"},
      {"package", "package.part"},
      {"archive.tar.gz", "archive.tar.part"},
      {"x.", "x.part"},
      {"held.part", "held.part.part"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(partial_path_for(std::filesystem::path("/cache") / c.final_name),
              std::filesystem::path("/cache") / c.partial_name)
        << c.final_name;
}

}  // namespace
}  // namespace movri::update
