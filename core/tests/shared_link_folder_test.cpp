// One link folder shared by several owners of pairs. Two managers in one
// process stand for two processes here: a flock(2) lock belongs to the open
// file, not to the process, so they contend as two programs would (the
// headless host's tests run two real processes).

#include "core/manager.h"
#include "core/pty/link_folder.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace movri {
namespace {

using namespace movri::testing;
namespace fs = std::filesystem;

struct SharedLinkFolderTest : ::testing::Test {
  TempHome home;
  PairManager first;
  PairManager second;

  static Result<PairRecord, VspError> create(PairManager& manager, std::optional<std::string> name = {}) {
    return manager.create_pair({ProviderKind::pty, std::move(name), {}, {}});
  }

  fs::path lock_dir() const { return home.path() / ".movri" / "vsp.locks"; }

  // Everything in the folder, sorted.
  static std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    if (!fs::exists(dir)) return names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  static void expect_carries(const PairRecord& pair) {
    UniqueFd a = open_port(pair.port_a);
    UniqueFd b = open_port(pair.port_b);
    write_all(a.get(), "ping");
    EXPECT_EQ(read_for(b.get(), 4), "ping") << pair.id;
    write_all(b.get(), "pong");
    EXPECT_EQ(read_for(a.get(), 4), "pong") << pair.id;
  }
};

TEST_F(SharedLinkFolderTest, ANameHeldElsewhereIsRefusedAndAutomaticNamesSkipIt) {
  auto demo = create(first, "demo");
  ASSERT_TRUE(demo.ok()) << demo.error().text();
  auto refused = create(second, "demo");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "解析失败: 端口对名称已被另一个进程使用: demo (pid " + std::to_string(::getpid()) + " movri_core_tests)");

  auto first_automatic = create(first);
  auto second_automatic = create(second);
  ASSERT_TRUE(first_automatic.ok() && second_automatic.ok());
  EXPECT_EQ(first_automatic->id, "pty-vsp0");
  EXPECT_EQ(second_automatic->id, "pty-vsp1");
  // A remote pair's link is held the same way.
  EXPECT_EQ(second.create_pair({ProviderKind::rfc2217, std::string("demo-b"), {}, std::string("tcp://127.0.0.1:1")})
                .error()
                .text(),
            "解析失败: 端口对名称已被另一个进程使用: demo-b (pid " + std::to_string(::getpid()) + " movri_core_tests)");

  // The refusals touched nothing of the first's: its links still join its own terminals.
  expect_carries(*demo);
  expect_carries(*first_automatic);
  expect_carries(*second_automatic);

  ASSERT_TRUE(second.remove_pair(second_automatic->id).ok());
  EXPECT_EQ(entries(home.link_dir()), (std::vector<std::string>{"demo-a", "demo-b", "vsp0-a", "vsp0-b"}));
  EXPECT_EQ(entries(lock_dir()),
            (std::vector<std::string>{"demo-a.lock", "demo-b.lock", "vsp0-a.lock", "vsp0-b.lock"}));
  // Once the first lets go, the name is free for the second.
  ASSERT_TRUE(first.remove_pair(demo->id).ok());
  auto taken_over = create(second, "demo");
  ASSERT_TRUE(taken_over.ok()) << taken_over.error().text();
  expect_carries(*taken_over);
  first.close_all_pairs();
  second.close_all_pairs();
  EXPECT_TRUE(entries(home.link_dir()).empty());
  EXPECT_TRUE(entries(lock_dir()).empty());
}

// What a process that ended without closing its pairs (killed, crashed) left:
// links to terminals that may belong to anyone by now, and unheld lock files.
TEST_F(SharedLinkFolderTest, StaleLinksOfAProcessThatIsGoneAreReplaced) {
  fs::create_directories(home.link_dir());
  fs::create_directories(lock_dir());
  fs::create_symlink("/dev/pts/4095", home.link_dir() / "vsp0-a");
  fs::create_symlink("/dev/null", home.link_dir() / "vsp0-b");
  std::ofstream(lock_dir() / "vsp0-a.lock") << "999999999\n";
  auto pair = create(first);
  ASSERT_TRUE(pair.ok()) << pair.error().text();
  EXPECT_EQ(pair->id, "pty-vsp0");
  EXPECT_TRUE(fs::read_symlink(pair->port_a).string().starts_with("/dev/pts/"));
  EXPECT_TRUE(fs::read_symlink(pair->port_b).string().starts_with("/dev/pts/"));
  expect_carries(*pair);
}

