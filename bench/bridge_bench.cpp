// Our PTY bridge against socat's, in one run: throughput of a 64 MiB one-way
// transfer, one-byte round-trip latency, and the CPU time each bridge used.
//
// Our pair is created through the core in this process; the bridge's CPU time
// is this process's CPU time minus what the benchmark's own reading and
// writing threads used. socat's is read from its /proc stat.

#include "app/runtime.h"
#include "core/manager.h"
#include "core/unique_fd.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace movri {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t transfer_size = 64u << 20;
constexpr std::size_t write_block = 64u << 10;
constexpr int latency_rounds = 5000;
constexpr int warm_up_rounds = 200;
constexpr int repetitions = 5;

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "bridge_bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

double seconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

UniqueFd open_port(const fs::path& link) {
  UniqueFd fd(::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!fd) die("open " + link.string());
  termios attributes{};
  ::tcgetattr(fd.get(), &attributes);
  ::cfmakeraw(&attributes);
  ::tcsetattr(fd.get(), TCSANOW, &attributes);
  return fd;
}

void write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) die("write");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void read_exactly(int fd, char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) die("read");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

char pattern(std::size_t i) { return static_cast<char>((i * 7) % 251); }

// A bridge under test: its two endpoints and a reading of its CPU time.
struct Bridge {
  std::string name;
  fs::path port_a;
  fs::path port_b;
  std::function<double()> cpu_seconds;
};

struct Transfer {
  double mib_per_second = 0;
  double cpu = 0;
};

struct Latency {
  double median_us = 0;
  double p99_us = 0;
  double cpu = 0;
};

