// Taps on real pseudo-terminals: the test's descriptors are the programs at
// the pair's links and at the taps' links.

#include "core/devices/device_pair.h"
#include "core/pty/pty_pair.h"
#include "core/remote/remote_pair.h"
#include "core/tests/pty_test_support.h"
#include "core/tests/serial_server.h"
#include "core/taps/write_split.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace movri {
namespace {

using namespace movri::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// What reader gets of writes blocks of Tap::write_whole bytes written at
// once by two programs, 'x' at first and 'y' at second.
std::string written_at_once(int first, int second, int reader, int writes) {
  auto writer = [writes](int fd, char byte) {
    const std::string block(Tap::write_whole, byte);
    for (int i = 0; i < writes; ++i) write_all(fd, block);
  };
  std::thread first_writer(writer, first, 'x');
  std::thread second_writer(writer, second, 'y');
  std::string got = read_for(reader, 2 * static_cast<std::size_t>(writes) * Tap::write_whole, 30s);
  first_writer.join();
  second_writer.join();
  return got;
}

// Every run of one byte is a whole number of writes: no write was cut by another.
void expect_whole_writes(const std::string& got) {
  std::size_t run = 0;
  for (std::size_t i = 0; i < got.size(); ++i) {
    ++run;
    if (i + 1 == got.size() || got[i + 1] != got[i]) {
      EXPECT_EQ(run % Tap::write_whole, 0u) << "a run of " << run << " '" << got[i] << "' at " << i + 1 - run;
      run = 0;
    }
  }
}

std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
  return bytes;
}

struct TapsTest : ::testing::Test {
  TempHome home;
  BridgePool bridges{1};

  void SetUp() override {
    fs::create_directories(home.link_dir());
    fs::create_directories(lock_folder(home.link_dir()));
  }

  std::unique_ptr<PtyPair> pty_pair() {
    auto pair = create_pty_pair(bridges, "vsp0", claim_test_link("vsp0-a"), claim_test_link("vsp0-b"), nullptr);
    if (!pair) throw std::runtime_error(pair.error().text());
    return std::move(*pair);
  }

  static TapRecord share(Pair& pair, std::optional<LineSide> side, bool read_only = false) {
    auto tap = pair.share(side, read_only);
    if (!tap) throw std::runtime_error(tap.error().text());
    return *tap;
  }

  static TapRecord now(const Pair& pair, const std::string& id) {
    for (const auto& record : pair.taps())
      if (record.id == id) return record;
    throw std::runtime_error("no tap " + id);
  }
};

// The test moves the stream in steps that every reader takes before the
// next, so only the tap that never reads can fall behind; it loses what
// goes past its queue while the pair and the other taps get every byte.
TEST_F(TapsTest, ThreeTapsGetTheSameStreamWhileAFourthNeverReads) {
  auto pair = pty_pair();
  UniqueFd program_a = open_port(home.link_dir() / "vsp0-a");
  UniqueFd program_b = open_port(home.link_dir() / "vsp0-b");
  std::vector<TapRecord> taps;
  for (int i = 0; i < 4; ++i) taps.push_back(share(*pair, LineSide::a));
  EXPECT_EQ(taps[0].id, "vsp0-a-tap1");
  EXPECT_EQ(taps[3].link, (home.link_dir() / "vsp0-a-tap4").string());
  std::vector<UniqueFd> readers;
  for (int i = 0; i < 3; ++i) readers.push_back(open_port(taps[i].link));

  const std::size_t total = 4 << 20, step = 16 << 10;
  const std::string stream = pattern(total);
  std::string at_a;
  std::vector<std::string> at_taps(3);
  for (std::size_t at = 0; at < total; at += step) {
    write_all(program_b.get(), std::string_view(stream).substr(at, step));
    at_a += read_for(program_a.get(), step, 30s);
    for (int i = 0; i < 3; ++i) at_taps[i] += read_for(readers[i].get(), step, 30s);
    ASSERT_EQ(at_a.size(), at + step) << "the pair's own program was held up";
  }
  EXPECT_TRUE(at_a == stream);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(at_taps[i] == stream) << "tap " << i + 1;
    TapRecord record = now(*pair, taps[i].id);
    EXPECT_EQ(record.bytes_to_tap, total);
    EXPECT_EQ(record.lost, 0u);
  }
  TapRecord silent = now(*pair, taps[3].id);
  EXPECT_GT(silent.lost, 0u);
  // What it neither took nor lost waits in its queue, never more than the bound.
  EXPECT_LE(silent.bytes_to_tap + silent.lost, total);
  EXPECT_LE(total - silent.bytes_to_tap - silent.lost, Tap::queue_bound);
  EXPECT_EQ(pair->record().bytes_b_to_a, total);
}

