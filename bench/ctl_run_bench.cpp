// From starting `movri-vsp-ctl run NAME` to both links opening as a serial
// program opens them, against socat making the same two links; then from
// SIGTERM to the process gone. The two take turns; medians of the turns with
// the range in brackets.

#include "bench/bench_support.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Passed to posix_spawnp, so both programs start with this process's environment as it stands at
// that moment.
extern char** environ;

namespace movri::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// An odd count makes the median one measured turn, the 11th of 21 in order, and not the mean of
// two.
constexpr int turns = 21;

struct Turn {
  double start_ms = 0;
  double stop_ms = 0;
};

Turn time_turn(std::vector<std::string> args, const fs::path& link_a, const fs::path& link_b) {
  std::vector<char*> argv;
  // posix_spawnp takes mutable char pointers, so args is taken by value; the pointers stay valid
  // because args is not resized after this.
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  Turn turn;
  // Taken before the spawn, so start_ms includes creating the process and loading the program as
  // well as making the links.
  auto begin = Clock::now();
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) die("start " + args[0]);
  posix_spawn_file_actions_destroy(&actions);
  turn.start_ms = ms_until_both_open(begin, link_a, link_b, args[0]);
  auto stopping = Clock::now();
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  // Read once waitpid has returned, so stop_ms covers the program's own cleanup up to its exit.
  turn.stop_ms = ms_since(stopping);
  // symlink_status looks at the link itself. Following it would report a dangling link as absent,
  // and a leftover link could then be mistaken for a new one in the next turn, which uses the same
  // paths.
  if (fs::exists(fs::symlink_status(link_a)) || fs::exists(fs::symlink_status(link_b))) {
    die(args[0] + " left its links behind");
  }
  return turn;
}

}  // namespace
}  // namespace movri::bench

int main() {
  using namespace movri::bench;
  namespace fs = std::filesystem;
  fs::path home = make_private_home();
  fs::path links = home / ".movri" / "vsp";
  fs::path socat_a = home / "socat-a", socat_b = home / "socat-b";
  std::vector<double> ctl_start, ctl_stop, socat_start, socat_stop;
  for (int i = 0; i < turns; ++i) {
    Turn ctl = time_turn({MOVRI_CTL, "run", "bench"}, links / "bench-a", links / "bench-b");
    ctl_start.push_back(ctl.start_ms);
    ctl_stop.push_back(ctl.stop_ms);
    Turn socat = time_turn({"socat", "pty,raw,echo=0,link=" + socat_a.string(), "pty,raw,echo=0,link=" + socat_b.string()},
                           socat_a, socat_b);
    socat_start.push_back(socat.start_ms);
    socat_stop.push_back(socat.stop_ms);
  }
  fs::remove_all(home);
  std::printf("%d turns each, median (min-max), ms\n", turns);
  std::printf("%-32s %-22s %s\n", "", "start to links open", "SIGTERM to gone");
  std::printf("%-32s %-22s %s\n", "movri-vsp-ctl run", spread_text(ctl_start, "%.2f (%.2f-%.2f)").c_str(),
              spread_text(ctl_stop, "%.2f (%.2f-%.2f)").c_str());
  std::printf("%-32s %-22s %s\n", "socat pty,raw,echo=0 (two links)", spread_text(socat_start, "%.2f (%.2f-%.2f)").c_str(),
              spread_text(socat_stop, "%.2f (%.2f-%.2f)").c_str());
  return 0;
}
