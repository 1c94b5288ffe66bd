// Device pairs with a pseudo-terminal standing for the device: the test
// holds its master, where the device's far end (the hardware) would be.

#include "core/devices/device_pair.h"
#include "core/devices/device_settings.h"
#include "core/tests/pty_test_support.h"
#include "core/tests/serial_server.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <bitset>
#include <chrono>
#include <fstream>
#include <thread>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace movri {
namespace {

using namespace movri::testing;
namespace fs = std::filesystem;

// Looks often enough that no test waits on them for long.
const DeviceTimes quick{.look = std::chrono::milliseconds(5)};

// Counts 0 to 255 over and over, or 255 down to 0 when reversed. 20000 bytes make 78 full rounds
// and 32 bytes more, so control characters such as CR, LF and XOFF are among them, which a link
// not in raw mode would change or swallow.
std::string every_byte(std::size_t size, bool reversed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(reversed ? 255 - i % 256 : i % 256);
  return bytes;
}

speed_t output_speed(int fd) {
  termios held{};
  // On failure the result is 0, which is B0 and so equals none of the rates the tests expect.
  if (::tcgetattr(fd, &held) != 0) return 0;
  return ::cfgetospeed(&held);
}

// Points link at target, replacing what was there in one step, as udev
// replaces a by-id name.
void point(const fs::path& link, const std::string& target) {
  fs::path fresh = link.string() + ".new";
  fs::remove(fresh);
  fs::create_symlink(target, fresh);
  fs::rename(fresh, link);
}

// A test body's pair is destroyed before these members, so the bridges outlive it as they must.
struct DevicePairTest : ::testing::Test {
  TempHome home;
  BridgePool bridges{1};

  std::unique_ptr<DevicePair> create(const std::string& device, DeviceOpenOptions options = {}) {
    fs::create_directories(home.link_dir());
    fs::create_directories(lock_folder(home.link_dir()));
    auto pair = create_device_pair(bridges, "board", claim_test_link("board"), device, options, quick);
    // The ASSERT macros return void and cannot be used in a function with a result; gtest reports
    // the exception as a failure of the test.
    if (!pair) throw std::runtime_error(pair.error().text());
    return std::move(*pair);
  }
};

// pyserial at the link, the test at the device's far end.
TEST_F(DevicePairTest, BytesPassBothWaysUnchangedAndCounted) {
  DevicePty device;
  auto pair = create(device.path);
  fs::path link = home.link_dir() / "board";
  // rfind with position 0 looks for the text at the very start only, so this asks whether the
  // target begins with /dev/pts/.
  EXPECT_EQ(fs::read_symlink(link).string().rfind("/dev/pts/", 0), 0u);

  const std::string command = every_byte(20000, false);
  const std::string answer = every_byte(20000, true);
  // The script builds the same two sequences by itself. It exits with 1 when the answer differs or
  // is cut short by its timeout, so the exit status carries the verdict for the direction from
  // device to program.
  const std::string script = R"(
import sys, serial
port = serial.Serial(sys.argv[1], 115200, timeout=10)
command = bytes(i % 256 for i in range(20000))
port.write(command)
answer = port.read(20000)
sys.exit(0 if answer == bytes(255 - i % 256 for i in range(20000)) else 1)
)";
  pid_t python = start_process({"/usr/bin/python3", "-c", script, link.string()});
  // The comparison sits inside EXPECT_TRUE so that a failure does not print 20000 binary bytes.
  // The answer is written only after the command was read, as a real device would reply.
  EXPECT_TRUE(read_for(device.master.get(), command.size(), 10s) == command);
  write_all(device.master.get(), answer);
  int status = wait_for_process(python);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // Python can have read the last byte before the pair has counted it, so the count is waited for.
  EXPECT_TRUE(eventually([&] { return pair->record().bytes_b_to_a == answer.size(); }));
  // The pair finds out about the link's settings by looking at intervals, so the rate may reach
  // the device a little after the bytes.
  EXPECT_TRUE(eventually([&] { return output_speed(device.slave.get()) == B115200; }))
      << "pyserial's rate reached the device";
  PairRecord record = pair->record();
  EXPECT_EQ(record.id, "device-board");
  EXPECT_EQ(record.provider, ProviderKind::device);
  EXPECT_EQ(record.port_a, link.string());
  EXPECT_EQ(record.port_b, device.path);
  EXPECT_TRUE(record.active);
  EXPECT_EQ(record.bytes_a_to_b, command.size());
}

