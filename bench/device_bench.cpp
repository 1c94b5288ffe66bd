// A program through a device pair's link against the same program on the
// device directly, by turns in one run. A pseudo-terminal stands for the
// device: the program opens its slave (directly, or through the pair, which
// opens it as its device), and the benchmark plays the device's far end on
// its master. Throughput both ways, checked byte for byte, and one-byte round
// trips program -> far end -> program; the pair's figures against the direct
// ones of the same turn, and socat in front of the same device as a second
// bridge through the same extra pseudo-terminal.
//
//   build/bench/device_bench [turns]

#include "bench/bench_support.h"
#include "core/manager.h"
#include "core/tests/serial_server.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace movri::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t transfer_size = 64u << 20;
constexpr std::size_t write_block = 64u << 10;
constexpr int latency_rounds = 5000;
constexpr int warm_up_rounds = 200;

struct Figures {
  std::vector<double> to_device, from_device, median_us, p99_us;
  // The bridge's context switches (each a wake-up) per MiB moved, over both transfers.
  std::vector<double> switches_per_mib;
};

// The program's side: the link or the device, opened as a serial program opens
// it; bridge_switches, when there is a bridge, counts its context switches so far.
void measure(const fs::path& program_side, int far_end, const std::string& who, Figures& figures,
             const std::function<long()>& bridge_switches = {}) {
  UniqueFd program = open_port(program_side);
  long switches_before = bridge_switches ? bridge_switches() : 0;
  figures.to_device.push_back(
      transfer_checked(program.get(), far_end, transfer_size, write_block, "device_bench: " + who).mib_per_second);
  figures.from_device.push_back(
      transfer_checked(far_end, program.get(), transfer_size, write_block, "device_bench: " + who).mib_per_second);
  if (bridge_switches)
    figures.switches_per_mib.push_back(static_cast<double>(bridge_switches() - switches_before) /
                                       static_cast<double>(2 * (transfer_size >> 20)));
  time_round_trips(program.get(), far_end, warm_up_rounds);
  RoundTrips rounds = time_round_trips(program.get(), far_end, latency_rounds);
  figures.median_us.push_back(rounds.median_us);
  figures.p99_us.push_back(rounds.p99_us);
}

void measure_pair(PairManager& manager, const testing::DevicePty& device, Figures& figures) {
  auto pair = manager.create_pair({ProviderKind::device, "bench", {}, device.path});
  if (!pair) {
    std::fprintf(stderr, "device_bench: %s\n", pair.error().text().c_str());
    std::exit(1);
  }
  measure(pair->port_a, device.master.get(), "the device pair", figures,
          [] { return context_switches(::getpid(), "vsp-bridge"); });
  // Gives the device back (its exclusive use ends) before another turn opens it.
  (void)manager.remove_pair(pair->id);
}

// socat in front of the same device: a second bridge through the same extra
// pseudo-terminal, to tell what the extra terminal costs from what our bridge does.
void measure_socat(const fs::path& home, const testing::DevicePty& device, Figures& figures) {
  fs::path link = home / "socat-device";
  pid_t socat = start_socat_to_device(link, device.path);
  measure(link, device.master.get(), "socat", figures, [socat] { return context_switches(socat); });
  stop_process(socat);
}

// One figure over the direct one, turn by turn (for times, direct over it):
// above 1 it does better than the program on the device.
std::vector<double> ratios(const std::vector<double>& figure, const std::vector<double>& direct, bool time) {
  std::vector<double> out;
  for (std::size_t i = 0; i < figure.size(); ++i)
    out.push_back(time ? direct[i] / figure[i] : figure[i] / direct[i]);
  return out;
}

void print_ratios(const char* name, const Figures& figures, const Figures& direct) {
  const char* ratio = "%.2f (%.2f-%.2f)";
  std::printf("%s | %s | %s | %s | %s\n", name,
              spread_text(ratios(figures.to_device, direct.to_device, false), ratio).c_str(),
              spread_text(ratios(figures.from_device, direct.from_device, false), ratio).c_str(),
              spread_text(ratios(figures.median_us, direct.median_us, true), ratio).c_str(),
              spread_text(ratios(figures.p99_us, direct.p99_us, true), ratio).c_str());
}

int run(int turns) {
  fs::path home = make_private_home();
  auto manager = std::make_unique<PairManager>();
  testing::DevicePty device;

  Figures pair_figures, direct_figures, socat_figures;
  for (int turn = 0; turn < turns; ++turn) {
    // Which goes first turns round, so none always meets the machine as another left it.
    for (int step = 0; step < 3; ++step) {
      switch ((turn + step) % 3) {
        case 0: measure_pair(*manager, device, pair_figures); break;
        case 1: measure(device.path, device.master.get(), "the device directly", direct_figures); break;
        case 2: measure_socat(home, device, socat_figures); break;
      }
    }
  }

  double load = 0;
  ::getloadavg(&load, 1);
  std::printf("median (range) of %d turns; %d MiB each way in %d KiB writes; %d one-byte round trips "
              "program->far end->program; load average %.1f\n",
              turns, static_cast<int>(transfer_size >> 20), static_cast<int>(write_block >> 10), latency_rounds,
              load);
  std::printf("program on | to device MiB/s | from device MiB/s | round trip median us | p99 us | "
              "bridge wake-ups per MiB\n");
  for (auto [name, figures] : {std::pair{"device pair", &pair_figures}, std::pair{"device directly", &direct_figures},
                               std::pair{"socat in front", &socat_figures}}) {
    std::printf("%s | %s | %s | %s | %s | %s\n", name, spread_text(figures->to_device, "%.1f (%.1f-%.1f)").c_str(),
                spread_text(figures->from_device, "%.1f (%.1f-%.1f)").c_str(),
                spread_text(figures->median_us, "%.0f (%.0f-%.0f)").c_str(),
                spread_text(figures->p99_us, "%.0f (%.0f-%.0f)").c_str(),
                figures->switches_per_mib.empty() ? "-"
                                                  : spread_text(figures->switches_per_mib, "%.0f (%.0f-%.0f)").c_str());
  }
  print_ratios("pair / direct", pair_figures, direct_figures);
  print_ratios("socat / direct", socat_figures, direct_figures);
  std::printf("(turn by turn; round trips as direct time over the other's, so above 1 is quicker than direct)\n");
  manager.reset();
  fs::remove_all(home);
  return 0;
}

}  // namespace
}  // namespace movri::bench

int main(int argc, char** argv) { return movri::bench::run(argc > 1 ? std::atoi(argv[1]) : 5); }
