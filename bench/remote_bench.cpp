// A remote serial port through ser2net on loopback, three bridges in one run:
// our remote pair over raw TCP, our remote pair over telnet with RFC 2217,
// and socat (pty,raw,echo=0,link=L tcp:127.0.0.1:PORT). Each has a
// pseudo-terminal of its own as the device, served by a ser2net of its own
// (a raw TCP accepter for socat and ours over TCP, telnet(rfc2217) for ours
// over RFC 2217). Throughput both ways through link, bridge, ser2net and
// device, one-byte round trips, and the CPU time each bridge used (ours: this
// process's CPU time minus the benchmark's own threads').
//
//   build/bench/remote_bench

#include "bench/bench_support.h"
#include "core/manager.h"
#include "core/tests/serial_server.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <time.h>
#include <vector>

namespace movri::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t transfer_size = 16u << 20;
constexpr std::size_t write_block = 64u << 10;
constexpr int latency_rounds = 2000;
constexpr int warm_up_rounds = 100;
constexpr int repetitions = 5;

struct Bridge {
  std::string name;
  fs::path link;
  int device;  // the device pseudo-terminal's master
  std::function<double()> cpu_seconds;
  bool in_process = false;
};

struct Figures {
  std::vector<double> to_device, from_device, cpu, median_us, p99_us;
};

// transfer_size bytes from one end to the other, checked byte for byte;
// MiB/s, and the bridge's CPU seconds.
std::pair<double, double> transfer(const Bridge& bridge, int from, int to) {
  double cpu_before = bridge.cpu_seconds();
  auto moved = transfer_checked(from, to, transfer_size, write_block, "remote_bench: " + bridge.name);
  return {moved.mib_per_second, bridge.cpu_seconds() - cpu_before - (bridge.in_process ? moved.endpoints_cpu : 0)};
}

void measure(const Bridge& bridge, int link, Figures& figures) {
  auto [to_device, cpu_to] = transfer(bridge, link, bridge.device);
  auto [from_device, cpu_from] = transfer(bridge, bridge.device, link);
  figures.to_device.push_back(to_device);
  figures.from_device.push_back(from_device);
  figures.cpu.push_back(cpu_to + cpu_from);

  time_round_trips(link, bridge.device, warm_up_rounds);
  RoundTrips rounds = time_round_trips(link, bridge.device, latency_rounds);
  figures.median_us.push_back(rounds.median_us);
  figures.p99_us.push_back(rounds.p99_us);
}

int run() {
  fs::path home = make_private_home();
  auto manager = std::make_unique<PairManager>();
  struct Served {
    testing::DevicePty device;
    std::unique_ptr<testing::SerialServer> server;
  };
  std::vector<std::unique_ptr<Served>> served;
  auto serve = [&](testing::ServerKind kind) -> Served& {
    auto& one = *served.emplace_back(std::make_unique<Served>());
    fs::path folder = home / ("server" + std::to_string(served.size()));
    fs::create_directory(folder);
    one.server = std::make_unique<testing::SerialServer>(kind, folder, one.device.path);
    return one;
  };
  auto ours = [&](const std::string& scheme, testing::ServerKind kind) {
    Served& one = serve(kind);
    auto pair = manager->create_pair({ProviderKind::rfc2217, scheme, {}, one.server->address()});
    if (!pair) {
      std::fprintf(stderr, "remote_bench: %s\n", pair.error().text().c_str());
      std::exit(1);
    }
    return Bridge{"movri " + scheme, pair->port_a, one.device.master.get(),
                  [] { return seconds_of(CLOCK_PROCESS_CPUTIME_ID); }, true};
  };

  std::vector<Bridge> bridges = {ours("tcp", testing::ServerKind::ser2net_tcp),
                                 ours("rfc2217", testing::ServerKind::ser2net_rfc2217)};
  Served& for_socat = serve(testing::ServerKind::ser2net_tcp);
  pid_t socat = start_socat_to_tcp(home / "socat", for_socat.server->port());
  bridges.push_back({"socat", home / "socat", for_socat.device.master.get(),
                     [socat] { return process_cpu_seconds(socat); }});
  std::vector<UniqueFd> links;
  for (const auto& bridge : bridges) links.push_back(open_port(bridge.link));

  std::vector<Figures> figures(bridges.size());
  for (int turn = 0; turn < repetitions; ++turn)
    for (std::size_t i = 0; i < bridges.size(); ++i) measure(bridges[i], links[i].get(), figures[i]);

  double load = 0;
  ::getloadavg(&load, 1);
  std::printf("median (range) of %d turns; %d MiB each way through ser2net; %d one-byte round trips "
              "link->device->link; load average %.1f\n",
              repetitions, static_cast<int>(transfer_size >> 20), latency_rounds, load);
  std::printf("bridge | to device MiB/s | from device MiB/s | CPU s for both | round trip median us | p99 us\n");
  for (std::size_t i = 0; i < bridges.size(); ++i) {
    std::printf("%s | %s | %s | %s | %s | %s\n", bridges[i].name.c_str(),
                spread_text(figures[i].to_device, "%.1f (%.1f-%.1f)").c_str(),
                spread_text(figures[i].from_device, "%.1f (%.1f-%.1f)").c_str(),
                spread_text(figures[i].cpu, "%.3f (%.3f-%.3f)").c_str(),
                spread_text(figures[i].median_us, "%.0f (%.0f-%.0f)").c_str(),
                spread_text(figures[i].p99_us, "%.0f (%.0f-%.0f)").c_str());
  }

  links.clear();
  stop_process(socat);
  manager.reset();
  served.clear();
  fs::remove_all(home);
  return 0;
}

}  // namespace
}  // namespace movri::bench

int main() { return movri::bench::run(); }
