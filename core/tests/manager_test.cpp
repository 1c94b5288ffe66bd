// The pair manager with real pseudo-terminals and links in a private HOME.

#include "core/manager.h"
#include "core/pty/open_files_error.h"
#include "core/tests/pty_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>

namespace movri {
namespace {

using namespace movri::testing;
namespace fs = std::filesystem;

// The home is declared before the manager and so destroyed after it: pairs still open at the end
// of a test are closed while their link folder exists. Each test gets a new manager, which is why
// automatic names start at vsp0 every time.
struct ManagerTest : ::testing::Test {
  TempHome home;
  PairManager manager;

  // Leaves both ports absent; without a name the manager picks one.
  Result<PairRecord, VspError> create(std::optional<std::string> name = {}) {
    return manager.create_pair({ProviderKind::pty, std::move(name), {}, {}});
  }

  std::vector<std::string> ids() {
    std::vector<std::string> ids;
    for (const auto& record : manager.list_pairs()) ids.push_back(record.id);
    // Sorted so that the comparisons do not depend on the order in which the manager lists its
    // pairs.
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  std::vector<std::string> links() {
    std::vector<std::string> names;
    // The folder appears with the first pair, and iterating over a missing one would throw.
    if (!fs::exists(home.link_dir())) return names;
    for (const auto& entry : fs::directory_iterator(home.link_dir())) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(ManagerTest, FirstPairMakesTheFolderAndLinksToTwoDevices) {
  EXPECT_TRUE(manager.list_pairs().empty());
  auto pair = create();
  ASSERT_TRUE(pair.ok()) << pair.error().text();
  EXPECT_EQ(pair->id, "pty-vsp0");
  EXPECT_EQ(pair->port_a, (home.link_dir() / "vsp0-a").string());
  EXPECT_EQ(pair->port_b, (home.link_dir() / "vsp0-b").string());
  EXPECT_TRUE(pair->active);
  EXPECT_EQ(pair->bytes_a_to_b + pair->bytes_b_to_a, 0u);
  EXPECT_FALSE(pair->note.has_value());
  // Reads the target stored in the link, which names the device behind it.
  fs::path device_a = fs::read_symlink(pair->port_a);
  fs::path device_b = fs::read_symlink(pair->port_b);
  EXPECT_TRUE(device_a.string().starts_with("/dev/pts/")) << device_a;
  EXPECT_NE(device_a, device_b);
}

TEST_F(ManagerTest, StatusListsPtyThenRemoteThenDevice) {
  auto status = manager.status();
  ASSERT_EQ(status.size(), 3u);
  EXPECT_EQ(status[0].kind, ProviderKind::pty);
  EXPECT_TRUE(status[0].available);
  EXPECT_EQ(status[0].detail, "openpty 伪终端(进程内转发,随进程退出消失)");
  EXPECT_EQ(status[1].kind, ProviderKind::rfc2217);
  EXPECT_TRUE(status[1].available);
  EXPECT_EQ(status[1].detail, "远程串口: 本地链接经 RFC 2217 或 TCP 连到网络上的串口服务器(断线自动重连,随进程退出消失)");
  EXPECT_EQ(status[2].kind, ProviderKind::device);
  EXPECT_TRUE(status[2].available);
  EXPECT_EQ(status[2].detail, "本地串口设备: 程序打开本地链接,字节经桥接到设备(拔出后保留链接,插回自动重开,随进程退出消失)");
}

// The list keeps one order from one listing to the next: the PTY pairs, then
// the remote ones, each kind by name, whatever order they were made in.
TEST_F(ManagerTest, ListsEachKindByNameInTheKindsOrder) {
  const std::vector<std::string> names = {"mango", "cedar", "xenon", "alder", "quartz", "fig", "birch", "lime"};
  for (const auto& name : names) ASSERT_TRUE(create(name).ok()) << name;
  // No server listens there: the pairs are made at once and keep trying.
  for (std::string name : {"zeta", "beta"}) {
    auto made = manager.create_pair({ProviderKind::rfc2217, name, std::nullopt, "tcp://127.0.0.1:9", false});
    ASSERT_TRUE(made.ok()) << made.error().text();
  }
  std::vector<std::string> expected;
  for (std::string name : {"alder", "birch", "cedar", "fig", "lime", "mango", "quartz", "xenon"})
    expected.push_back("pty-" + name);
  expected.push_back("rfc2217-beta");
  expected.push_back("rfc2217-zeta");

  std::vector<std::string> listed;
  for (const auto& record : manager.list_pairs()) listed.push_back(record.id);
  EXPECT_EQ(listed, expected);
  std::vector<std::string> settings;
  for (const auto& state : manager.serial_states()) settings.push_back(state.id);
  EXPECT_EQ(settings, expected);
}

// Each entry of the snapshot is one pair read whole: its record, its line
// settings, its connection and what makes it again belong to the same pair.
TEST_F(ManagerTest, SnapshotEntriesHoldOnePairsRecordSettingsAndDefinition) {
  ASSERT_TRUE(create("plain").ok());
  ASSERT_TRUE(create("paced").ok());
  ASSERT_TRUE(manager.set_pacing("pty-paced", true).ok());
  ASSERT_TRUE(manager.monitor_start("pty-plain", 4096).ok());
  auto remote = manager.create_pair({ProviderKind::rfc2217, "far", std::nullopt, "tcp://127.0.0.1:9", false});
  ASSERT_TRUE(remote.ok()) << remote.error().text();

  auto pairs = manager.snapshot();
  ASSERT_EQ(pairs.size(), 3u);
  for (const auto& pair : pairs) {
    EXPECT_EQ(pair.serial.id, pair.record.id);
    EXPECT_EQ(pair.remote.has_value(), pair.record.provider == ProviderKind::rfc2217) << pair.record.id;
    if (pair.remote) EXPECT_EQ(pair.remote->id, pair.record.id);
    EXPECT_EQ(pair.definition.provider, pair.record.provider);
  }
  EXPECT_EQ(pairs[0].record.id, "pty-paced");
  EXPECT_TRUE(pairs[0].serial.pacing);
  EXPECT_TRUE(pairs[0].definition.pacing);
  EXPECT_EQ(pairs[0].definition.monitor_capacity, std::nullopt);
  EXPECT_EQ(pairs[1].record.id, "pty-plain");
  EXPECT_FALSE(pairs[1].definition.pacing);
  EXPECT_EQ(pairs[1].definition.monitor_capacity, std::optional<std::size_t>(4096));
  EXPECT_EQ(pairs[2].record.id, "rfc2217-far");
  EXPECT_EQ(pairs[2].definition.name, std::optional<std::string>("far"));
  EXPECT_EQ(pairs[2].definition.address, std::optional<std::string>("tcp://127.0.0.1:9"));
}

// What a running pair answers as its definition makes it again as it was: the same
// id and links, paced and monitored alike; a definition that cannot be met says why.
TEST_F(ManagerTest, ARunningPairsDefinitionMakesItAgainAsItWas) {
  struct Case {
    std::string name;
    bool pacing;
    std::optional<std::size_t> monitor_capacity;
  };
  const std::vector<Case> cases = {{"bare", false, std::nullopt}, {"paced", true, std::nullopt},
                                   {"watched", false, 8192}, {"both", true, 4096}};
  for (const auto& wanted : cases) {
    PairDefinition definition{ProviderKind::pty, wanted.name, std::nullopt, wanted.pacing, wanted.monitor_capacity};
    auto made = manager.make_pair(definition);
    ASSERT_TRUE(made.ok()) << made.error();
    auto running = manager.snapshot();
    ASSERT_EQ(running.size(), 1u);
    PairDefinition again = running[0].definition;
    EXPECT_EQ(again.name, wanted.name);
    EXPECT_EQ(again.pacing, wanted.pacing) << wanted.name;
    EXPECT_EQ(again.monitor_capacity, wanted.monitor_capacity) << wanted.name;
    ASSERT_TRUE(manager.remove_pair(made->id).ok());

    auto remade = manager.make_pair(again);
    ASSERT_TRUE(remade.ok()) << remade.error();
    EXPECT_EQ(remade->id, made->id);
    EXPECT_EQ(remade->port_a, made->port_a);
    auto now = manager.snapshot();
    ASSERT_EQ(now.size(), 1u);
    EXPECT_EQ(now[0].serial.pacing, wanted.pacing) << wanted.name;
    EXPECT_EQ(now[0].definition.monitor_capacity, wanted.monitor_capacity) << wanted.name;
    ASSERT_TRUE(manager.remove_pair(made->id).ok());
  }
  // A monitor the pair cannot have: the pair is made, and the text says what was refused.
  auto refused = manager.make_pair(PairDefinition{ProviderKind::pty, "small", std::nullopt, false, 16});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "monitor capacity must be between 4096 and 16777216 bytes");
  EXPECT_EQ(ids(), std::vector<std::string>{"pty-small"});
}

// A running pair's definition carries its taps: made again, the pair has
// them under the same names (a gap in the numbers kept), on the same sides,
// read-only where they were; a tap the pair cannot have leaves the pair and
// its other taps made, and the text says which.
TEST_F(ManagerTest, ARunningPairsDefinitionMakesItAgainWithItsTaps) {
  struct Tap {
    std::optional<LineSide> side;
    bool read_only;
  };
  struct Case {
    std::string name;
    std::vector<Tap> shared;
    std::vector<std::string> removed;  // taps removed before the definition is read
    std::vector<std::string> wanted;   // "id side read-only" of each tap made again
  };
  const std::vector<Case> cases = {
      {"none", {}, {}, {}},
      {"one", {{LineSide::a, false}}, {}, {"one-a-tap1 a rw"}},
      {"sides", {{LineSide::a, false}, {LineSide::b, true}, {LineSide::b, false}}, {},
       {"sides-a-tap1 a rw", "sides-b-tap1 b ro", "sides-b-tap2 b rw"}},
      {"gap", {{LineSide::a, true}, {LineSide::a, false}}, {"gap-a-tap1"}, {"gap-a-tap2 a rw"}},
  };
  auto taps_now = [&] {
    std::vector<std::string> taps;
    for (const TapRecord& tap : manager.taps()) taps.push_back(tap.id + " " + tap.side + (tap.read_only ? " ro" : " rw"));
    std::sort(taps.begin(), taps.end());
    return taps;
  };
  for (const auto& wanted : cases) {
    auto made = manager.make_pair(PairDefinition{ProviderKind::pty, wanted.name});
    ASSERT_TRUE(made.ok()) << made.error();
    for (const Tap& tap : wanted.shared) ASSERT_TRUE(manager.share(made->id, tap.side, tap.read_only).ok());
    for (const std::string& tap : wanted.removed) ASSERT_TRUE(manager.unshare(made->id, tap).ok());
    auto running = manager.snapshot();
    ASSERT_EQ(running.size(), 1u);
    PairDefinition again = running[0].definition;
    ASSERT_TRUE(manager.remove_pair(made->id).ok());
    ASSERT_TRUE(manager.taps().empty());

    auto remade = manager.make_pair(again);
    ASSERT_TRUE(remade.ok()) << remade.error();
    EXPECT_EQ(taps_now(), wanted.wanted) << wanted.name;
    for (const TapRecord& tap : manager.taps()) EXPECT_TRUE(fs::is_symlink(tap.link)) << tap.link;
    ASSERT_TRUE(manager.remove_pair(made->id).ok());
  }
  PairDefinition odd{ProviderKind::pty, "odd"};
  odd.taps = {{"other-a-tap1", LineSide::a, false}, {"odd-b-tap3", LineSide::b, true}};
  auto refused = manager.make_pair(odd);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("its tap other-a-tap1 was not made again: ")) << refused.error();
  EXPECT_EQ(ids(), std::vector<std::string>{"pty-odd"});
  EXPECT_EQ(taps_now(), std::vector<std::string>{"odd-b-tap3 b ro"});
}

TEST_F(ManagerTest, AutomaticNamesFillGapsAndGivenNamesAreChecked) {
  EXPECT_EQ(create()->id, "pty-vsp0");
  EXPECT_EQ(create()->id, "pty-vsp1");
  // vsp1 is still in use, so the next automatic name is the lowest free number, 0, and not 2.
  ASSERT_TRUE(manager.remove_pair("pty-vsp0").ok());
  EXPECT_EQ(create()->id, "pty-vsp0");

  EXPECT_EQ(create("vsp1").error().text(), "解析失败: 端口对名称已存在: vsp1");
  // Names are compared with their case, so VSP1 does not clash with vsp1.
  EXPECT_EQ(create("VSP1")->id, "pty-VSP1");
  // Spaces alone make a valid name and are kept; just the empty name is refused.
  EXPECT_EQ(create("  ")->id, "pty-  ");
  // The name becomes part of a file name in the link folder, where a separator would lead to
  // another folder.
  for (std::string bad : {"", "a/b", "a\\b"})
    EXPECT_EQ(create(bad).error().text(), "解析失败: 非法端口对名称: " + bad);
  // Sorted by byte value: the space comes before capitals, and capitals before small letters.
  EXPECT_EQ(ids(), (std::vector<std::string>{"pty-  ", "pty-VSP1", "pty-vsp0", "pty-vsp1"}));
}

TEST_F(ManagerTest, FailedCreationsLeaveNothingBehind) {
  auto baseline = open_fds();

  using namespace std::string_literals;
  std::string too_long(300, 'x');
  auto failed = create(too_long);
  ASSERT_FALSE(failed.ok());
  // The system's words come with the file they concern.
  const fs::path locks = fs::path(home.link_dir().string() + ".locks");
  EXPECT_EQ(failed.error().text(),
            "IO 错误: lock file " + (locks / (too_long + "-a.lock")).string() + ": File name too long (os error 36)");
  fs::create_directories(locks / "dir-a.lock");
  EXPECT_EQ(create("dir").error().text(),
            "IO 错误: lock file " + (locks / "dir-a.lock").string() + ": Is a directory (os error 21)");
  fs::remove(locks / "dir-a.lock");

  std::string with_nul = "a\0b"s;
  EXPECT_EQ(create(with_nul).error().text(), "解析失败: 非法端口对名称: "s + with_nul);

  EXPECT_EQ(fds_opened_since(baseline), std::set<int>{});
  EXPECT_TRUE(manager.list_pairs().empty());
  EXPECT_TRUE(links().empty());
  EXPECT_EQ(create()->id, "pty-vsp0");  // and the manager carries on
}

// A pair keeps six descriptors for its life. When the process may open no
// more, the error says which limit was met and what to do, in the user's terms.
TEST_F(ManagerTest, RunningOutOfOpenFilesNamesTheLimitAndTheRemedy) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks open descriptors (a pipe to probe memory), and
  // this test leaves none: they would report faults that are not there.
  GTEST_SKIP() << "the sanitizers need descriptors this test leaves none of";
#endif
  ASSERT_TRUE(create().ok());  // the folders and the bridge threads in place
  auto baseline = open_fds();
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const rlim_t limit = static_cast<rlim_t>(*baseline.rbegin()) + 8;
  for (int free : {1, 3}) {  // out of descriptors at the second lock file, at the second terminal
    rlimit low{limit, saved.rlim_max};
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<UniqueFd> filling;
    for (UniqueFd fd; (fd = UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)));) filling.push_back(std::move(fd));
    filling.resize(filling.size() - static_cast<std::size_t>(free));
    auto refused = create("many");
    filling.clear();
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_FALSE(refused.ok()) << free;
    EXPECT_EQ(refused.error().text(),
              "IO 错误: Too many open files (os error 24): this program may have at most " + std::to_string(limit) +
                  " files open (its soft limit; the hard limit is " + std::to_string(saved.rlim_max) +
                  ") and each PTY pair keeps 6 open (a remote pair 4). Remove pairs, or raise the limit: ulimit -n "
                  "in the shell that starts the program (up to the hard limit, which limits.conf sets), "
                  "LimitNOFILE= in the service's unit")
        << free;
    EXPECT_EQ(links(), (std::vector<std::string>{"vsp0-a", "vsp0-b"})) << free;
    EXPECT_TRUE(fds_opened_since(baseline).empty()) << free;
  }
  EXPECT_TRUE(create("many").ok());
}