TEST_F(DevicePairTest, SendAndTheMonitorWorkAsOnAnyPair) {
  DevicePty device;
  auto pair = create(device.path);
  UniqueFd program = open_port(home.link_dir() / "board");
  // Started before the first send, so that both chunks fall within the recording.
  ASSERT_TRUE(pair->monitor()->start(1 << 16));

  EXPECT_EQ(pair->send(TrafficDirection::a_to_b, "to the device"), SendOutcome::queued);
  EXPECT_EQ(read_for(device.master.get(), 13), "to the device");
  EXPECT_EQ(pair->send(TrafficDirection::b_to_a, "to the program"), SendOutcome::queued);
  EXPECT_EQ(read_for(program.get(), 14), "to the program");
  // A chunk is recorded once delivered: the program may read it first.
  auto seen = pair->monitor()->read(std::nullopt, 1 << 16);
  // Each round replaces seen instead of adding to it, so both chunks must come from one read. The
  // loop gives up after two seconds, and the size check below then reports the failure.
  for (auto until = std::chrono::steady_clock::now() + 2s;
       seen && seen->chunks.size() < 2 && std::chrono::steady_clock::now() < until;) {
    std::this_thread::sleep_for(1ms);
    seen = pair->monitor()->read(std::nullopt, 1 << 16);
  }
  ASSERT_TRUE(seen);
  ASSERT_EQ(seen->chunks.size(), 2u);
  EXPECT_EQ(seen->chunks[0].data, "to the device");
  EXPECT_TRUE(seen->chunks[0].sent);
  EXPECT_EQ(seen->chunks[1].dir, TrafficDirection::b_to_a);
  EXPECT_EQ(seen->chunks[1].data, "to the program");
}

TEST_F(DevicePairTest, TheLinksSettingsReachTheDeviceAsTheyChange) {
  DevicePty device;
  LineSettings slow;
  slow.baud_in = slow.baud_out = 4800;
  // The device gets its unusual rate before the pair exists, so 4800 on the link can only have
  // come from the device.
  ASSERT_TRUE(apply_device_settings(device.slave.get(), slow));
  auto pair = create(device.path);
  UniqueFd program = open_port(home.link_dir() / "board");
  EXPECT_EQ(output_speed(program.get()), B4800) << "the link starts as the device is set";

  termios asked{};
  // The settings are read first and then altered, so that only the rate, stop bits and flow
  // control differ from what the link had.
  ASSERT_EQ(::tcgetattr(program.get(), &asked), 0);
  ::cfsetspeed(&asked, B57600);
  asked.c_cflag |= CSTOPB | CRTSCTS;
  ASSERT_EQ(::tcsetattr(program.get(), TCSANOW, &asked), 0);
  EXPECT_TRUE(eventually([&] { return output_speed(device.slave.get()) == B57600; }));
  termios held{};
  ASSERT_EQ(::tcgetattr(device.slave.get(), &held), 0);
  // These need no wait of their own: apply_device_settings sets the rate, stop bits and flow
  // control in one ioctl, so once the rate is seen the others are there too.
  EXPECT_TRUE(held.c_cflag & CSTOPB);
  EXPECT_TRUE(held.c_cflag & CRTSCTS);

  SerialState state = pair->serial_state();
  ASSERT_TRUE(state.a && state.b);
  EXPECT_EQ(state.a->baud_out, 57600u);
  EXPECT_EQ(state.b->baud_out, 57600u);
  EXPECT_EQ(state.b->baud_in, state.a->baud_in);
  EXPECT_EQ(state.b->parity, std::optional<Parity>(Parity::none));
  EXPECT_TRUE(state.mismatch.empty()) << to_json(state).dump();
}

