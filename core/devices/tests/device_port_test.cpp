// Opening serial devices: a pseudo-terminal's slave stands for the device (it
// is a terminal with termios). Refusals that depend on who opens the device
// are made by a child that is not root where this runs as root (root opens
// an exclusive or forbidden device all the same).

#include "core/devices/device_port.h"
#include "core/tests/pty_test_support.h"
#include "core/tests/serial_server.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace movri {
namespace {

using namespace movri::testing;
namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;

// The text of open_device_port's refusal of path, as a user other than root
// meets it: a child that gives up root first where the test is root. Empty
// when the device opened.
std::string refusal_as_user(const std::string& path, DeviceOpenOptions options = {}) {
  auto open_it = [&] {
    auto opened = open_device_port(path, options);
    return opened ? std::string() : opened.error().text();
  };
  if (::geteuid() != 0) return open_it();
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  UniqueFd read_end(pipe_fds[0]), write_end(pipe_fds[1]);
  pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
        ::setresuid(nobody, nobody, nobody) != 0)
      ::_exit(2);
    std::string text = open_it();
    (void)!::write(write_end.get(), text.data(), text.size());
    ::_exit(0);
  }
  write_end.reset();
  std::string text;
  char buffer[1024];
  for (ssize_t n; (n = ::read(read_end.get(), buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("the child could not give up root");
  return text;
}

// Lets the other user reach the device as far as its mode allows.
void hand_to_user(const std::string& path) {
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(path.c_str(), nobody, nobody), 0);
  }
}

struct DevicePortTest : ::testing::Test {
  TempHome home;
};

TEST_F(DevicePortTest, OpensADeviceThroughASymbolicLinkRawAndNonBlocking) {
  DevicePty device;
  fs::path by_id = home.path() / "usb-Board_Serial_0001-if00-port0";
  fs::create_symlink(device.path, by_id);

  auto opened = open_device_port(by_id.string());
  ASSERT_TRUE(opened) << opened.error().text();
  int fd = opened->get();
  EXPECT_TRUE(::isatty(fd));
  EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
  termios attributes{};
  ASSERT_EQ(::tcgetattr(fd, &attributes), 0);
  EXPECT_FALSE(attributes.c_lflag & (ICANON | ECHO));
  EXPECT_TRUE(attributes.c_cflag & CLOCAL);

  write_all(device.master.get(), "from the device");
  EXPECT_EQ(read_for(fd, 15), "from the device");
}

TEST_F(DevicePortTest, EachRefusalSaysWhatHappenedAndLeavesNothingOpen) {
  fs::path regular = home.path() / "notes.txt";
  std::ofstream(regular) << "not a port";
  struct Case {
    std::string path;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {regular.string(), "IO 错误: " + regular.string() + " is not a serial device (not a terminal)"},
      {home.path().string(), "IO 错误: " + home.path().string() + " is not a serial device (not a terminal)"},
      {"/dev/ttyUSB-none", "IO 错误: serial device /dev/ttyUSB-none is not there (No such file or directory (os error 2)): is it plugged in?"},
  };
  auto baseline = open_fds();
  for (const auto& c : cases) {
    auto opened = open_device_port(c.path);
    ASSERT_FALSE(opened) << c.path;
    EXPECT_EQ(opened.error().text().substr(0, c.expected.size()), c.expected) << opened.error().text();
  }
  EXPECT_TRUE(fds_opened_since(baseline).empty());
}

TEST_F(DevicePortTest, ADeviceHeldExclusivelyIsRefusedAsBusyUnlessShared) {
  DevicePty device;
  hand_to_user(device.path);
  auto held = open_device_port(device.path);
  ASSERT_TRUE(held) << held.error().text();
  EXPECT_EQ(refusal_as_user(device.path),
            "IO 错误: serial device " + device.path +
                " is in exclusive use by another program (Device or resource busy (os error 16)): close that "
                "program, or share the device");
  // The test still holds the device: closing it must give the exclusive use back.
  close_device_port(*held);
  EXPECT_EQ(refusal_as_user(device.path, {.shared = true}), "");

  auto shared = open_device_port(device.path, {.shared = true});
  ASSERT_TRUE(shared) << shared.error().text();
  EXPECT_EQ(refusal_as_user(device.path, {.shared = true}), "");
}

TEST_F(DevicePortTest, AForbiddenDeviceNamesTheDialoutGroup) {
  DevicePty device;
  hand_to_user(device.path);
  ASSERT_EQ(::chmod(device.path.c_str(), 0), 0);
  std::string text = refusal_as_user(device.path);
  EXPECT_EQ(text.substr(0, text.find(": it belongs")),
            "IO 错误: serial device " + device.path + " may not be opened by you (Permission denied (os error 13))")
      << text;
  if (!::getgrnam("dialout"))
    EXPECT_NE(text.find("this system has no group dialout"), std::string::npos) << text;
  else if (::geteuid() == 0)  // the child is nobody, who is in no group but its own
    EXPECT_NE(text.find("you are not in the group dialout: sudo usermod -aG dialout nobody, then log out and in again"),
              std::string::npos)
        << text;
  else
    EXPECT_NE(text.find("in the group dialout"), std::string::npos) << text;
}

}  // namespace
}  // namespace movri
