/*
 * Opens a serial device by path, puts it in raw mode and hands back the owned descriptor, or an
 * error worded for the user. The open, the terminal check, the exclusive claim and the settings
 * run in that order, and the errno of a failing step goes to failure_of, which picks the message.
 * When access is denied, permission_advice extends that message by comparing the device's group,
 * the process's groups and the group database. Closing takes the options too, because they tell
 * whether an exclusive claim must be given up first.
 */
#include "core/devices/device_port.h"

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace movri {

namespace {

// The group Debian and Ubuntu give serial devices, and the one users are told to join.
constexpr const char* serial_group = "dialout";

VspError device_error(std::string text) { return VspError{VspError::Kind::Io, std::move(text)}; }

std::string os_text(int errno_value) { return io_error(errno_value).value; }

std::string group_name(gid_t gid) {
  std::vector<char> buffer(4096);
  group entry{};
  group* found = nullptr;
  // A group that does not exist gives 0 with found null, so both are tested, and the number then
  // serves as the name. gr_name points into buffer, so it is copied out before the return.
  if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->gr_name;
  return std::to_string(gid);
}

std::string user_name() {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
  return std::to_string(::geteuid());
}

bool process_has_group(gid_t gid) {
  if (::getegid() == gid) return true;
  // A size of 0 only asks for the count. Should the second call fail, count is -1 and the loop
  // below does not run.
  int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  count = ::getgroups(count, groups.data());
  for (int i = 0; i < count; ++i)
    if (groups[static_cast<std::size_t>(i)] == gid) return true;
  return false;
}

bool listed_in_group(const group& entry, const std::string& user) {
  for (char** member = entry.gr_mem; member && *member; ++member)
    if (user == *member) return true;
  return false;
}

VspError failure_of(const std::string& path, int error) {
  switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return device_error("serial device " + path + " is not there (" + os_text(error) +
                          "): is it plugged in? /dev/serial/by-id lists the serial devices present");
    case EBUSY:
      return device_error("serial device " + path + " is in exclusive use by another program (" + os_text(error) +
                          "): close that program, or share the device");
    case EACCES:
    case EPERM:
      return device_error("serial device " + path + " may not be opened by you (" + os_text(error) +
                          "): " + permission_advice(path));
    case EISDIR:
    case ENOTTY:
      return device_error(path + " is not a serial device (not a terminal): give a serial port such as "
                                 "/dev/ttyUSB0 or a name in /dev/serial/by-id");
    default:
      return device_error("serial device " + path + " cannot be opened: " + os_text(error));
  }
}

}  // namespace

std::string permission_advice(const std::string& path) {
  std::string owner;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) owner = "it belongs to the group " + group_name(status.st_gid) + "; ";

  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  if (::getgrnam_r(serial_group, &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
    return owner + "this system has no group " + serial_group + ": ask its administrator for access";
  std::string user = user_name();
  // A process keeps the groups it got at login, while the database shows later changes. A user
  // added an hour into the session fails this test but passes the next one, which is why the
  // advice differs.
  if (process_has_group(found->gr_gid))
    return owner + "you are in the group " + serial_group + ", which does not give access to this device";
  if (listed_in_group(*found, user))
    return owner + "you were added to the group " + serial_group +
           " after this session began: log out and in again (or run: newgrp " + serial_group + ")";
  return owner + "you are not in the group " + serial_group + ": sudo usermod -aG " + serial_group + " " + user +
         ", then log out and in again";
}

void close_device_port(UniqueFd& device, DeviceOpenOptions options) {
  if (device && !options.shared) ::ioctl(device.get(), TIOCNXCL);
  device.reset();
}

Result<UniqueFd, VspError> open_device_port(const std::string& path, DeviceOpenOptions options) {
  UniqueFd device(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!device) return Failure{failure_of(path, errno)};
  // ENOTTY is passed outright, so a regular file or /dev/null gets the "not a terminal" message.
  if (!::isatty(device.get())) return Failure{failure_of(path, ENOTTY)};
  // Another program opening the device now gets EBUSY (root excepted).
  if (!options.shared && ::ioctl(device.get(), TIOCEXCL) != 0) return Failure{failure_of(path, errno)};

  // Bytes must pass unchanged: no echo, no CR/LF translation, no line
  // buffering. CLOCAL: a device without carrier still carries bytes.
  termios attributes{};
  if (::tcgetattr(device.get(), &attributes) != 0) return Failure{failure_of(path, errno)};
  ::cfmakeraw(&attributes);
  attributes.c_cflag |= CLOCAL | CREAD;
  // With VMIN at 1, a non-blocking read that finds nothing fails with EAGAIN; with 0 it could
  // return 0, which looks like end of file.
  attributes.c_cc[VMIN] = 1;
  attributes.c_cc[VTIME] = 0;
  if (::tcsetattr(device.get(), TCSANOW, &attributes) != 0) return Failure{failure_of(path, errno)};
  return device;
}

}  // namespace movri
