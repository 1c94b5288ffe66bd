// The link folder on a real file system: made private, and refused when
// someone else could change what the links point at.

#include "core/manager.h"
#include "core/pty/link_folder.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace movri {
namespace {

using namespace movri::testing;
namespace fs = std::filesystem;

// Uses lstat, so a link's own mode is read and not its target's. The mask drops the file type and
// keeps the permission bits with setuid, setgid and sticky, so 01777 is told apart from 0777.
unsigned mode_of(const fs::path& path) {
  struct stat status{};
  if (::lstat(path.c_str(), &status) != 0) throw std::runtime_error("lstat " + path.string());
  return status.st_mode & 07777;
}

// The umask trims the mode of a folder as it is created but not a later chmod, so the folder gets
// exactly the mode asked for.
void make_dir(const fs::path& path, unsigned mode) {
  fs::create_directories(path);
  ::chmod(path.c_str(), mode);
}

TEST(LinkFolder, NewFoldersAreTheUsersAlone) {
  TempHome home;
  fs::path dir = home.path() / ".movri" / "vsp";
  // The umask belongs to the whole process, so it is put back right after the call, before an
  // assertion can leave the test. With it at 0, the 0700 below can come only from
  // create_link_folder.
  mode_t saved_umask = ::umask(0);  // even when the umask would let everyone in
  auto made = create_link_folder(dir);
  ::umask(saved_umask);
  ASSERT_TRUE(made.ok()) << made.error().text();
  EXPECT_EQ(mode_of(dir), 0700u);
}

TEST(LinkFolder, AcceptsAFolderOfTheUsersOwnThatOthersMayRead) {
  TempHome home;
  fs::path dir = home.path() / ".movri" / "vsp";
  make_dir(dir, 0755);
  auto made = create_link_folder(dir);
  EXPECT_TRUE(made.ok()) << made.error().text();
  // An accepted folder keeps its mode: it is not tightened to 0700.
  EXPECT_EQ(mode_of(dir), 0755u);
}

TEST(LinkFolder, RefusesAFolderOthersControl) {
  struct Case {
    std::string what;
    // Sets up what stands at dir before the call; elsewhere is a second path in the same home for
    // links to point at.
    std::function<void(const fs::path& dir, const fs::path& elsewhere)> prepare;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"writable by everyone", [](const fs::path& dir, const fs::path&) { make_dir(dir, 0777); },
       "other users may write to it (mode 0777)"},
      {"writable by the group", [](const fs::path& dir, const fs::path&) { make_dir(dir, 0770); },
       "other users may write to it (mode 0770)"},
      {"sticky but writable by everyone", [](const fs::path& dir, const fs::path&) { make_dir(dir, 01777); },
       "other users may write to it (mode 1777)"},
      {"a link to a private folder",
       [](const fs::path& dir, const fs::path& elsewhere) {
         // The target would pass by itself, so the link alone is the reason for the refusal. The
         // dangling case gives the same reason with no target there at all.
         make_dir(elsewhere, 0700);
         fs::create_directory_symlink(elsewhere, dir);
       },
       "it is a symbolic link"},
      {"a dangling link",
       [](const fs::path& dir, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, dir); },
       "it is a symbolic link"},
      {"a file", [](const fs::path& dir, const fs::path&) { std::ofstream(dir) << "not a folder"; },
       "it is not a folder"},
  };
  for (const auto& c : cases) {
    // A new home for each case, so nothing prepared for one is in the way of the next.
    TempHome home;
    fs::path dir = home.path() / "movri-vsp";
    c.prepare(dir, home.path() / "elsewhere");
    auto made = create_link_folder(dir);
    ASSERT_FALSE(made.ok()) << c.what;
    EXPECT_EQ(made.error().text(), "IO 错误: link folder " + dir.string() + " refused: " + c.reason) << c.what;
  }
}

TEST(LinkFolder, RefusesAFolderOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a folder away";
  TempHome home;
  fs::path dir = home.path() / "movri-vsp";
  // The mode is already acceptable, which leaves the owner as the only ground for refusal. chown
  // takes a bare number, so uid 4242 needs no account.
  make_dir(dir, 0700);
  ASSERT_EQ(::chown(dir.c_str(), 4242, 4242), 0);
  auto made = create_link_folder(dir);
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().text(),
            "IO 错误: link folder " + dir.string() + " refused: it belongs to another user (uid 4242)");
}

// The fallback in the temporary folder, where anyone may have made the folder first.
TEST(LinkFolder, APairIsNotMadeInAFolderOthersControl) {
  TempHome home;
  PairManager manager;
  fs::path tmp = home.path() / "tmp";
  fs::path dir = tmp / "movri-vsp-links";
  // Made before the manager needs it, as another user could do in a shared temporary folder.
  make_dir(dir, 0777);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  ::unsetenv("HOME");
  // Taken before the attempt, so that a descriptor the refused creation left open would show up
  // below.
  auto before = open_fds();
  auto pair = manager.create_pair({ProviderKind::pty, std::string("vsp0"), {}, {}});
  ::unsetenv("TMPDIR");
  ASSERT_FALSE(pair.ok());
  EXPECT_EQ(pair.error().text(),
            "IO 错误: link folder " + dir.string() + " refused: other users may write to it (mode 0777)");
  // The refusal has to come before anything is made: no link in the folder, no pair in the list
  // and no open descriptor.
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_TRUE(manager.list_pairs().empty());
  EXPECT_TRUE(fds_opened_since(before).empty());
}

}  // namespace
}  // namespace movri