TEST(OpenFilesError, TheSystemsLimitIsNamedAndOtherErrorsStayAsTheyAre) {
  EXPECT_EQ(descriptor_error(ENFILE).text(),
            "IO 错误: Too many open files in system (os error 23): the system's limit on open files for all programs "
            "together (fs.file-max) is reached. Close programs or pairs, or raise fs.file-max");
  EXPECT_EQ(descriptor_error(ENAMETOOLONG).text(), "IO 错误: File name too long (os error 36)");
}

TEST_F(ManagerTest, RemovalClosesEverything) {
  auto baseline = open_fds();

  auto kept = create();
  auto removed = create();
  {
    // The block closes the test's own descriptors before the pair is removed, so the count at the
    // end concerns the manager's alone.
    UniqueFd a = open_port(removed->port_a);
    UniqueFd b = open_port(removed->port_b);
    write_all(a.get(), "x");
    EXPECT_EQ(read_for(b.get(), 1), "x");
  }
  // Removal must still succeed with this link already gone, and must delete the other one.
  fs::remove(removed->port_b);  // one link deleted by hand
  ASSERT_TRUE(manager.remove_pair(removed->id).ok());

  EXPECT_EQ(ids(), std::vector<std::string>{kept->id});
  EXPECT_EQ(links(), (std::vector<std::string>{"vsp0-a", "vsp0-b"}));
  // A second removal of the same id is an error, not a silent success.
  EXPECT_EQ(manager.remove_pair(removed->id).error().text(), "端口对不存在: " + removed->id);

  // Both masters close once the cancelled tasks let go of them.
  ASSERT_TRUE(manager.remove_pair(kept->id).ok());
  EXPECT_TRUE(eventually([&] { return fds_opened_since(baseline).empty(); }));
  EXPECT_TRUE(links().empty());
}

