// Baud pacing's accuracy: at each rate, a sender writes two seconds' worth of
// bytes at side A of a paced pair (8N1, set with tcsetattr as a serial program
// does) and side B reads them. The figure is the delivered rate against what
// the line carries, timed from the first read at B (which already waited for
// one chunk's line time) to the last; the median of three turns, the range in
// brackets. A pace at 100 % is exact; the goal is within 2 %.
//
//   build/bench/pacing_bench

#include "bench/bench_support.h"
#include "core/manager.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace movri::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int repetitions = 3;
constexpr double seconds_of_traffic = 2.0;

// Percent of the line rate one paced transfer reached.
double paced_percent(PairManager& manager, speed_t speed, unsigned baud) {
  auto pair = manager.create_pair({ProviderKind::pty, {}, {}, {}});
  if (!pair) die(pair.error().text());
  UniqueFd side_a = open_port(pair->port_a);
  UniqueFd side_b = open_port(pair->port_b);
  termios attributes{};
  ::tcgetattr(side_a.get(), &attributes);
  ::cfsetspeed(&attributes, speed);
  ::tcsetattr(side_a.get(), TCSANOW, &attributes);
  if (!manager.set_pacing(pair->id, true)) die("pacing");

  const double bytes_per_second = baud / 10.0;
  const auto count = static_cast<std::size_t>(bytes_per_second * seconds_of_traffic);
  std::vector<char> sent(count, 'p');
  std::thread writer([&] { write_all(side_a.get(), sent.data(), sent.size()); });
  std::vector<char> buffer(65536);
  std::size_t arrived = 0, first_read = 0;
  Clock::time_point first, last;
  while (arrived < count) {
    ssize_t got = ::read(side_b.get(), buffer.data(), buffer.size());
    if (got <= 0) die("read at side B");
    if (arrived == 0) first = Clock::now(), first_read = static_cast<std::size_t>(got);
    arrived += static_cast<std::size_t>(got);
  }
  last = Clock::now();
  writer.join();
  (void)manager.remove_pair(pair->id);
  double took = std::chrono::duration<double>(last - first).count();
  return (count - first_read) / took / bytes_per_second * 100;
}

}  // namespace
}  // namespace movri::bench

int main() {
  using namespace movri::bench;
  auto home = make_private_home();
  const struct {
    speed_t speed;
    unsigned baud;
  } rates[] = {{B300, 300}, {B9600, 9600}, {B115200, 115200}, {B921600, 921600}, {B4000000, 4000000}};
  std::printf("paced 8N1 transfers of %.0f s, median (range) of %d turns; %% of the line rate\n",
              seconds_of_traffic, repetitions);
  {
    movri::PairManager manager;
    for (const auto& rate : rates) {
      std::vector<double> percents;
      for (int turn = 0; turn < repetitions; ++turn) percents.push_back(paced_percent(manager, rate.speed, rate.baud));
      Spread spread = spread_of(percents);
      std::printf("%8u baud | %.2f %% (%.2f-%.2f)\n", rate.baud, spread.median, spread.low, spread.high);
    }
  }
  std::filesystem::remove_all(home);
}