// Each tap writes 4 KiB of its own byte at a time, both at once: at the far
// side every run of one byte is a whole number of writes.
TEST_F(TapsTest, TwoTapsWritingAtOnceDeliverWholeWrites) {
  auto pair = pty_pair();
  UniqueFd program_b = open_port(home.link_dir() / "vsp0-b");
  UniqueFd tap1 = open_port(share(*pair, LineSide::a).link);
  UniqueFd tap2 = open_port(share(*pair, LineSide::a).link);
  const int writes = 64;
  std::string got = written_at_once(tap1.get(), tap2.get(), program_b.get(), writes);
  ASSERT_EQ(got.size(), 2 * writes * Tap::write_whole);
  expect_whole_writes(got);
  EXPECT_EQ(std::count(got.begin(), got.end(), 'x'), writes * static_cast<long>(Tap::write_whole));
}

// A read that stopped at one of the kernel's limits may be the first part of
// a longer write; anywhere else it ended with a write.
TEST(WriteSplitTest, AReadCutAtTheKernelsLimitsMayContinue) {
  struct Case {
    std::size_t last_read;
    bool may_continue;
  };
  for (auto [last_read, may_continue] : {Case{0, false}, Case{1, false}, Case{100, false}, Case{2047, false},
                                         Case{2048, true}, Case{3000, false}, Case{4094, false}, Case{4095, true},
                                         Case{4096, true}}) {
    EXPECT_EQ(write_may_continue(last_read), may_continue) << last_read;
    EXPECT_GT(gather_wait(last_read), may_continue ? 50ms : 0ms) << last_read;
  }
}

// Side B's taps: what crosses toward B reaches them, and their writes go
// toward A; a read-only tap's write succeeds and goes nowhere, counted.
TEST_F(TapsTest, AReadOnlyTapsWriteIsThrownAwayAndCounted) {
  auto pair = pty_pair();
  UniqueFd program_a = open_port(home.link_dir() / "vsp0-a");
  TapRecord quiet = share(*pair, LineSide::b, true);
  EXPECT_TRUE(quiet.read_only);
  EXPECT_EQ(quiet.side, "b");
  UniqueFd watcher = open_port(quiet.link);
  UniqueFd talker = open_port(share(*pair, LineSide::b).link);

  write_all(watcher.get(), "ignored");
  EXPECT_TRUE(eventually([&] { return now(*pair, quiet.id).discarded == 7; }));
  write_all(talker.get(), "heard");
  EXPECT_EQ(read_for(program_a.get(), 5), "heard") << "only the writable tap's bytes reach A";
  write_all(program_a.get(), "to both");
  EXPECT_EQ(read_for(watcher.get(), 7), "to both");
  EXPECT_EQ(read_for(talker.get(), 7), "to both");
  EXPECT_EQ(read_available(program_a.get(), 20ms), "") << "nothing of the read-only tap's";
  EXPECT_EQ(now(*pair, quiet.id).bytes_from_tap, 0u);
}

// A process that stands for a supervised program: it lives until ended.
struct Holder {
  pid_t pid = ::fork();
  Holder() {
    if (pid == 0) {
      ::pause();
      ::_exit(0);
    }
  }
  void end() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~Holder() { end(); }
};