TEST_F(ManagerTest, RemovalIdsDecideTheProvider) {
  ASSERT_TRUE(create().ok());
  const std::string windows_only = "provider 不可用: com0com 仅支持 Windows 平台";
  struct Case {
    std::string id;
    std::string error;
  };
  // An id reaches com0com only if its number parses, and then fails for want of the platform. A
  // malformed number is reported as a pair that does not exist, like an unknown name. The bare
  // name "vsp0" is not enough either, although pty-vsp0 exists.
  for (const auto& [id, error] : std::vector<Case>{{"com0com-7", windows_only},
                                                   {"com0com-+7", windows_only},
                                                   {"com0com-", "端口对不存在: com0com-"},
                                                   {"com0com-x7", "端口对不存在: com0com-x7"},
                                                   {"com0com-4294967296", "端口对不存在: com0com-4294967296"},
                                                   {"com0com-99999999999", "端口对不存在: com0com-99999999999"},
                                                   {"pty-vsp9", "端口对不存在: pty-vsp9"},
                                                   {"vsp0", "端口对不存在: vsp0"},
                                                   {"pty-", "端口对不存在: pty-"},
                                                   {"PTY-vsp0", "端口对不存在: PTY-vsp0"},
                                                   {"", "端口对不存在: "}}) {
    auto removed = manager.remove_pair(id);
    ASSERT_FALSE(removed.ok()) << id;
    EXPECT_EQ(removed.error().text(), error);
  }
  // None of the refused removals touched the existing pair.
  EXPECT_EQ(ids(), std::vector<std::string>{"pty-vsp0"});
}

