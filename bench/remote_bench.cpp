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

#include <algorithm>
#include <chrono>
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
using Clock = std::chrono::steady_clock;

constexpr std::size_t transfer_size = 16u << 20;
constexpr std::size_t write_block = 64u << 10;
constexpr int latency_rounds = 2000;
constexpr int warm_up_rounds = 100;
constexpr int repetitions = 5;

char pattern(std::size_t i) { return static_cast<char>((i * 7) % 251); }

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
  double writer_cpu = 0;
  auto started = Clock::now();
  std::thread writer([&] {
    double begin = seconds_of(CLOCK_THREAD_CPUTIME_ID);
    std::vector<char> block(write_block);
    for (std::size_t sent = 0; sent < transfer_size; sent += block.size()) {
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = pattern(sent + i);
      write_all(from, block.data(), block.size());
    }
    writer_cpu = seconds_of(CLOCK_THREAD_CPUTIME_ID) - begin;
  });
  double reader_begin = seconds_of(CLOCK_THREAD_CPUTIME_ID);
  std::vector<char> received(write_block);
  std::size_t total = 0;
  bool intact = true;
  while (total < transfer_size) {
    ssize_t n = ::read(to, received.data(), std::min(received.size(), transfer_size - total));
    if (n <= 0) die("read during the transfer");
    for (ssize_t i = 0; i < n; ++i) intact &= received[static_cast<std::size_t>(i)] == pattern(total + i);
    total += static_cast<std::size_t>(n);
  }
  double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  double reader_cpu = seconds_of(CLOCK_THREAD_CPUTIME_ID) - reader_begin;
  writer.join();
  if (!intact) {
    std::fprintf(stderr, "remote_bench: %s corrupted the transfer\n", bridge.name.c_str());
    std::exit(1);
  }
  double cpu = bridge.cpu_seconds() - cpu_before - (bridge.in_process ? writer_cpu + reader_cpu : 0);
  return {static_cast<double>(transfer_size) / (1 << 20) / elapsed, cpu};
}

void measure(const Bridge& bridge, int link, Figures& figures) {
  auto [to_device, cpu_to] = transfer(bridge, link, bridge.device);
  auto [from_device, cpu_from] = transfer(bridge, bridge.device, link);
  figures.to_device.push_back(to_device);
  figures.from_device.push_back(from_device);
  figures.cpu.push_back(cpu_to + cpu_from);

  char byte = 'x';
  auto round_trip = [&] {
    write_all(link, &byte, 1);
    read_exactly(bridge.device, &byte, 1);
    write_all(bridge.device, &byte, 1);
    read_exactly(link, &byte, 1);
  };
  for (int i = 0; i < warm_up_rounds; ++i) round_trip();
  std::vector<double> rounds;
  for (int i = 0; i < latency_rounds; ++i) {
    auto begin = Clock::now();
    round_trip();
    rounds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
  }
  std::sort(rounds.begin(), rounds.end());
  figures.median_us.push_back(rounds[rounds.size() / 2]);
  figures.p99_us.push_back(rounds[rounds.size() * 99 / 100]);
}

std::string cell(const std::vector<double>& values, const char* format) {
  Spread s = spread_of(values);
  char text[80];
  std::snprintf(text, sizeof text, format, s.median, s.low, s.high);
  return text;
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
                cell(figures[i].to_device, "%.1f (%.1f-%.1f)").c_str(),
                cell(figures[i].from_device, "%.1f (%.1f-%.1f)").c_str(),
                cell(figures[i].cpu, "%.3f (%.3f-%.3f)").c_str(),
                cell(figures[i].median_us, "%.0f (%.0f-%.0f)").c_str(),
                cell(figures[i].p99_us, "%.0f (%.0f-%.0f)").c_str());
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