// The first link to claim a side's DTR and RTS owns them until its holder
// ends or its tap goes; the others are refused meanwhile, and each tap's
// record names the owner.
TEST_F(TapsTest, OneLinkAtATimeOwnsTheSidesDtrAndRts) {
  auto pair = pty_pair();
  for (int i = 0; i < 3; ++i) share(*pair, LineSide::a);
  share(*pair, LineSide::b);
  share(*pair, LineSide::a, true);  // vsp0-a-tap4, read-only
  Holder first, second, third;
  struct Step {
    std::string link;
    pid_t holder;
    bool granted;
    std::string owner;
  };
  auto claim = [&](const Step& step) {
    auto claimed = pair->claim_lines(LineSide::a, step.link, step.holder);
    ASSERT_TRUE(claimed) << claimed.error().text();
    EXPECT_EQ(claimed->granted, step.granted) << step.link;
    EXPECT_EQ(claimed->owner, step.owner) << step.link;
  };
  EXPECT_FALSE(now(*pair, "vsp0-a-tap1").lines_owner);
  claim({"vsp0-a-tap1", first.pid, true, "vsp0-a-tap1"});
  claim({"vsp0-a-tap1", second.pid, true, "vsp0-a-tap1"});  // the same link: still its
  claim({"vsp0-a-tap2", second.pid, false, "vsp0-a-tap1"});
  claim({"", second.pid, false, "vsp0-a-tap1"});  // the side's own program too
  auto watching = pair->claim_lines(LineSide::a, "vsp0-a-tap4", second.pid);  // read-only: claims nothing
  ASSERT_TRUE(watching);
  EXPECT_TRUE(watching->read_only);
  EXPECT_FALSE(watching->granted);
  EXPECT_EQ(now(*pair, "vsp0-a-tap3").lines_owner, std::optional<std::string>("vsp0-a-tap1"));
  EXPECT_FALSE(now(*pair, "vsp0-b-tap1").lines_owner);  // the other side's are free
  first.end();
  claim({"vsp0-a-tap2", second.pid, true, "vsp0-a-tap2"});
  claim({"", third.pid, false, "vsp0-a-tap2"});
  ASSERT_TRUE(pair->unshare("vsp0-a-tap2"));
  claim({"", third.pid, true, "vsp0-a"});
  EXPECT_EQ(now(*pair, "vsp0-a-tap1").lines_owner, std::optional<std::string>("vsp0-a"));
  third.end();
  EXPECT_FALSE(now(*pair, "vsp0-a-tap1").lines_owner);

  // A link that is no tap sharing those lines, or a holder already gone, is refused.
  EXPECT_EQ(pair->claim_lines(LineSide::a, "vsp0-b-tap1", second.pid).error().text(),
            "命令执行失败: pty-vsp0 has no tap vsp0-b-tap1 sharing the lines of side a");
  Holder ended;
  pid_t gone = ended.pid;
  ended.end();
  EXPECT_FALSE(pair->claim_lines(LineSide::a, "vsp0-a-tap1", gone));
}

TEST_F(TapsTest, TapsGoWithTheirPairAndByName) {
  auto baseline = open_fds();
  auto pair = pty_pair();
  TapRecord first = share(*pair, std::nullopt);
  TapRecord second = share(*pair, LineSide::b);
  EXPECT_EQ(first.side, "a");
  UniqueFd user = open_port(first.link);
  EXPECT_TRUE(pair->unshare("vsp0-a-tap9").error().value.find("vsp0-a-tap1, vsp0-b-tap1") != std::string::npos);
  ASSERT_TRUE(pair->unshare(second.id));
  EXPECT_FALSE(fs::exists(fs::symlink_status(second.link)));
  EXPECT_EQ(pair->taps().size(), 1u);
  pair.reset();
  user.reset();
  EXPECT_FALSE(fs::exists(fs::symlink_status(first.link)));
  EXPECT_TRUE(eventually([&] { return fds_opened_since(baseline).empty(); })) << "every terminal closed";
  for (const auto& entry : fs::directory_iterator(home.link_dir())) ADD_FAILURE() << "left behind: " << entry.path();
  for (const auto& entry : fs::directory_iterator(lock_folder(home.link_dir())))
    ADD_FAILURE() << "left behind: " << entry.path();
}