TEST_F(ManagerTest, Com0comCreationIsRefusedBeforeNamesAreLookedAt) {
  ASSERT_TRUE(create("line").ok());
  // The name "line" is already taken, so a check of names first would have answered with the
  // duplicate error.
  auto created = manager.create_pair({ProviderKind::com0com, "line", "COM1", "COM2"});
  EXPECT_EQ(created.error().text(), "provider 不可用: com0com 仅支持 Windows 平台");
}

TEST_F(ManagerTest, ConcurrentCreationsGetDistinctNames) {
  std::vector<std::future<Result<PairRecord, VspError>>> creations;
  // The async policy gives each call a thread of its own; the default policy could put the calls
  // off until get and run them one after another.
  for (int i = 0; i < 6; ++i) creations.push_back(std::async(std::launch::async, [&] { return create(); }));
  std::vector<std::string> names;
  for (auto& creation : creations) {
    auto record = creation.get();
    ASSERT_TRUE(record.ok()) << record.error().text();
    names.push_back(record->id);
  }
  // Which thread gets which number is open, but together they must fill 0 to 5 without a gap.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"pty-vsp0", "pty-vsp1", "pty-vsp2", "pty-vsp3", "pty-vsp4",
                                             "pty-vsp5"}));
  // Six pairs with two links each.
  EXPECT_EQ(links().size(), 12u);
}