// 64 MiB from A to B. The CPU the benchmark's own threads spend is subtracted
// when the bridge runs in this process.
Transfer measure_transfer(const Bridge& bridge, int side_a, int side_b, bool subtract_own_threads) {
  double cpu_before = bridge.cpu_seconds();
  double writer_cpu = 0;
  auto started = Clock::now();
  std::thread writer([&] {
    double begin = seconds(CLOCK_THREAD_CPUTIME_ID);
    std::vector<char> block(write_block);
    for (std::size_t sent = 0; sent < transfer_size; sent += block.size()) {
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = pattern(sent + i);
      write_all(side_a, block.data(), block.size());
    }
    writer_cpu = seconds(CLOCK_THREAD_CPUTIME_ID) - begin;
  });
  double reader_begin = seconds(CLOCK_THREAD_CPUTIME_ID);
  std::vector<char> received(write_block);
  std::size_t total = 0;
  bool intact = true;
  while (total < transfer_size) {
    ssize_t n = ::read(side_b, received.data(), std::min(received.size(), transfer_size - total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) die("read during the transfer");
    for (ssize_t i = 0; i < n; ++i) intact &= received[static_cast<std::size_t>(i)] == pattern(total + i);
    total += static_cast<std::size_t>(n);
  }
  double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  double reader_cpu = seconds(CLOCK_THREAD_CPUTIME_ID) - reader_begin;
  writer.join();
  if (!intact) {
    std::fprintf(stderr, "bridge_bench: %s corrupted the transfer\n", bridge.name.c_str());
    std::exit(1);
  }
  return {static_cast<double>(transfer_size) / (1 << 20) / elapsed,
          bridge.cpu_seconds() - cpu_before - (subtract_own_threads ? writer_cpu + reader_cpu : 0)};
}

// One byte A to B, and back B to A, per round.
Latency measure_latency(const Bridge& bridge, int side_a, int side_b, bool subtract_own_threads) {
  char byte = 'x';
  auto round_trip = [&] {
    write_all(side_a, &byte, 1);
    read_exactly(side_b, &byte, 1);
    write_all(side_b, &byte, 1);
    read_exactly(side_a, &byte, 1);
  };
  for (int i = 0; i < warm_up_rounds; ++i) round_trip();
  std::vector<double> rounds;
  rounds.reserve(latency_rounds);
  double cpu_before = bridge.cpu_seconds();
  double own_before = seconds(CLOCK_THREAD_CPUTIME_ID);
  for (int i = 0; i < latency_rounds; ++i) {
    auto begin = Clock::now();
    round_trip();
    rounds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
  }
  double own_cpu = seconds(CLOCK_THREAD_CPUTIME_ID) - own_before;
  std::sort(rounds.begin(), rounds.end());
  return {rounds[rounds.size() / 2], rounds[rounds.size() * 99 / 100],
          bridge.cpu_seconds() - cpu_before - (subtract_own_threads ? own_cpu : 0)};
}

template <class T>
T median_by(std::vector<T> runs, double T::*figure) {
  std::sort(runs.begin(), runs.end(), [&](const T& a, const T& b) { return a.*figure < b.*figure; });
  return runs[runs.size() / 2];
}

// utime + stime of a process, from /proc/<pid>/stat.
double process_cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14) utime = std::stoull(field);
    if (index == 15) {
      stime = std::stoull(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

pid_t start_socat(const fs::path& link_a, const fs::path& link_b) {
  std::string a = "pty,raw,echo=0,link=" + link_a.string();
  std::string b = "pty,raw,echo=0,link=" + link_b.string();
  char* argv[] = {const_cast<char*>("socat"), a.data(), b.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "socat", nullptr, nullptr, argv, environ) != 0) die("start socat");
  auto deadline = Clock::now() + std::chrono::seconds(5);
  while (!(fs::exists(link_a) && fs::exists(link_b))) {
    if (Clock::now() > deadline) die("socat made no links");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pid;
}

void print(const std::string& name, const Transfer& transfer, const Latency& latency) {
  std::printf("%-6s %9.1f MiB/s %8.3f s | %9.1f us %9.1f us %8.3f s\n", name.c_str(), transfer.mib_per_second,
              transfer.cpu, latency.median_us, latency.p99_us, latency.cpu);
}

// With an argument ("movri" or "socat"), only that bridge is measured (for profiling).
int run(std::string_view only) {
  // Our links go to a private folder, not to the user's.
  std::string home = (fs::temp_directory_path() / "movri-bench-XXXXXX").string();
  if (::mkdtemp(home.data()) == nullptr) die("mkdtemp");
  ::setenv("HOME", home.c_str(), 1);

  // MOVRI_BENCH_WORKERS overrides the runtime's worker count, to see what
  // handing readiness events between worker threads costs.
  const char* workers = std::getenv("MOVRI_BENCH_WORKERS");
  Runtime runtime(workers != nullptr ? static_cast<unsigned>(std::atoi(workers)) : Runtime::default_worker_count());
  auto manager = std::make_unique<PairManager>();
  auto pair = manager->create_pair({ProviderKind::pty, "bench", {}, {}});
  if (!pair) {
    std::fprintf(stderr, "bridge_bench: %s\n", pair.error().text().c_str());
    return 1;
  }
  fs::path socat_a = fs::path(home) / "socat-a";
  fs::path socat_b = fs::path(home) / "socat-b";
  pid_t socat = start_socat(socat_a, socat_b);

  Bridge ours{"movri", pair->port_a, pair->port_b, [] { return seconds(CLOCK_PROCESS_CPUTIME_ID); }};
  Bridge theirs{"socat", socat_a, socat_b, [socat] { return process_cpu_seconds(socat); }};

  std::vector<const Bridge*> bridges;
  for (const Bridge* bridge : {&ours, &theirs})
    if (only.empty() || only == bridge->name) bridges.push_back(bridge);
  std::vector<UniqueFd> ends;
  for (const Bridge* bridge : bridges) {
    ends.push_back(open_port(bridge->port_a));
    ends.push_back(open_port(bridge->port_b));
  }

  // The bridges take turns, so that a burst of load elsewhere on the machine
  // does not fall on one of them only; each figure is the median of the runs.
  std::vector<std::vector<Transfer>> transfers(bridges.size());
  std::vector<std::vector<Latency>> latencies(bridges.size());
  for (int run = 0; run < repetitions; ++run) {
    for (std::size_t i = 0; i < bridges.size(); ++i) {
      bool in_process = bridges[i] == &ours;
      transfers[i].push_back(measure_transfer(*bridges[i], ends[2 * i].get(), ends[2 * i + 1].get(), in_process));
      latencies[i].push_back(measure_latency(*bridges[i], ends[2 * i].get(), ends[2 * i + 1].get(), in_process));
    }
  }

  std::printf("median of %d runs; 64 MiB one way A->B; %d one-byte round trips A->B->A; CPU = the bridge's\n",
              repetitions, latency_rounds);
  std::printf("%-6s %15s %10s | %12s %12s %10s\n", "bridge", "throughput", "CPU", "median", "p99", "CPU");
  for (std::size_t i = 0; i < bridges.size(); ++i)
    print(bridges[i]->name, median_by(transfers[i], &Transfer::mib_per_second),
          median_by(latencies[i], &Latency::median_us));

  ends.clear();
  ::kill(socat, SIGTERM);
  ::waitpid(socat, nullptr, 0);
  manager.reset();
  fs::remove_all(home);
  return 0;
}

}  // namespace
}  // namespace movri

int main(int argc, char** argv) { return movri::run(argc > 1 ? argv[1] : ""); }
