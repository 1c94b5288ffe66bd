// Links left behind by a program that was killed, swept by the next program
// of the user that starts. The programs holding links here are real
// processes: this test binary run again as a holder of pairs.

#include "core/manager.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace movri {
namespace {

using namespace movri::testing;
namespace fs = std::filesystem;

constexpr const char* holder_variable = "MOVRI_TEST_LINK_HOLDER";

// Another program of the user: it makes the PTY pair NAME and the remote
// pair NAME-r, says "ready" on descriptor 3 and keeps them until its input
// ends (its pairs then closed as every host closes them) or it is killed.
class Holder {
 public:
  Holder(const std::string& name, const std::string& test) {
    int input[2], ready[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, ready[1], 3);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);  // its own test report
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + test;
    std::vector<char*> argv{self.data(), filter.data(), nullptr};
    std::string variable = std::string(holder_variable) + "=" + name;
    std::vector<char*> env{variable.data()};
    for (char** entry = environ; *entry != nullptr; ++entry) env.push_back(*entry);
    env.push_back(nullptr);
    int spawned = ::posix_spawn(&pid_, self.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(ready[1]);
    input_.reset(input[1]);
    UniqueFd from_child(ready[0]);
    if (spawned != 0) throw std::runtime_error("posix_spawn");
    if (read_for(from_child.get(), 6, 10s) != "ready\n") throw std::runtime_error("the holder did not start");
  }
  ~Holder() {
    input_.reset();
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // What the child does, in the child.
  static void hold(const std::string& name) {
    PairManager manager;
    auto pty = manager.create_pair({ProviderKind::pty, name, {}, {}});
    auto remote = manager.create_pair({ProviderKind::rfc2217, name + "-r", {}, std::string("tcp://127.0.0.1:1"), false});
    if (!pty.ok() || !remote.ok()) ::_exit(2);
    if (::write(3, "ready\n", 6) != 6) ::_exit(3);
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
  }

 private:
  pid_t pid_ = -1;
  UniqueFd input_;
};

std::vector<std::string> entries(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

fs::path lock_dir(const TempHome& home) { return home.path() / ".movri" / "vsp.locks"; }

std::string this_test() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

TEST(StaleLinks, AStartingHostRemovesOnlyTheLinksNoLiveProgramHolds) {
  if (const char* name = std::getenv(holder_variable)) return Holder::hold(name);
  TempHome home;
  Holder gone("gone", this_test());
  Holder alive("alive", this_test());
  gone.kill();
  std::ofstream(home.link_dir() / "notes") << "a file of the user's";
  fs::create_directory(home.link_dir() / "kept");
  ASSERT_EQ(entries(home.link_dir()), (std::vector<std::string>{"alive-a", "alive-b", "alive-r", "gone-a", "gone-b",
                                                                "gone-r", "kept", "notes"}));

  PairManager starting;
  EXPECT_EQ(entries(home.link_dir()),
            (std::vector<std::string>{"alive-a", "alive-b", "alive-r", "kept", "notes"}));
  EXPECT_EQ(entries(lock_dir(home)), (std::vector<std::string>{"alive-a.lock", "alive-b.lock", "alive-r.lock"}));
  // The living program's pair still joins its own two terminals.
  UniqueFd a = open_port(home.link_dir() / "alive-a");
  UniqueFd b = open_port(home.link_dir() / "alive-b");
  write_all(a.get(), "ping");
  EXPECT_EQ(read_for(b.get(), 4), "ping");
  // And its name stays its own.
  EXPECT_EQ(starting.create_pair({ProviderKind::pty, std::string("alive"), {}, {}}).error().text().rfind(
                "解析失败: 端口对名称已被另一个进程使用: alive (pid ", 0),
            0u);
}

// A host whose link folder did not exist when it started (or that now uses
// another one) sweeps it before its first pair there.
TEST(StaleLinks, TheFirstPairInAFolderSweepsIt) {
  if (const char* name = std::getenv(holder_variable)) return Holder::hold(name);
  TempHome home;
  PairManager manager;
  {
    Holder gone("gone", this_test());
    gone.kill();
  }
  ASSERT_EQ(entries(home.link_dir()), (std::vector<std::string>{"gone-a", "gone-b", "gone-r"}));
  auto pair = manager.create_pair({ProviderKind::pty, std::string("new"), {}, {}});
  ASSERT_TRUE(pair.ok()) << pair.error().text();
  EXPECT_EQ(entries(home.link_dir()), (std::vector<std::string>{"new-a", "new-b"}));
  EXPECT_EQ(entries(lock_dir(home)), (std::vector<std::string>{"new-a.lock", "new-b.lock"}));
}

}  // namespace
}  // namespace movri