// A removal and a creation of one name, sent together: the removed pair must
// never take the new pair's links with it.
TEST_F(ManagerTest, RemovalAndCreationOfOneNameRace) {
  ASSERT_TRUE(create("race").ok());
  // A thousand rounds, or as many as fit in 3 s on a slow or busy machine.
  auto ends = std::chrono::steady_clock::now() + 3s;
  for (int round = 0; round < 1000 && std::chrono::steady_clock::now() < ends; ++round) {
    std::thread remover([&] {
      // Lowest priority: when it lets go of the table, the creation waiting
      // for it may take its processor at once, as on a busy machine.
      sched_param lowest{};
      ::pthread_setschedparam(::pthread_self(), SCHED_IDLE, &lowest);
      (void)manager.remove_pair("pty-race");
    });
    // Refused while the old pair is still there: asked again until the name is free.
    while (!create("race").ok()) std::this_thread::yield();
    remover.join();
    for (const auto& pair : manager.list_pairs()) {
      ASSERT_TRUE(fs::is_symlink(fs::symlink_status(pair.port_a))) << "round " << round;
      ASSERT_TRUE(fs::is_symlink(fs::symlink_status(pair.port_b))) << "round " << round;
    }
  }
  // The links that are left lead to the pair's own two devices: bytes cross it both ways.
  auto pairs = manager.list_pairs();
  ASSERT_EQ(pairs.size(), 1u);
  UniqueFd a = open_port(pairs[0].port_a);
  UniqueFd b = open_port(pairs[0].port_b);
  write_all(a.get(), "ping");
  EXPECT_EQ(read_for(b.get(), 4), "ping");
  write_all(b.get(), "pong");
  EXPECT_EQ(read_for(a.get(), 4), "pong");
}

