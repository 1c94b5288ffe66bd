// A link's line settings carried to a device and read back from it with
// tcgetattr. A pseudo-terminal's slave stands for the device; it has no
// frame of its own (the kernel refuses 7 data bits or parity on it), which
// is how a device that refuses a frame is met here.

#include "core/devices/device_settings.h"
#include "core/tests/serial_server.h"

#include <gtest/gtest.h>

#include <termios.h>

namespace movri {
namespace {

using namespace movri::testing;

LineSettings at(std::uint32_t baud) {
  LineSettings settings;
  settings.baud_in = settings.baud_out = baud;
  return settings;
}

TEST(DeviceSettingsTest, RatesStopBitsAndFlowControlReachTheDevice) {
  struct Case {
    LineSettings wanted;
    speed_t speed;  // as tcgetattr reports it
  };
  LineSettings two_stop_rts_cts = at(9600);
  two_stop_rts_cts.stop_bits = 2;
  two_stop_rts_cts.rts_cts = true;
  LineSettings xon_xoff = at(115200);
  xon_xoff.xon_xoff = true;
  const std::vector<Case> cases = {{at(19200), B19200}, {two_stop_rts_cts, B9600}, {xon_xoff, B115200}};
  for (const auto& c : cases) {
    DevicePty device;
    auto outcome = apply_device_settings(device.slave.get(), c.wanted);
    ASSERT_TRUE(outcome) << outcome.error().text();
    EXPECT_FALSE(outcome->refused);
    termios held{};
    ASSERT_EQ(::tcgetattr(device.slave.get(), &held), 0);
    EXPECT_EQ(::cfgetospeed(&held), c.speed);
    EXPECT_EQ(::cfgetispeed(&held), c.speed);
    EXPECT_EQ((held.c_cflag & CSTOPB) != 0, c.wanted.stop_bits == 2);
    EXPECT_EQ((held.c_cflag & CRTSCTS) != 0, c.wanted.rts_cts);
    EXPECT_EQ((held.c_iflag & IXON) != 0, c.wanted.xon_xoff);
    EXPECT_EQ((held.c_iflag & IXOFF) != 0, c.wanted.xon_xoff);
  }
}

TEST(DeviceSettingsTest, AnExactRateIsKeptAndReadBack) {
  DevicePty device;
  ASSERT_TRUE(apply_device_settings(device.slave.get(), at(250000)));
  auto held = read_device_settings(device.slave.get());
  ASSERT_TRUE(held) << held.error().text();
  EXPECT_EQ(held->baud_out, 250000u);
  EXPECT_EQ(held->baud_in, 250000u);
  EXPECT_EQ(held->data_bits, std::optional<std::uint8_t>(8));
  EXPECT_EQ(held->parity, std::optional<Parity>(Parity::none));
}

TEST(DeviceSettingsTest, AFrameTheDeviceRefusesIsSaidAndTheRestStillApplies) {
  DevicePty device;
  LineSettings wanted = at(19200);
  wanted.data_bits = 7;
  wanted.parity = Parity::even;
  wanted.stop_bits = 2;
  auto outcome = apply_device_settings(device.slave.get(), wanted);
  ASSERT_TRUE(outcome) << outcome.error().text();
  // Refused with EINVAL here; a kernel that keeps its own frame without a word is told the same way.
  ASSERT_TRUE(outcome->refused);
  EXPECT_EQ(outcome->refused->substr(0, 43), "the device refused 7 data bits, even parity") << *outcome->refused;
  EXPECT_TRUE(outcome->refused->ends_with("; it keeps 8 data bits, no parity")) << *outcome->refused;
  termios held{};
  ASSERT_EQ(::tcgetattr(device.slave.get(), &held), 0);
  EXPECT_EQ(::cfgetospeed(&held), B19200);
  EXPECT_TRUE(held.c_cflag & CSTOPB);
  EXPECT_EQ(held.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_FALSE(held.c_cflag & PARENB);
}

TEST(DeviceSettingsTest, ADeviceThatTakesNothingFails) {
  DevicePty device;
  device.master.reset();  // hung up: every change is refused
  auto outcome = apply_device_settings(device.slave.get(), at(9600));
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(), "IO 错误: Input/output error (os error 5)");
}

}  // namespace
}  // namespace movri
