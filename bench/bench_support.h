#pragma once
// What the bridge benchmarks share: ports opened as a serial program opens
// them, exact reads and writes, the peers started as processes, and CPU,
// memory and wake-up readings from /proc.

#include "base/unique_fd.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace movri::bench {

[[noreturn]] void die(const std::string& what);

double seconds_of(clockid_t clock);

UniqueFd open_port(const std::filesystem::path& link);
void write_all(int fd, const char* data, std::size_t size);
void read_exactly(int fd, char* data, std::size_t size);

// What a checked transfer measured: its rate, and the CPU time of the two
// threads that wrote and read it (to take out of an in-process bridge's reading).
struct CheckedTransfer {
  double mib_per_second = 0;
  double endpoints_cpu = 0;
};
// size bytes of a fixed pattern written at from in blocks of block bytes (by a
// thread of its own) and read at to, checked byte for byte; ends the process
// naming who when a byte differs.
CheckedTransfer transfer_checked(int from, int to, std::size_t size, std::size_t block, const std::string& who);

// One byte from a to b and back again, rounds times, each round timed: the
// median and the 99th percentile of the rounds, in microseconds.
struct RoundTrips {
  double median_us = 0;
  double p99_us = 0;
};
RoundTrips time_round_trips(int a, int b, int rounds);

// Milliseconds since begin.
double ms_since(std::chrono::steady_clock::time_point begin);
// Whether link opens as a serial program opens it (O_RDWR|O_NOCTTY); closed again at once.
bool link_opens(const std::filesystem::path& link);
// Tries both links every 100 µs until each has opened once: the milliseconds
// since begin. Ends the process, naming who, when they do not within 10 s.
double ms_until_both_open(std::chrono::steady_clock::time_point begin, const std::filesystem::path& link_a,
                          const std::filesystem::path& link_b, const std::string& who);

// A private HOME for our links and the peers' links; removed by the caller.
std::filesystem::path make_private_home();

// A peer bridge process making its two links; waits until both exist.
pid_t start_socat(const std::filesystem::path& link_a, const std::filesystem::path& link_b);
pid_t start_blocking_bridge(const std::filesystem::path& link_a, const std::filesystem::path& link_b);
// socat joining a pseudo-terminal (its link) to a TCP port on 127.0.0.1.
pid_t start_socat_to_tcp(const std::filesystem::path& link, unsigned port);
// socat joining a pseudo-terminal (its link) to a serial device, raw both.
pid_t start_socat_to_device(const std::filesystem::path& link, const std::string& device);
void stop_process(pid_t pid);

// utime + stime of a process, from /proc/<pid>/stat.
double process_cpu_seconds(pid_t pid);
// Resident set size in KiB, from /proc/<pid>/status.
long resident_kib(pid_t pid);
// Context switches so far of the threads of a process, or only of those with
// the given name: each is a wake-up.
long context_switches(pid_t pid, const std::string& thread_name = {});

// Median, minimum and maximum of a few measurements.
struct Spread {
  double median = 0;
  double low = 0;
  double high = 0;
};
Spread spread_of(std::vector<double> values);
// A table cell of their spread: format takes the median, the minimum and the
// maximum, as in "%.1f (%.1f-%.1f)".
std::string spread_text(const std::vector<double>& values, const char* format);

}  // namespace movri::bench