// Only a symbolic link at a link's name is a stale link of ours to replace:
// whatever else is there was put by someone, and stays as it was.
TEST_F(ManagerTest, WhatIsNotALinkAtALinksNameIsRefusedAndKept) {
  struct Case {
    std::string what;
    std::string side;
    std::function<void(const fs::path&)> put;
    std::function<bool(const fs::path&)> still_there;
  };
  const std::vector<Case> cases = {
      {"a regular file", "a", [](const fs::path& at) { std::ofstream(at) << "notes"; },
       [](const fs::path& at) {
         std::string text;
         std::getline(std::ifstream(at), text);
         return fs::is_regular_file(fs::symlink_status(at)) && text == "notes";
       }},
      {"a folder", "b", [](const fs::path& at) { fs::create_directory(at); },
       [](const fs::path& at) { return fs::is_directory(fs::symlink_status(at)); }},
      {"a named pipe", "a", [](const fs::path& at) { ::mkfifo(at.c_str(), 0600); },
       [](const fs::path& at) { return fs::is_fifo(fs::symlink_status(at)); }},
  };
  fs::create_directories(home.link_dir());
  auto baseline = open_fds();
  for (const auto& c : cases) {
    fs::path in_the_way = home.link_dir() / ("dev-" + c.side);
    c.put(in_the_way);
    auto pair = create("dev");
    ASSERT_FALSE(pair.ok()) << c.what;
    EXPECT_EQ(pair.error().text(), "IO 错误: link " + in_the_way.string() + " cannot be made: " + c.what +
                                       " is in its place (only a link is replaced); move it away or choose another name");
    EXPECT_TRUE(c.still_there(in_the_way)) << c.what;
    EXPECT_EQ(links(), std::vector<std::string>{in_the_way.filename()}) << c.what;  // the other side's link undone
    EXPECT_TRUE(fs::is_empty(home.path() / ".movri" / "vsp.locks")) << c.what;
    EXPECT_TRUE(manager.list_pairs().empty()) << c.what;
    EXPECT_TRUE(eventually([&] { return fds_opened_since(baseline).empty(); })) << c.what;
    fs::remove(in_the_way);
  }
  auto pair = create("dev");  // once the way is clear
  ASSERT_TRUE(pair.ok()) << pair.error().text();
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(pair->port_a)));
}

