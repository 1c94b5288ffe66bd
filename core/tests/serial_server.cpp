/*
 * Runs a serial server as a child process on a loopback port, and supplies the pseudo-terminal and
 * sockets the tests need around it. The SerialServer constructor picks the port and, for ser2net,
 * writes a configuration file before start() spawns the process and polls until a connection
 * succeeds. Port, folder and device are kept, so start() after kill() serves the same device at
 * the same address. start() overwrites pid_, so a running server has to be killed first.
 */
#include "core/tests/serial_server.h"

#include "core/tests/pty_test_support.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <pty.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace movri::testing {

namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

bool accepts_connections(std::uint16_t port) {
  UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = loopback(port);
  return ::connect(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace

DevicePty::DevicePty() {
  int master_fd = -1, slave_fd = -1;
  char name[128];
  if (::openpty(&master_fd, &slave_fd, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  master.reset(master_fd);
  slave.reset(slave_fd);
  ::fcntl(master_fd, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave_fd, F_SETFD, FD_CLOEXEC);
  // Raw mode stops the line discipline from echoing, translating newlines or acting on control
  // bytes, so data passes through byte for byte.
  termios attributes{};
  ::tcgetattr(slave_fd, &attributes);
  ::cfmakeraw(&attributes);
  ::tcsetattr(slave_fd, TCSANOW, &attributes);
  path = name;
}

// Binding to port 0 makes the kernel choose, and getsockname reads the choice back. The socket
// closes on return, which leaves the port for the server to bind.
std::uint16_t free_loopback_port() {
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof address;
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("no free loopback port");
  return ntohs(address.sin_port);
}

SilentServer::SilentServer(std::uint16_t wanted, int backlog) {
  socket.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Has to be set before bind: it lets a fixed port be bound again while earlier connections on it
  // linger in TIME_WAIT.
  int yes = 1;
  ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address = loopback(wanted);
  socklen_t length = sizeof address;
  if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket.get(), backlog) != 0 ||
      ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port = ntohs(address.sin_port);
}

UniqueFd SilentServer::accept() { return UniqueFd(::accept4(socket.get(), nullptr, nullptr, SOCK_CLOEXEC)); }

SerialServer::SerialServer(ServerKind kind, const std::filesystem::path& folder, const std::string& device)
    : kind_(kind), folder_(folder), device_(device), port_(free_loopback_port()) {
  if (!pyserial()) {
    // The stream lives only in this block, so the file is flushed and closed before start()
    // launches the server that reads it. The pyserial kinds get device and port as arguments
    // instead.
    std::ofstream config(folder_ / "ser2net.yaml");
    config << "connection: &device\n"
           << "  accepter: " << (kind_ == ServerKind::ser2net_tcp ? "tcp" : "telnet(rfc2217),tcp") << ",127.0.0.1,"
           << port_ << "\n"
           << "  connector: serialdev," << device_ << ",9600n81,local\n"
           << "  options:\n"
           << "    kickolduser: true\n"
           // ser2net otherwise holds device data back for a few character
           // times at the line's rate, which would swamp what is measured.
           << "    chardelay: false\n";
    if (!config) throw std::runtime_error("cannot write the ser2net configuration in " + folder_.string());
  }
  start();
}

std::string SerialServer::address() const {
  return (kind_ == ServerKind::ser2net_tcp ? "tcp://127.0.0.1:" : "rfc2217://127.0.0.1:") + std::to_string(port_);
}

void SerialServer::start() {
  // argv holds bare pointers into these strings, so they have to outlive the spawn.
  std::string config = (folder_ / "ser2net.yaml").string(), pid_file = (folder_ / "ser2net.pid").string();
  std::string port = std::to_string(port_);
  // ser2net: -n stays in the foreground (a child the test can kill), -u makes no UUCP lock files.
  std::vector<const char*> argv =
      pyserial()
          ? std::vector<const char*>{"/usr/bin/python3", MOVRI_PYSERIAL_RFC2217_SERVER, device_.c_str(), port.c_str()}
          : std::vector<const char*>{"ser2net", "-n", "-u", "-c", config.c_str(), "-P", pid_file.c_str()};
  if (kind_ == ServerKind::pyserial_rfc2217_up_to_115200) argv.push_back("115200");
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  int spawned = ::posix_spawnp(&pid_, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) throw std::runtime_error(std::string("cannot start ") + argv[0] + " (scripts/install-deps.sh)");
  // A successful spawn does not mean the server is listening yet, so connections are tried until
  // one is accepted.
  if (!eventually([&] { return accepts_connections(port_); }))
    throw std::runtime_error(std::string(argv[0]) + " does not listen on port " + port);
}

// Waiting after the signal reaps the child, whose listening socket is closed by then, so start()
// can bind the same port.
void SerialServer::kill() {
  // pid_ is -1 when nothing runs, and passing -1 to kill(2) would signal every process this user
  // may signal. The guard also lets the destructor follow an explicit kill().
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

}  // namespace movri::testing
