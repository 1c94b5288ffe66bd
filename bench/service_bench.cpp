// The service in one run against what it replaces: from `movri-vsp-ctl
// create` (the service running) to both links opening, against socat making
// the same two links; and the service's memory per pair and its wake-ups with
// 200 idle pairs, against the headless host on stdio holding the same pairs.

#include "app/service_link/service_address.h"
#include "bench/bench_support.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace movri::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// An odd count, so there is a middle measurement: the 11th of 21 once sorted.
constexpr int turns = 21;
constexpr int idle_pairs = 200;
constexpr auto idle_window = std::chrono::seconds(10);

// Starts args[0], looked up in PATH, which is why plain "socat" works. A negative in leaves
// standard input inherited; a negative out sends standard output to /dev/null, keeping the child's
// text out of the report. args is taken by value because argv points into its strings, which must
// stay in place until the spawn call returns.
pid_t spawn(std::vector<std::string> args, int in = -1, int out = -1) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in >= 0) posix_spawn_file_actions_adddup2(&actions, in, STDIN_FILENO);
  if (out >= 0) posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  else posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) die("start " + args[0]);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Collects the child so that no zombie stays behind, and returns the raw wait status, not an exit
// code.
int wait_for(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// One connection speaking the hosts' JSON lines: requests answered in turn,
// events read and dropped.
class LineClient {
 public:
  // The descriptors are borrowed and never closed here, so the caller must keep them open as long
  // as the client is used. Both may be the same socket.
  LineClient(int write_fd, int read_fd) : write_fd_(write_fd), read_fd_(read_fd) {}

  void call(const std::string& command, const std::string& args) {
    std::string line = "{\"id\":" + std::to_string(++id_) + ",\"cmd\":\"" + command + "\",\"args\":" + args + "}\n";
    write_all(write_fd_, line.data(), line.size());
    // The trailing comma keeps ids apart: the mark for request 1 is {"id":1, and doesn't match an
    // answer that starts with {"id":10,.
    std::string answer_mark = "{\"id\":" + std::to_string(id_) + ",";
    while (true) {
      std::string got = next_line();
      // rfind with position 0 tests the start of the line only; a line that starts otherwise, such
      // as an event, is dropped.
      if (got.rfind(answer_mark, 0) != 0) continue;
      if (got.find("\"error\"") != std::string::npos) die(command + " failed: " + got);
      return;
    }
  }

  // Reads and drops what comes until the other end closes.
  void drain() {
    // Reads past buffer_, so lines may be cut or lost here; no call can follow on this client.
    char chunk[65536];
    while (::read(read_fd_, chunk, sizeof chunk) > 0) {
    }
  }

 private:
  std::string next_line() {
    while (true) {
      // One read can bring several lines or part of one. What follows the newline stays in buffer_
      // for the next call, and an unfinished line waits there for more bytes.
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      char chunk[65536];
      ssize_t got = ::read(read_fd_, chunk, sizeof chunk);
      if (got <= 0) die("the host closed its output");
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  int write_fd_;
  int read_fd_;
  std::string buffer_;
  int id_ = 0;
};

struct HostFigures {
  double kib_per_pair = 0;
  double idle_wakeups_per_second = 0;
};

// idle_pairs pairs made through client; the host's resident memory per pair
// and its wake-ups a second while they are idle (its statistics tick included).
HostFigures measure_idle(pid_t host, LineClient& client) {
  // Lets the host's start-up settle, so that its memory isn't counted as the pairs'.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long before = resident_kib(host);
  for (int i = 0; i < idle_pairs; ++i) {
    client.call("vsp_create_pair", "{\"command\":{\"provider\":\"pty\",\"name\":\"idle" + std::to_string(i) +
                                       "\",\"port_a\":null,\"port_b\":null}}");
  }
  // Keeps the host's output flowing while nobody makes requests; a full pipe or socket could block
  // the host and distort the idle figures. It starts after the last call, so only one thread reads
  // at a time.
  std::thread drainer([&] { client.drain(); });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  HostFigures figures;
  // Only the growth is shared out: 5000 KiB more over 200 pairs gives 25 KiB a pair.
  figures.kib_per_pair = double(resident_kib(host) - before) / idle_pairs;
  // Counted as a difference over the window: 50 more switches in 10 s are 5 a second.
  long switches = context_switches(host);
  std::this_thread::sleep_for(idle_window);
  figures.idle_wakeups_per_second =
      double(context_switches(host) - switches) / std::chrono::duration<double>(idle_window).count();
  ::kill(host, SIGTERM);
  wait_for(host);
  // Must come after the SIGTERM: drain returns only when the host's end closes, which its exit
  // brings about.
  drainer.join();
  return figures;
}

HostFigures measure_service(const fs::path& socket_path) {
  pid_t service = spawn({MOVRI_HEADLESS, "--serve"});
  auto deadline = Clock::now() + std::chrono::seconds(10);
  // A failed connection is expected while the service is still starting, so it is tried again
  // every 10 ms until the deadline.
  auto socket = connect_service_socket(socket_path);
  while (!socket) {
    if (Clock::now() > deadline) die("the service did not listen: " + socket.error().text);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    socket = connect_service_socket(socket_path);
  }
  // One socket serves both directions; it is declared before the client and so outlives it.
  LineClient client(socket->get(), socket->get());
  return measure_idle(service, client);
}

HostFigures measure_stdio_host() {
  int to_host[2], from_host[2];
  // Close-on-exec keeps the host from inheriting this process's pipe ends. The copies that spawn
  // makes as standard input and output don't carry the flag, so those two stay open in the host.
  if (::pipe2(to_host, O_CLOEXEC) != 0 || ::pipe2(from_host, O_CLOEXEC) != 0) die("pipe");
  pid_t host = spawn({MOVRI_HEADLESS}, to_host[0], from_host[1]);
  ::close(to_host[0]);
  ::close(from_host[1]);
  // The host's own ends are already closed here; a write end of from_host left open in this
  // process would keep drain from ever seeing the end of the output.
  LineClient client(to_host[1], from_host[0]);
  auto figures = measure_idle(host, client);
  ::close(to_host[1]);
  ::close(from_host[0]);
  return figures;
}

}  // namespace
}  // namespace movri::bench

int main() {
  using namespace movri::bench;
  namespace fs = std::filesystem;
  fs::path home = make_private_home();
  fs::path runtime = home / "run";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  // Asked for only after the environment is set; the spawned programs get the same environment, so
  // both sides look in the private folders.
  fs::path socket_path = *movri::service_socket_path();
  fs::path links = home / ".movri" / "vsp";
  fs::path socat_a = home / "socat-a", socat_b = home / "socat-b";

  // The create turns, against socat's start, in turns.
  pid_t service = spawn({MOVRI_HEADLESS, "--serve"});
  while (!movri::connect_service_socket(socket_path)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<double> create_ms, socat_ms;
  for (int i = 0; i < turns; ++i) {
    // Taken before the spawn, so the time includes starting the command itself, for both
    // contenders.
    auto begin = Clock::now();
    pid_t create = spawn({MOVRI_CTL, "create", "bench"});
    create_ms.push_back(ms_until_both_open(begin, links / "bench-a", links / "bench-b", "movri-vsp-ctl create"));
    // Collected after the clock has been read, so the command's own exit isn't part of the figure.
    wait_for(create);
    // Waits for the removal to finish, because the next turn creates the name "bench" again.
    wait_for(spawn({MOVRI_CTL, "remove", "bench"}));

    begin = Clock::now();
    pid_t socat = spawn({"socat", "pty,raw,echo=0,link=" + socat_a.string(), "pty,raw,echo=0,link=" + socat_b.string()});
    socat_ms.push_back(ms_until_both_open(begin, socat_a, socat_b, "socat"));
    ::kill(socat, SIGTERM);
    wait_for(socat);
  }
  ::kill(service, SIGTERM);
  // The first service must be gone before measure_service starts another on the same socket path.
  // That one starts without pairs, which gives a clean baseline for the memory.
  wait_for(service);

  HostFigures in_service = measure_service(socket_path);
  HostFigures on_stdio = measure_stdio_host();
  fs::remove_all(home);

  std::printf("%d turns each, median (min-max), ms from start to both links open\n", turns);
  std::printf("  %-40s %s\n", "movri-vsp-ctl create (service running)", spread_text(create_ms, "%.2f (%.2f-%.2f)").c_str());
  std::printf("  %-40s %s\n", "socat pty,raw,echo=0 (two links)", spread_text(socat_ms, "%.2f (%.2f-%.2f)").c_str());
  std::printf("%d idle pairs: resident KiB a pair, wake-ups a second (all threads)\n", idle_pairs);
  std::printf("  %-40s %6.1f %8.1f\n", "service (movri-vsp-headless --serve)", in_service.kib_per_pair,
              in_service.idle_wakeups_per_second);
  std::printf("  %-40s %6.1f %8.1f\n", "headless host on stdio", on_stdio.kib_per_pair, on_stdio.idle_wakeups_per_second);
  return 0;
}