TEST_F(ManagerTest, WithoutHomeTheLinksGoToTheTemporaryFolder) {
  fs::path tmp = home.path() / "tmp";
  fs::create_directories(tmp);
  ::setenv("TMPDIR", tmp.c_str(), 1);
  for (bool unset : {true, false}) {
    if (unset)
      ::unsetenv("HOME");
    else
      ::setenv("HOME", "", 1);
    auto pair = create();
    ASSERT_TRUE(pair.ok()) << pair.error().text();
    EXPECT_EQ(pair->port_a, (tmp / "movri-vsp-links" / "vsp0-a").string());
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(pair->port_b)));
    ASSERT_TRUE(manager.remove_pair(pair->id).ok());
  }
  ::unsetenv("TMPDIR");
}

// Without HOME the temporary folder may be the runtime folder, where the
// service keeps its socket folder "movri-vsp": a remote pair's link is named
// as the pair is, and must never take the place of the service's socket or lock.
TEST_F(ManagerTest, WithoutHomeTheLinksStayOutOfTheServicesSocketFolder) {
  fs::path runtime = home.path() / "runtime";
  fs::path socket_folder = runtime / "movri-vsp";
  fs::create_directories(socket_folder);
  ::chmod(socket_folder.c_str(), 0700);
  UniqueFd listening(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::string socket_path = (socket_folder / "control.sock").string();
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(listening.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  std::ofstream(socket_folder / "control.lock") << "4242";
  ::setenv("TMPDIR", runtime.c_str(), 1);
  ::unsetenv("HOME");
  for (std::string name : {"control.sock", "control.lock"}) {
    auto pair = manager.create_pair({ProviderKind::rfc2217, name, {}, std::string("tcp://127.0.0.1:1"), false});
    ASSERT_TRUE(pair.ok()) << name << ": " << pair.error().text();
    EXPECT_EQ(fs::path(pair->port_a).parent_path(), runtime / "movri-vsp-links") << name;
  }
  auto pty = create("control");
  ASSERT_TRUE(pty.ok()) << pty.error().text();
  ::unsetenv("TMPDIR");
  EXPECT_TRUE(fs::is_socket(fs::symlink_status(socket_folder / "control.sock")));
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(socket_folder / "control.lock")));
  std::string pid;
  std::getline(std::ifstream(socket_folder / "control.lock"), pid);
  EXPECT_EQ(pid, "4242");
  manager.close_all_pairs();
}

TEST_F(ManagerTest, AFolderThatCannotBeMadeIsAnIoError) {
  // With a plain file in this place, no folder can be made beneath it.
  std::ofstream(home.path() / ".movri") << "a file where the folder should be";
  auto pair = create();
  ASSERT_FALSE(pair.ok());
  EXPECT_TRUE(pair.error().text().starts_with("IO 错误: ")) << pair.error().text();
  EXPECT_TRUE(manager.list_pairs().empty());
}

// Uses no fixture, because the manager has to be destroyed inside the test for the effect to be
// seen.
TEST(PairManagerRelease, ClosesEveryPair) {
  TempHome home;
  fs::path link;
  {
    PairManager manager;
    link = manager.create_pair({ProviderKind::pty, {}, {}, {}})->port_a;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  }
  // Looks at the link itself. Following it would prove little: a link left behind would also seem
  // absent once its device is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
}

}  // namespace
}  // namespace movri