// What a supervised program at the link sets goes into the pair's lines (as
// the supervisor puts it there): the test puts it there itself. A
// pseudo-terminal standing for the device has termios but refuses CS7,
// PARENB and every modem ioctl.
TEST_F(DevicePairTest, TheFrameAndLinesTheProgramSetsReachTheDeviceOrItsRefusalShows) {
  DevicePty device;
  auto pair = create(device.path);
  EXPECT_TRUE(eventually([&] { return pair->device_status()->lines_refused.has_value(); }));
  EXPECT_NE(pair->device_status()->lines_refused->find("CTS, DSR, DCD and RI"), std::string::npos);

  UniqueFd program = open_port(home.link_dir() / "board");
  termios asked{};
  ASSERT_EQ(::tcgetattr(program.get(), &asked), 0);
  ::cfsetspeed(&asked, B19200);
  ASSERT_EQ(::tcsetattr(program.get(), TCSANOW, &asked), 0);
  PairLineAccess access = pair->line_access();
  // CSIZE is cleared first because CS8 has all the bits of CS7, and or-ing the two would leave
  // CS8. PARENB without PARODD means even parity, as the expected refusal says.
  access.lines->set_frame(LineSide::a, static_cast<std::uint32_t>((asked.c_cflag & ~CSIZE) | CS7 | PARENB));
  access.lines->change([](ModemLines lines) { return with_outputs(lines, LineSide::a, TIOCM_DTR | TIOCM_RTS); });

  EXPECT_TRUE(eventually([&] { return pair->device_status()->settings_refused.has_value(); }));
  // Only the start is compared, since the text goes on with the frame the device keeps.
  EXPECT_EQ(pair->device_status()->settings_refused.value_or("").rfind("the device refused 7 data bits, even parity", 0),
            0u)
      << pair->device_status()->settings_refused.value_or("");
  EXPECT_EQ(output_speed(device.slave.get()), B19200) << "the rest of the settings is applied";
  // lines_refused already had a value from the earlier wait, so this waits for its text to mention
  // TIOCMBIS, the ioctl that raises DTR and RTS.
  EXPECT_TRUE(eventually([&] {
    return pair->device_status()->lines_refused.value_or("").find("TIOCMBIS") != std::string::npos;
  })) << pair->device_status()->lines_refused.value_or("");
  EXPECT_NE(to_json(*pair->device_status())["lines_refused"].get<std::string>().find("DTR, RTS and break"),
            std::string::npos);
}

// The test points a by-id style name at one pseudo-terminal, takes that
// one away (closing its master hangs up its slave and removes its node), then
// points the name at another.
TEST_F(DevicePairTest, AnUnpluggedDeviceIsOpenedAgainWhenItsPathComesBack) {
  // Held by pointer so that the test can unplug it midway with reset, while the by-id name and the
  // pair live on.
  auto first = std::make_unique<DevicePty>();
  fs::path by_id = home.path() / "usb-Board_0001-if00";
  point(by_id, first->path);
  auto pair = create(by_id.string());
  UniqueFd program = open_port(home.link_dir() / "board");
  write_all(program.get(), "one");
  EXPECT_EQ(read_for(first->master.get(), 3), "one");
  termios asked{};
  ASSERT_EQ(::tcgetattr(program.get(), &asked), 0);
  ::cfsetspeed(&asked, B57600);
  ASSERT_EQ(::tcsetattr(program.get(), TCSANOW, &asked), 0);
  // The rate must have arrived before the device goes, as the check after the reopening relies on
  // the pair having seen it.
  EXPECT_TRUE(eventually([&] { return output_speed(first->slave.get()) == B57600; }));

  first.reset();
  EXPECT_TRUE(eventually([&] { return pair->device_status()->state == DeviceState::gone; }));
  DeviceStatus gone = *pair->device_status();
  EXPECT_EQ(gone.id, "device-board");
  // The status gives the name the pair was created with, not the /dev/pts path it leads to; that
  // name is what finds the replacement.
  EXPECT_EQ(gone.device, by_id.string());
  ASSERT_TRUE(gone.error);
  EXPECT_EQ(gone.error->rfind("serial device " + by_id.string() + " is gone: ", 0), 0u) << *gone.error;
  EXPECT_FALSE(pair->record().active);
  EXPECT_EQ(pair->send(TrafficDirection::a_to_b, "x"), SendOutcome::gone);

  DevicePty second;
  point(by_id, second.path);
  EXPECT_TRUE(eventually([&] { return pair->device_status()->state == DeviceState::reopened; }));
  EXPECT_EQ(pair->device_status()->reopened, 1u);
  EXPECT_FALSE(pair->device_status()->error);
  EXPECT_TRUE(pair->record().active);
  // A new pseudo-terminal starts at 38400, so 57600 here can only have been set by the pair.
  EXPECT_EQ(output_speed(second.slave.get()), B57600) << "opened again with the settings in force";

  // This is the descriptor opened before the unplugging: the program carries on without opening
  // the link again.
  write_all(program.get(), "two");
  EXPECT_EQ(read_for(second.master.get(), 3), "two");
  write_all(second.master.get(), "back");
  EXPECT_EQ(read_for(program.get(), 4), "back");
}