// A pseudo-terminal stands for the device; the test holds its master.
TEST_F(TapsTest, ADevicePairsTapSeesWhatTheDeviceSendsAndWritesToIt) {
  DevicePty device;
  auto made = create_device_pair(bridges, "board", claim_test_link("board"), device.path, {},
                                 DeviceTimes{.look = 5ms});
  ASSERT_TRUE(made) << made.error().text();
  auto& pair = **made;
  EXPECT_FALSE(pair.share(LineSide::a, false));
  TapRecord tap = share(pair, std::nullopt);
  EXPECT_EQ(tap.link, (home.link_dir() / "board-tap1").string());
  EXPECT_EQ(tap.side, "b");
  UniqueFd program = open_port(home.link_dir() / "board");
  UniqueFd logger = open_port(tap.link);

  write_all(device.master.get(), "$GPGGA,1");
  EXPECT_EQ(read_for(logger.get(), 8), "$GPGGA,1");
  EXPECT_EQ(read_for(program.get(), 8), "$GPGGA,1");
  write_all(logger.get(), "poll");
  EXPECT_EQ(read_for(device.master.get(), 4), "poll");
}

// The device goes and comes back (a by-id style name pointed at a second
// terminal): the tap stays, its write made while the device was away waits,
// and the device's bytes reach it again.
TEST_F(TapsTest, ADevicePairsTapOutlastsTheDevicesAbsence) {
  auto first = std::make_unique<DevicePty>();
  fs::path by_id = home.path() / "usb-Board_0001-if00";
  fs::create_symlink(first->path, by_id);
  auto made = create_device_pair(bridges, "board", claim_test_link("board"), by_id.string(), {},
                                 DeviceTimes{.look = 5ms});
  ASSERT_TRUE(made) << made.error().text();
  auto& pair = **made;
  UniqueFd program = open_port(home.link_dir() / "board");
  UniqueFd logger = open_port(share(pair, std::nullopt).link);

  first.reset();
  EXPECT_TRUE(eventually([&] { return pair.device_status()->state == DeviceState::gone; }));
  write_all(logger.get(), "while away");
  DevicePty second;
  fs::remove(by_id);
  fs::create_symlink(second.path, by_id);
  EXPECT_TRUE(eventually([&] { return pair.device_status()->state == DeviceState::reopened; }));
  EXPECT_EQ(read_for(second.master.get(), 10), "while away");
  write_all(second.master.get(), "back");
  EXPECT_EQ(read_for(logger.get(), 4), "back");
  EXPECT_EQ(read_for(program.get(), 4), "back");
}

// A remote pair's link, shared: a pseudo-terminal stands for the device
// behind a real ser2net on loopback (raw TCP), and the test holds its master.
struct RemoteTapsTest : TapsTest {
  DevicePty device;
  SerialServer server{ServerKind::ser2net_tcp, made(home.path() / "ser2net"), device.path};
  std::unique_ptr<RemotePair> pair;

  static fs::path made(const fs::path& folder) {
    fs::create_directories(folder);
    return folder;
  }
  void SetUp() override {
    TapsTest::SetUp();
    auto created = create_remote_pair(bridges, "far", claim_test_link("far"), server.address(),
                                      std::make_shared<ChangeListener>(), true,
                                      RemoteTimes{.first_backoff = 10ms, .settling = 10ms, .clock = nullptr});
    if (!created) throw std::runtime_error(created.error().text());
    pair = std::move(*created);
  }
};

