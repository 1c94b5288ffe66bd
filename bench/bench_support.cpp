/*
 * Moves and times bytes through a bridge's two ends, starts the peer bridges as child processes,
 * and reads their costs from /proc. A peer is spawned, waited for until its links exist, opened
 * with open_port, measured, and finally stopped and reaped. Failures end the whole process through
 * die, so callers get no error to handle and no cleanup runs for children already started.
 */
#include "bench/bench_support.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace movri::bench {

namespace fs = std::filesystem;

// Prints the current errno, so call it before anything else can change that.
void die(const std::string& what) {
  std::fprintf(stderr, "bench: %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(1);
}

namespace {

// Repeats every 251 bytes, which does not divide a power-of-two block, so a lost or repeated block
// shows. After 65536 bytes the pattern is 25 places into its cycle, and the next block starts with
// 175 instead of 0.
char pattern(std::size_t i) { return static_cast<char>((i * 7) % 251); }

}  // namespace

// Writing needs its own thread: once the bridge's buffers are full, write blocks until this thread
// reads. The writer sends whole blocks while the reader stops at size, so size must be a multiple
// of block, or surplus bytes stay queued for the next measurement.
CheckedTransfer transfer_checked(int from, int to, std::size_t size, std::size_t block, const std::string& who) {
  using Clock = std::chrono::steady_clock;
  double writer_cpu = 0;
  auto started = Clock::now();
  std::thread writer([&] {
    double begin = seconds_of(CLOCK_THREAD_CPUTIME_ID);
    std::vector<char> data(block);
    for (std::size_t sent = 0; sent < size; sent += data.size()) {
      for (std::size_t i = 0; i < data.size(); ++i) data[i] = pattern(sent + i);
      write_all(from, data.data(), data.size());
    }
    writer_cpu = seconds_of(CLOCK_THREAD_CPUTIME_ID) - begin;
  });
  double reader_begin = seconds_of(CLOCK_THREAD_CPUTIME_ID);
  std::vector<char> received(block);
  std::size_t total = 0;
  bool intact = true;
  while (total < size) {
    ssize_t n = ::read(to, received.data(), std::min(received.size(), size - total));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) die("read during the transfer");
    // A mismatch is only noted, and reading goes on so that the writer can finish and be joined.
    for (ssize_t i = 0; i < n; ++i) intact &= received[static_cast<std::size_t>(i)] == pattern(total + i);
    total += static_cast<std::size_t>(n);
  }
  // Taken before the join, so the thread's winding down is not timed.
  double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  double reader_cpu = seconds_of(CLOCK_THREAD_CPUTIME_ID) - reader_begin;
  // writer_cpu may be read only after this join.
  writer.join();
  if (!intact) {
    std::fprintf(stderr, "%s corrupted the transfer\n", who.c_str());
    std::exit(1);
  }
  return {static_cast<double>(size) / (1 << 20) / elapsed, writer_cpu + reader_cpu};
}

