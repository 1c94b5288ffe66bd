// One pair, four bridges in one run: ours, ours with the pair's traffic
// monitor on (default 1 MiB ring), socat, and a plain blocking read/write
// loop per direction (bench/blocking_bridge.cpp). Throughput of a 64 MiB
// one-way transfer, one-byte round-trip latency, and the CPU time each
// bridge used.
//
// Our pair is created through the core in this process; its CPU time is this
// process's CPU time minus what the benchmark's own reading and writing
// threads used. The peers run as processes; their CPU time is read from
// /proc/<pid>/stat (10 ms resolution).
//
//   build/bench/bridge_bench [movri|monitor|socat|loop]   (one bridge only, for profiling)

#include "bench/bench_support.h"
#include "core/manager.h"

#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace movri::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t transfer_size = 64u << 20;
constexpr std::size_t write_block = 64u << 10;
constexpr int latency_rounds = 5000;
constexpr int warm_up_rounds = 200;
constexpr int repetitions = 5;

// A bridge under test: its two endpoints and a reading of its CPU time.
struct Bridge {
  std::string name;
  fs::path port_a;
  fs::path port_b;
  std::function<double()> cpu_seconds;
  bool in_process = false;  // its CPU reading includes the benchmark's own threads
};

struct Figures {
  std::vector<double> mib_per_second, transfer_cpu, median_us, p99_us, rounds_cpu;
};

// 64 MiB from A to B, checked byte for byte.
void measure_transfer(const Bridge& bridge, int side_a, int side_b, Figures& figures) {
  double cpu_before = bridge.cpu_seconds();
  auto moved = transfer_checked(side_a, side_b, transfer_size, write_block, "bridge_bench: " + bridge.name);
  figures.mib_per_second.push_back(moved.mib_per_second);
  figures.transfer_cpu.push_back(bridge.cpu_seconds() - cpu_before - (bridge.in_process ? moved.endpoints_cpu : 0));
}

// One byte A to B, and back B to A, per round.
void measure_latency(const Bridge& bridge, int side_a, int side_b, Figures& figures) {
  time_round_trips(side_a, side_b, warm_up_rounds);
  double cpu_before = bridge.cpu_seconds();
  double own_before = seconds_of(CLOCK_THREAD_CPUTIME_ID);
  RoundTrips rounds = time_round_trips(side_a, side_b, latency_rounds);
  double own_cpu = seconds_of(CLOCK_THREAD_CPUTIME_ID) - own_before;
  figures.median_us.push_back(rounds.median_us);
  figures.p99_us.push_back(rounds.p99_us);
  figures.rounds_cpu.push_back(bridge.cpu_seconds() - cpu_before - (bridge.in_process ? own_cpu : 0));
}

void print_row(const std::string& name, const Figures& figures) {
  std::printf("%-7s | %s | %s | %s | %s | %s\n", name.c_str(),
              spread_text(figures.mib_per_second, "%.1f (%.1f-%.1f)").c_str(),
              spread_text(figures.transfer_cpu, "%.3f (%.3f-%.3f)").c_str(),
              spread_text(figures.median_us, "%.1f (%.1f-%.1f)").c_str(),
              spread_text(figures.p99_us, "%.0f (%.0f-%.0f)").c_str(),
              spread_text(figures.rounds_cpu, "%.3f (%.3f-%.3f)").c_str());
}

double load_average() {
  double load = 0;
  ::getloadavg(&load, 1);
  return load;
}

int run(std::string_view only) {
  fs::path home = make_private_home();
  auto manager = std::make_unique<PairManager>();
  auto pair = manager->create_pair({ProviderKind::pty, "bench", {}, {}});
  auto monitored = manager->create_pair({ProviderKind::pty, "monitored", {}, {}});
  if (!pair || !monitored) {
    std::fprintf(stderr, "bridge_bench: %s\n", (pair ? monitored : pair).error().text().c_str());
    return 1;
  }
  if (auto started = manager->monitor_start(monitored->id, TrafficMonitor::default_capacity); !started) {
    std::fprintf(stderr, "bridge_bench: %s\n", started.error().c_str());
    return 1;
  }
  pid_t socat = start_socat(home / "socat-a", home / "socat-b");
  pid_t loop = start_blocking_bridge(home / "loop-a", home / "loop-b");

  std::vector<Bridge> all = {
      {"movri", pair->port_a, pair->port_b, [] { return seconds_of(CLOCK_PROCESS_CPUTIME_ID); }, true},
      {"monitor", monitored->port_a, monitored->port_b, [] { return seconds_of(CLOCK_PROCESS_CPUTIME_ID); }, true},
      {"socat", home / "socat-a", home / "socat-b", [socat] { return process_cpu_seconds(socat); }},
      {"loop", home / "loop-a", home / "loop-b", [loop] { return process_cpu_seconds(loop); }},
  };
  std::vector<Bridge> bridges;
  for (auto& bridge : all)
    if (only.empty() || only == bridge.name) bridges.push_back(bridge);
  std::vector<UniqueFd> ends;
  for (const auto& bridge : bridges) {
    ends.push_back(open_port(bridge.port_a));
    ends.push_back(open_port(bridge.port_b));
  }

  // The bridges take turns, so that a burst of load elsewhere on the machine
  // does not fall on one of them only.
  double load_before = load_average();
  std::vector<Figures> figures(bridges.size());
  for (int run = 0; run < repetitions; ++run) {
    for (std::size_t i = 0; i < bridges.size(); ++i) {
      measure_transfer(bridges[i], ends[2 * i].get(), ends[2 * i + 1].get(), figures[i]);
      measure_latency(bridges[i], ends[2 * i].get(), ends[2 * i + 1].get(), figures[i]);
    }
  }

  std::printf("median (range) of %d turns; 64 MiB one way A->B; %d one-byte round trips A->B->A; "
              "load average %.1f before, %.1f after\n",
              repetitions, latency_rounds, load_before, load_average());
  std::printf("bridge | MiB/s | CPU s per 64 MiB | round trip median us | p99 us | CPU s for the rounds\n");
  for (std::size_t i = 0; i < bridges.size(); ++i) print_row(bridges[i].name, figures[i]);

  ends.clear();
  stop_process(socat);
  stop_process(loop);
  manager.reset();
  fs::remove_all(home);
  return 0;
}

}  // namespace
}  // namespace movri::bench

int main(int argc, char** argv) { return movri::bench::run(argc > 1 ? argv[1] : ""); }
