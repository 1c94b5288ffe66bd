// What seeded faults cost when they make none: two pairs in the same
// process, one with faults configured on both directions at probability
// zero (a seed, no delay), one with faults off, taking turns. Throughput of
// 64 MiB A to B, checked byte for byte (a fault at zero must change
// nothing), and the round trip of one byte; the median of the turns with
// the range seen.

#include "bench/bench_support.h"
#include "core/manager.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace movri::bench {
namespace {

constexpr std::size_t transfer_size = 64u << 20;
constexpr std::size_t write_block = 64u << 10;
constexpr int latency_rounds = 3000;

struct Figures {
  std::vector<double> mib_per_second, median_us;
};

int run(int turns) {
  std::filesystem::path home = make_private_home();
  ::setenv("HOME", home.c_str(), 1);
  {
    PairManager manager;
    auto off = manager.create_pair({ProviderKind::pty, "off", {}, {}});
    auto zero = manager.create_pair({ProviderKind::pty, "zero", {}, {}});
    if (!off || !zero) die("cannot create the pairs");
    FaultPlan plan;
    plan.seed = 7;
    for (TrafficDirection dir : {TrafficDirection::a_to_b, TrafficDirection::b_to_a})
      if (!manager.set_faults(zero->id, dir, plan)) die("cannot set the faults");
    struct Side {
      const char* name;
      UniqueFd a, b;
      Figures figures;
    } sides[] = {{"faults off", open_port(off->port_a), open_port(off->port_b), {}},
                 {"faults at zero", open_port(zero->port_a), open_port(zero->port_b), {}}};
    for (int turn = 0; turn < turns; ++turn) {
      for (Side& side : sides) {
        side.figures.mib_per_second.push_back(
            transfer_checked(side.a.get(), side.b.get(), transfer_size, write_block, side.name).mib_per_second);
        side.figures.median_us.push_back(time_round_trips(side.a.get(), side.b.get(), latency_rounds).median_us);
      }
    }
    std::printf("%-16s %-28s %s\n", "", "MiB/s (range)", "round trip us (range)");
    for (const Side& side : sides)
      std::printf("%-16s %-28s %s\n", side.name, spread_text(side.figures.mib_per_second, "%.0f (%.0f-%.0f)").c_str(),
                  spread_text(side.figures.median_us, "%.1f (%.1f-%.1f)").c_str());
    double ratio = spread_of(sides[1].figures.mib_per_second).median / spread_of(sides[0].figures.mib_per_second).median;
    std::printf("faults at zero / off, throughput: %.3f\n", ratio);
    auto counts = manager.faults();
    for (const auto& each : counts)
      if (each["id"] == zero->id)
        std::printf("faults made: %s\n", each["a_to_b"]["counts"].dump().c_str());
  }
  std::filesystem::remove_all(home);
  return 0;
}

}  // namespace
}  // namespace movri::bench

int main(int argc, char** argv) { return movri::bench::run(argc > 1 ? std::atoi(argv[1]) : 3); }