TEST_F(SharedLinkFolderTest, ALinkThatNoLongerLeadsToThePairIsLeftAlone) {
  for (bool by_removal : {true, false}) {
    auto pair = create(first, "demo");
    ASSERT_TRUE(pair.ok()) << pair.error().text();
    // Replaced behind the pair's back, by hand or by a program that knows nothing of the locks.
    fs::remove(pair->port_a);
    fs::create_symlink("/dev/null", pair->port_a);
    if (by_removal)
      ASSERT_TRUE(first.remove_pair(pair->id).ok());
    else
      first.close_all_pairs();
    EXPECT_EQ(entries(home.link_dir()), std::vector<std::string>{"demo-a"}) << by_removal;
    EXPECT_TRUE(entries(lock_dir()).empty()) << by_removal;
    EXPECT_EQ(fs::read_symlink(pair->port_a), "/dev/null") << by_removal;
  }
}

// The lock folder is the user's alone, yet a lock file is opened only if it
// is what the program would have made: a hard link planted there must not
// have a file elsewhere truncated and a process id written into it.
TEST_F(SharedLinkFolderTest, ALockFileThatIsNotOursIsRefusedUntouched) {
  fs::path precious = home.path() / "precious.txt";
  struct Case {
    std::string what;
    std::string side;
    std::function<void(const fs::path& lock)> plant;
    std::string reason;
  };
  std::vector<Case> cases = {
      {"a hard link", "b", [&](const fs::path& lock) { fs::create_hard_link(precious, lock); },
       "it has 2 hard links: another name leads to the same file"},
      {"a symbolic link", "a", [&](const fs::path& lock) { fs::create_symlink(precious, lock); },
       "it is a symbolic link"},
      {"a named pipe", "b", [](const fs::path& lock) { ::mkfifo(lock.c_str(), 0600); },
       "it is a named pipe, not a regular file"},
  };
  if (::geteuid() == 0)
    cases.push_back({"another user's", "a",
                     [](const fs::path& lock) {
                       std::ofstream(lock) << "4242\n";
                       ASSERT_EQ(::chown(lock.c_str(), 4242, 4242), 0);
                     },
                     "it belongs to another user (uid 4242)"});
  fs::create_directories(lock_dir());
  ::chmod(lock_dir().c_str(), 0700);
  for (const auto& c : cases) {
    std::ofstream(precious) << "the user's own words\n";
    fs::path lock = lock_dir() / ("demo-" + c.side + ".lock");
    c.plant(lock);
    auto refused = create(first, "demo");
    std::string words;
    std::getline(std::ifstream(precious), words);
    EXPECT_EQ(words, "the user's own words") << c.what;
    ASSERT_FALSE(refused.ok()) << c.what;
    EXPECT_EQ(refused.error().text(), "IO 错误: lock file " + lock.string() + " refused: " + c.reason) << c.what;
    EXPECT_EQ(entries(lock_dir()), std::vector<std::string>{lock.filename()}) << c.what;  // the other side's undone
    EXPECT_TRUE(entries(home.link_dir()).empty()) << c.what;
    fs::remove(lock);
  }
  auto pair = create(first, "demo");
  ASSERT_TRUE(pair.ok()) << pair.error().text();
  expect_carries(*pair);
}

// Tests run as root, who may write anywhere: the folder is made by another
// user in a child process, as a user whose home cannot be written is.
TEST(LinkFolderFailure, AFolderThatCannotBeMadeIsNamed) {
  TempHome home;
  ::chmod(home.path().c_str(), 0755);
  struct Case {
    std::string what;
    fs::path home;
    fs::path read_only;
  };
  const std::vector<Case> cases = {
      {"the home", home.path() / "unwritable", home.path() / "unwritable"},
      {"the folder above the links", home.path() / "inner", home.path() / "inner" / ".movri"},
  };
  for (const auto& c : cases) {
    fs::create_directories(c.read_only);
    ::chmod(c.read_only.c_str(), 0555);
    ::setenv("HOME", c.home.c_str(), 1);
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(report[0]);
      if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
        ::_exit(2);
      auto made = create_link_folder(link_folder());
      std::string text = made.ok() ? "made" : made.error().text();
      ssize_t written = ::write(report[1], text.data(), text.size());
      ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 3);
    }
    ::close(report[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(status, 0) << c.what;
    EXPECT_EQ(text, "IO 错误: link folder " + (c.home / ".movri" / "vsp").string() +
                        " cannot be made: Permission denied (os error 13)")
        << c.what;
  }
}

}  // namespace
}  // namespace movri