double seconds_of(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

UniqueFd open_port(const fs::path& link) {
  UniqueFd fd(::open(link.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!fd) die("open " + link.string());
  // Raw mode turns off echo, line buffering and character translation, which would alter or hold
  // back the bytes sent.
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
    // A write of 0 bytes also ends the run, since retrying could loop for ever.
    if (n <= 0) die("write");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void read_exactly(int fd, char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // 0 means end of file: the remaining bytes will never come.
    if (n <= 0) die("read");
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

RoundTrips time_round_trips(int a, int b, int rounds) {
  char byte = 'x';
  std::vector<double> micros;
  micros.reserve(rounds);
  for (int i = 0; i < rounds; ++i) {
    auto begin = std::chrono::steady_clock::now();
    write_all(a, &byte, 1);
    read_exactly(b, &byte, 1);
    write_all(b, &byte, 1);
    read_exactly(a, &byte, 1);
    micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - begin).count());
  }
  std::sort(micros.begin(), micros.end());
  // Indexes into the sorted rounds: with 5000 of them, the median is element 2500 and the 99th
  // percentile element 4950. rounds must be at least 1.
  return {micros[micros.size() / 2], micros[micros.size() * 99 / 100]};
}

double ms_since(std::chrono::steady_clock::time_point begin) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
}

bool link_opens(const fs::path& link) {
  // O_NONBLOCK keeps the open from waiting for a carrier on a serial line.
  int fd = ::open(link.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

double ms_until_both_open(std::chrono::steady_clock::time_point begin, const fs::path& link_a, const fs::path& link_b,
                          const std::string& who) {
  bool a_open = false, b_open = false;
  // Each flag stays set once its link has opened, so that link is not tried again; b is first
  // tried after a has opened.
  while (!(a_open = a_open || link_opens(link_a)) || !(b_open = b_open || link_opens(link_b))) {
    if (std::chrono::steady_clock::now() > begin + std::chrono::seconds(10)) die(who + ": the links did not open");
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  return ms_since(begin);
}

fs::path make_private_home() {
  // mkdtemp replaces the X's in this string in place. Processes started afterwards inherit the new
  // HOME.
  std::string home = (fs::temp_directory_path() / "movri-bench-XXXXXX").string();
  if (::mkdtemp(home.data()) == nullptr) die("mkdtemp");
  ::setenv("HOME", home.c_str(), 1);
  return home;
}

namespace {

// argv points into the strings of args, which therefore must outlive the spawn call. A peer with a
// single link passes it twice.
pid_t spawn_linking(std::vector<std::string> args, const fs::path& link_a, const fs::path& link_b) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) die("start " + args[0]);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // exists follows symbolic links, so a link counts only once its target is there too.
  while (!(fs::exists(link_a) && fs::exists(link_b))) {
    if (std::chrono::steady_clock::now() > deadline) die(args[0] + " made no links");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return pid;
}

}  // namespace

pid_t start_socat(const fs::path& link_a, const fs::path& link_b) {
  return spawn_linking({"socat", "pty,raw,echo=0,link=" + link_a.string(), "pty,raw,echo=0,link=" + link_b.string()},
                       link_a, link_b);
}

pid_t start_blocking_bridge(const fs::path& link_a, const fs::path& link_b) {
  return spawn_linking({MOVRI_BLOCKING_BRIDGE, link_a.string(), link_b.string()}, link_a, link_b);
}

pid_t start_socat_to_tcp(const fs::path& link, unsigned port) {
  return spawn_linking({"socat", "pty,raw,echo=0,link=" + link.string(), "tcp:127.0.0.1:" + std::to_string(port)},
                       link, link);
}

pid_t start_socat_to_device(const fs::path& link, const std::string& device) {
  return spawn_linking({"socat", "pty,raw,echo=0,link=" + link.string(), device + ",raw,echo=0"}, link, link);
}

// The wait reaps the process, so pid must be a child of this one.
void stop_process(pid_t pid) {
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
}

double process_cpu_seconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The second field, the command name, may itself hold spaces and parentheses, so counting starts
  // after the last ')'. Skipping ") " lands on field 3, the state.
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
  // Both fields are in clock ticks: at 100 a second, 150 + 50 ticks are 2.0 s.
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

namespace {

// The colon makes the name match whole. stol skips the blanks and stops at the unit, so "VmRSS:
// 5120 kB" gives 5120. A missing file or field gives 0.
long status_field(const fs::path& status_file, const std::string& name) {
  std::ifstream status(status_file);
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(name + ":")) return std::stol(line.substr(name.size() + 1));
  return 0;
}

}  // namespace

long resident_kib(pid_t pid) { return status_field("/proc/" + std::to_string(pid) + "/status", "VmRSS"); }

// Sums over the task folder because the process's own status file counts its main thread only.
// Threads that have already ended are not included. Linux cuts thread names to 15 characters, so a
// longer thread_name matches none.
long context_switches(pid_t pid, const std::string& thread_name) {
  long total = 0;
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    if (!thread_name.empty()) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name != thread_name) continue;
    }
    total += status_field(task.path() / "status", "voluntary_ctxt_switches") +
             status_field(task.path() / "status", "nonvoluntary_ctxt_switches");
  }
  return total;
}

Spread spread_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // values must not be empty. An even count takes the upper of the two middle values: 1, 2, 3, 4
  // gives 3.
  return {values[values.size() / 2], values.front(), values.back()};
}

std::string spread_text(const std::vector<double>& values, const char* format) {
  Spread s = spread_of(values);
  char text[80];
  // format must take exactly three doubles; text beyond 79 characters is cut off.
  std::snprintf(text, sizeof text, format, s.median, s.low, s.high);
  return text;
}

}  // namespace movri::bench
