// Our RFC 2217 server against ser2net, serving the same pseudo-terminal (it
// stands for a device) on loopback, by turns in one run. The client of both
// is our remote pair (rfc2217://), so what differs is the server alone.
// Throughput both ways through link, client, server and device, checked byte
// for byte, and one-byte round trips link->device->link.
//
//   build/bench/serve_bench [turns]

#include "bench/bench_support.h"
#include "core/manager.h"
#include "core/serving/served_ports.h"
#include "core/tests/serial_server.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace movri::bench {
namespace {

namespace fs = std::filesystem;

// 16 MiB, which is 256 whole blocks of write_block; run shifts it back by 20 bits to print 16.
constexpr std::size_t transfer_size = 16u << 20;
constexpr std::size_t write_block = 64u << 10;
constexpr int latency_rounds = 2000;
constexpr int warm_up_rounds = 100;

// One call of measure adds one value to each vector, so three turns leave three values each for
// the median and range.
struct Figures {
  std::vector<double> to_device, from_device, median_us, p99_us;
};

// Makes a client pair of its own for address, moves the data both ways, times the round trips and
// removes the pair, so no connection carries over from one turn to the next. The device descriptor
// is borrowed: run keeps it open. If the pair can't be made, the whole program ends with status 1.
void measure(PairManager& manager, const std::string& name, const std::string& address, int device,
             Figures& figures) {
  auto pair = manager.create_pair({ProviderKind::rfc2217, name, {}, address});
  if (!pair) {
    std::fprintf(stderr, "serve_bench: %s\n", pair.error().text().c_str());
    std::exit(1);
  }
  {
    // The inner block closes this descriptor before the pair behind it is removed.
    UniqueFd link = open_port(pair->port_a);
    figures.to_device.push_back(
        transfer_checked(link.get(), device, transfer_size, write_block, "serve_bench: " + name).mib_per_second);
    figures.from_device.push_back(
        transfer_checked(device, link.get(), transfer_size, write_block, "serve_bench: " + name).mib_per_second);
    // The result is dropped on purpose: these 100 rounds only warm the path up, and the figures
    // come from the 2000 that follow.
    time_round_trips(link.get(), device, warm_up_rounds);
    RoundTrips rounds = time_round_trips(link.get(), device, latency_rounds);
    figures.median_us.push_back(rounds.median_us);
    figures.p99_us.push_back(rounds.p99_us);
  }
  (void)manager.remove_pair(pair->id);
}

int run(int turns) {
  fs::path home = make_private_home();
  auto manager = std::make_unique<PairManager>();
  ServedPorts ours;
  testing::DevicePty device;
  fs::create_directory(home / "ser2net");
  testing::SerialServer ser2net(testing::ServerKind::ser2net_rfc2217, home / "ser2net", device.path);
  // Stopped right after it is set up, because the first turn belongs to our server and both use
  // the same device. From here on one server is stopped before the other starts.
  ser2net.kill();

  Figures movri_figures, ser2net_figures;
  // Taking turns spreads a change in the machine's load over both servers instead of charging it
  // to one.
  for (int turn = 0; turn < turns; ++turn) {
    auto served = ours.serve({"device", LineSide::a, device.path, std::nullopt, ServeMode::rfc2217, {}});
    if (!served) {
      std::fprintf(stderr, "serve_bench: %s\n", served.error().c_str());
      return 1;
    }
    measure(*manager, "movri", "rfc2217://" + served->address, device.master.get(), movri_figures);
    (void)ours.unserve("device", std::nullopt);

    ser2net.start();
    measure(*manager, "ser2net", ser2net.address(), device.master.get(), ser2net_figures);
    ser2net.kill();
  }

  double load = 0;
  ::getloadavg(&load, 1);
  std::printf("median (range) of %d turns; %d MiB each way; %d one-byte round trips link->device->link; "
              "load average %.1f\n",
              turns, static_cast<int>(transfer_size >> 20), latency_rounds, load);
  std::printf("server | to device MiB/s | from device MiB/s | round trip median us | p99 us\n");
  // Pointers, since an initializer list would otherwise copy the vectors.
  for (auto [name, figures] : {std::pair{"movri", &movri_figures}, std::pair{"ser2net", &ser2net_figures}}) {
    std::printf("%s | %s | %s | %s | %s\n", name, spread_text(figures->to_device, "%.1f (%.1f-%.1f)").c_str(),
                spread_text(figures->from_device, "%.1f (%.1f-%.1f)").c_str(),
                spread_text(figures->median_us, "%.0f (%.0f-%.0f)").c_str(),
                spread_text(figures->p99_us, "%.0f (%.0f-%.0f)").c_str());
  }
  // The manager goes first, while the home folder still exists.
  manager.reset();
  fs::remove_all(home);
  return 0;
}

}  // namespace
}  // namespace movri::bench

int main(int argc, char** argv) { return movri::bench::run(argc > 1 ? std::atoi(argv[1]) : 3); }