// The faults are the pair's: a device that comes back gets a bridge with
// them still on, and their counts go on.
TEST_F(DevicePairTest, SeededFaultsStayWhenTheDeviceComesBack) {
  auto first = std::make_unique<DevicePty>();
  fs::path by_id = home.path() / "usb-Board_0002-if00";
  point(by_id, first->path);
  auto pair = create(by_id.string());
  UniqueFd program = open_port(home.link_dir() / "board");
  FaultPlan plan;
  plan.seed = 7;
  plan.flip = 1;
  pair->set_faults(TrafficDirection::a_to_b, plan);
  EXPECT_TRUE(pair->record().faults);
  // XOR leaves a 1 for each bit that differs, so every byte must have exactly one changed: 'o'
  // (0x6f) received as 0x6e gives 0x01, a count of 1. The size is compared first because a read
  // that timed out may be shorter, and got[i] would then run past its end.
  auto flipped = [](const std::string& sent, const std::string& got) {
    if (got.size() != sent.size()) return false;
    for (std::size_t i = 0; i < sent.size(); ++i)
      if (std::bitset<8>(static_cast<unsigned char>(sent[i] ^ got[i])).count() != 1) return false;
    return true;
  };
  write_all(program.get(), "one");
  EXPECT_TRUE(flipped("one", read_for(first->master.get(), 3)));
  write_all(first->master.get(), "back");
  EXPECT_EQ(read_for(program.get(), 4), "back");  // the other direction is clean

  first.reset();
  EXPECT_TRUE(eventually([&] { return pair->device_status()->state == DeviceState::gone; }));
  DevicePty second;
  point(by_id, second.path);
  EXPECT_TRUE(eventually([&] { return pair->device_status()->state == DeviceState::reopened; }));
  write_all(program.get(), "two");
  EXPECT_TRUE(flipped("two", read_for(second.master.get(), 3)));
  // Three bytes of "one" before the unplugging and three of "two" after it, one flip each, make 6;
  // a count begun afresh with the new bridge would show 3.
  EXPECT_EQ((*pair->faults())["a_to_b"]["counts"]["flipped"], 6);
  EXPECT_EQ((*pair->faults())["b_to_a"], nullptr);
}

// What of the process's descriptors opened since baseline lead to path.
std::size_t descriptors_on(const std::string& path, const std::set<int>& baseline) {
  std::size_t count = 0;
  for (int fd : fds_opened_since(baseline)) {
    // The error_code form does not throw, so a descriptor that was closed since it was listed is
    // passed over.
    std::error_code error;
    auto target = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
    // Only the start is compared because Linux adds " (deleted)" to the target once the node has
    // been removed.
    if (!error && target.string().rfind(path, 0) == 0) ++count;
  }
  return count;
}

// An unplugged USB adapter gets its old number back only once nobody holds it.
TEST_F(DevicePairTest, AGoneDeviceIsLetGoAndARemovedPairLeavesNothing) {
  // Taken before the device is made, so descriptors the fixture already holds are not counted.
  auto baseline = open_fds();
  auto device = std::make_unique<DevicePty>();
  std::string path = device->path;
  auto pair = create(path);
  EXPECT_EQ(descriptors_on(path, baseline), 3u) << "the test's slave, the pair's device and the bridge's copy";

  // This closes the test's own slave as well, so a count of 0 below means that the pair and its
  // bridge have let go of theirs too.
  device.reset();
  EXPECT_TRUE(eventually([&] { return pair->device_status()->state == DeviceState::gone; }));
  EXPECT_TRUE(eventually([&] { return descriptors_on(path, baseline) == 0; }));

  pair.reset();
  // symlink_status looks at the link itself. Following it would report a link left dangling as
  // absent, and the check would pass wrongly.
  EXPECT_FALSE(fs::exists(fs::symlink_status(home.link_dir() / "board")));
  EXPECT_TRUE(eventually([&] { return fds_opened_since(baseline).empty(); }));
}

TEST_F(DevicePairTest, ADeviceThatCannotBeOpenedLeavesNoLinkNorDescriptor) {
  fs::path regular = home.path() / "notes.txt";
  // A regular file opens for reading and writing without error, so the attempt gets as far as the
  // isatty check in open_device_port and fails there, with a descriptor already open that has to
  // be closed again.
  std::ofstream(regular) << "not a port";
  fs::create_directories(home.link_dir());
  fs::create_directories(lock_folder(home.link_dir()));
  auto baseline = open_fds();
  {
    // The block ends the failed result's life before the link and the descriptors are checked, so
    // nothing it might hold is counted.
    auto pair = create_device_pair(bridges, "board", claim_test_link("board"), regular.string(), {}, quick);
    ASSERT_FALSE(pair);
    EXPECT_EQ(pair.error().text(), "IO 错误: " + regular.string() +
                                       " is not a serial device (not a terminal): give a serial port such as "
                                       "/dev/ttyUSB0 or a name in /dev/serial/by-id");
  }
  EXPECT_FALSE(fs::exists(fs::symlink_status(home.link_dir() / "board")));
  EXPECT_TRUE(fds_opened_since(baseline).empty());
}

}  // namespace
}  // namespace movri