// What the server sends reaches the link and every tap; a tap that never
// reads loses what goes past its bound, counted, and holds up nobody.
TEST_F(RemoteTapsTest, WhatTheServerSendsReachesEveryTap) {
  EXPECT_EQ(pair->share(LineSide::b, false).error().text(),
            "命令执行失败: side B of far is its server; a remote pair shares its link (side A)");
  std::vector<TapRecord> taps;
  for (int i = 0; i < 4; ++i) taps.push_back(share(*pair, std::nullopt));
  EXPECT_EQ(taps[0].link, (home.link_dir() / "far-tap1").string());
  EXPECT_EQ(taps[0].side, "a");
  EXPECT_EQ(taps[0].pair, "rfc2217-far");
  UniqueFd program = open_port(home.link_dir() / "far");
  std::vector<UniqueFd> readers;
  for (int i = 0; i < 3; ++i) readers.push_back(open_port(taps[i].link));

  const std::size_t total = 1 << 20, step = 16 << 10;
  const std::string stream = pattern(total);
  std::string at_link;
  std::vector<std::string> at_taps(3);
  for (std::size_t at = 0; at < total; at += step) {
    write_all(device.master.get(), std::string_view(stream).substr(at, step));
    at_link += read_for(program.get(), step, 30s);
    for (int i = 0; i < 3; ++i) at_taps[i] += read_for(readers[i].get(), step, 30s);
    ASSERT_EQ(at_link.size(), at + step) << "the link's own program was held up";
  }
  EXPECT_TRUE(at_link == stream);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(at_taps[i] == stream) << "tap " << i + 1;
    EXPECT_EQ(now(*pair, taps[i].id).bytes_to_tap, total);
    EXPECT_EQ(now(*pair, taps[i].id).lost, 0u);
  }
  TapRecord silent = now(*pair, taps[3].id);
  EXPECT_GT(silent.lost, 0u);
  EXPECT_LE(total - silent.bytes_to_tap - silent.lost, Tap::queue_bound);
}

// Two taps writing at once reach the server in whole writes; a read-only
// tap's write goes nowhere, counted; the taps go with the pair.
TEST_F(RemoteTapsTest, TapsWritesGoToTheServerWholeAndGoWithThePair) {
  TapRecord quiet = share(*pair, std::nullopt, true);
  UniqueFd watcher = open_port(quiet.link);
  UniqueFd tap1 = open_port(share(*pair, std::nullopt).link);
  UniqueFd tap2 = open_port(share(*pair, std::nullopt).link);
  write_all(watcher.get(), "ignored");
  EXPECT_TRUE(eventually([&] { return now(*pair, quiet.id).discarded == 7; }));

  const int writes = 32;
  std::string got = written_at_once(tap1.get(), tap2.get(), device.master.get(), writes);
  ASSERT_EQ(got.size(), 2 * writes * Tap::write_whole);
  expect_whole_writes(got);
  EXPECT_EQ(read_available(device.master.get(), 20ms), "") << "nothing of the read-only tap's";
  EXPECT_EQ(pair->record().bytes_a_to_b, 2 * writes * Tap::write_whole);

  std::vector<std::string> links;
  for (const auto& tap : pair->taps()) links.push_back(tap.link);
  EXPECT_EQ(links.size(), 3u);
  pair.reset();
  for (const auto& link : links) EXPECT_FALSE(fs::exists(fs::symlink_status(link))) << link;
}

// The taps stay while the connection is lost, and get the server's bytes
// again once it is back; what one writes meanwhile goes nowhere, counted.
TEST_F(RemoteTapsTest, TapsOutlastALostConnection) {
  UniqueFd logger = open_port(share(*pair, std::nullopt).link);
  server.kill();
  ASSERT_TRUE(eventually([&] { return !pair->state().connected; }));
  write_all(logger.get(), "while down");
  EXPECT_TRUE(eventually([&] { return pair->state().discarded_bytes == 10; }));
  server.start();
  ASSERT_TRUE(eventually([&] { return pair->state().connected; }, 10s));
  write_all(device.master.get(), "back");
  EXPECT_EQ(read_for(logger.get(), 4), "back");
  write_all(logger.get(), "poll");
  EXPECT_EQ(read_for(device.master.get(), 4), "poll");
}

}  // namespace
}  // namespace movri
