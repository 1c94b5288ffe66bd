// Many pairs at once.
//
// Streaming: 100 pairs each carry 8 MiB one way at the same time, through
// our bridge (in this process) and through 100 socat processes, taking turns
// five times. Reports the total throughput and how the slowest pair fared
// against the mean.
//
// Idle: 1 000 pairs created through the headless host (movri-vsp-headless, as
// a user's script would), then left alone for 10 s: the host's resident
// memory per pair, and how often its threads woke up.
//
// Monitored: 20 pairs of the headless host each carry 8 MiB one way at the
// same time, with their traffic monitors off and on by turns (the host sends
// "vsp:traffic" to a reader that takes every line): the total throughput and
// the host's CPU time against monitors off.
//
//   build/bench/many_pairs_bench [streaming|idle|monitored]

#include "bench/bench_support.h"
#include "core/manager.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <numeric>
#include <spawn.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace movri::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int streaming_pairs = 100;
constexpr std::size_t per_pair = 8u << 20;
constexpr std::size_t write_block = 64u << 10;
constexpr int repetitions = 5;
constexpr int idle_pairs = 1000;
constexpr int monitored_pairs = 20;
constexpr auto idle_time = std::chrono::seconds(10);

struct Streaming {
  double total_mib_per_second = 0;
  double slowest_to_mean = 0;
};

// Every pair at once: a writer and a reader thread per pair.
Streaming stream_all(const std::vector<std::pair<fs::path, fs::path>>& links) {
  std::vector<UniqueFd> a_ends, b_ends;
  for (const auto& [a, b] : links) {
    a_ends.push_back(open_port(a));
    b_ends.push_back(open_port(b));
  }
  std::vector<double> pair_seconds(links.size());
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < links.size(); ++i) {
    threads.emplace_back([&, i] {
      std::vector<char> block(write_block, 'm');
      while (!go) std::this_thread::yield();
      for (std::size_t sent = 0; sent < per_pair; sent += block.size()) write_all(a_ends[i].get(), block.data(), block.size());
    });
    threads.emplace_back([&, i] {
      std::vector<char> block(write_block);
      while (!go) std::this_thread::yield();
      auto started = Clock::now();
      for (std::size_t got = 0; got < per_pair;) {
        ssize_t n = ::read(b_ends[i].get(), block.data(), std::min(block.size(), per_pair - got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) die("read while streaming");
        got += static_cast<std::size_t>(n);
      }
      pair_seconds[i] = std::chrono::duration<double>(Clock::now() - started).count();
    });
  }
  auto started = Clock::now();
  go = true;
  for (auto& thread : threads) thread.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  double mib = static_cast<double>(per_pair) / (1 << 20);
  std::vector<double> rates;
  for (double seconds : pair_seconds) rates.push_back(mib / seconds);
  double mean = std::accumulate(rates.begin(), rates.end(), 0.0) / static_cast<double>(rates.size());
  return {mib * static_cast<double>(links.size()) / elapsed, *std::min_element(rates.begin(), rates.end()) / mean};
}

void streaming(const fs::path& home) {
  auto manager = std::make_unique<PairManager>();
  std::vector<std::pair<fs::path, fs::path>> ours, theirs;
  std::vector<pid_t> socats;
  for (int i = 0; i < streaming_pairs; ++i) {
    auto pair = manager->create_pair({ProviderKind::pty, {}, {}, {}});
    if (!pair) die(pair.error().text());
    ours.emplace_back(pair->port_a, pair->port_b);
    fs::path a = home / ("socat" + std::to_string(i) + "-a");
    fs::path b = home / ("socat" + std::to_string(i) + "-b");
    socats.push_back(start_socat(a, b));
    theirs.emplace_back(a, b);
  }
  double load_before = 0;
  ::getloadavg(&load_before, 1);
  std::vector<double> our_total, our_slowest, their_total, their_slowest;
  for (int run = 0; run < repetitions; ++run) {
    Streaming mine = stream_all(ours);
    our_total.push_back(mine.total_mib_per_second);
    our_slowest.push_back(mine.slowest_to_mean);
    Streaming peer = stream_all(theirs);
    their_total.push_back(peer.total_mib_per_second);
    their_slowest.push_back(peer.slowest_to_mean);
  }
  double load_after = 0;
  ::getloadavg(&load_after, 1);
  std::printf("%d pairs, 8 MiB each one way, all at once; median (range) of %d turns; load average %.1f before, "
              "%.1f after\n",
              streaming_pairs, repetitions, load_before, load_after);
  std::printf("bridge | total MiB/s | slowest pair / mean\n");
  auto row = [](const char* name, const std::vector<double>& total, const std::vector<double>& slowest) {
    Spread t = spread_of(total), s = spread_of(slowest);
    std::printf("%-6s | %.1f (%.1f-%.1f) | %.2f (%.2f-%.2f)\n", name, t.median, t.low, t.high, s.median, s.low,
                s.high);
  };
  row("movri", our_total, our_slowest);
  row("socat", their_total, their_slowest);
  for (pid_t pid : socats) stop_process(pid);
}

// The headless host with its standard input and output on pipes.
struct Host {
  pid_t pid = -1;
  UniqueFd input;
  UniqueFd output;
};

Host start_host() {
  int to_host[2], from_host[2];
  if (::pipe2(to_host, O_CLOEXEC) != 0 || ::pipe2(from_host, O_CLOEXEC) != 0) die("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_host[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_host[1], STDOUT_FILENO);
  char* argv[] = {const_cast<char*>(MOVRI_HEADLESS), nullptr};
  Host host;
  if (::posix_spawn(&host.pid, MOVRI_HEADLESS, &actions, nullptr, argv, environ) != 0) die("start the host");
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_host[0]);
  ::close(from_host[1]);
  host.input.reset(to_host[1]);
  host.output.reset(from_host[0]);
  return host;
}

void idle() {
  Host host = start_host();
  // Answers are counted as they come; events are read and dropped, so that
  // the host never waits for this reader.
  std::atomic<int> answers{0};
  std::thread drain([&] {
    char chunk[65536];
    bool line_start = true;
    for (;;) {
      ssize_t n = ::read(host.output.get(), chunk, sizeof chunk);
      if (n <= 0) return;
      for (ssize_t i = 0; i < n; ++i) {
        if (line_start && i + 4 < n && std::string_view(chunk + i, 5) == "{\"id\"") answers++;
        line_start = chunk[i] == '\n';
      }
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  long before_kib = resident_kib(host.pid);
  for (int i = 0; i < idle_pairs; ++i) {
    std::string line = R"({"id":)" + std::to_string(i) + R"(,"cmd":"vsp_create_pair","args":{"command":{"provider":"pty"}}})" "\n";
    write_all(host.input.get(), line.data(), line.size());
  }
  auto deadline = Clock::now() + std::chrono::seconds(60);
  while (answers < idle_pairs && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (answers < idle_pairs) die("the host did not answer every creation");
  std::this_thread::sleep_for(std::chrono::seconds(2));  // creations settle, the first events go out
  long after_kib = resident_kib(host.pid);
  long switches_before = context_switches(host.pid);
  long bridge_switches_before = context_switches(host.pid, "vsp-bridge");
  std::this_thread::sleep_for(idle_time);
  long switches = context_switches(host.pid) - switches_before;
  long bridge_switches = context_switches(host.pid, "vsp-bridge") - bridge_switches_before;
  double seconds = std::chrono::duration<double>(idle_time).count();
  std::printf("%d idle pairs through the headless host: %.1f KiB resident per pair (%ld KiB before, %ld KiB after)\n"
              "while idle: %.1f wake-ups a second of all the host's threads, %.1f of its bridge threads\n",
              idle_pairs, static_cast<double>(after_kib - before_kib) / idle_pairs, before_kib, after_kib,
              static_cast<double>(switches) / seconds, static_cast<double>(bridge_switches) / seconds);

  host.input.reset();  // end of input: the host closes every pair and exits
  ::waitpid(host.pid, nullptr, 0);
  drain.join();

  pid_t socat = start_socat(fs::path(std::getenv("HOME")) / "one-a", fs::path(std::getenv("HOME")) / "one-b");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::printf("one socat process (one pair): %ld KiB resident\n", resident_kib(socat));
  stop_process(socat);
}

// Answers are counted as they come; events are read and dropped, so that
// the host never waits for this reader.
class Drain {
 public:
  explicit Drain(int fd) : thread_([this, fd] {
      char chunk[65536];
      bool line_start = true;
      for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) {
          if (line_start && i + 4 < n && std::string_view(chunk + i, 5) == "{\"id\"") answers_++;
          line_start = chunk[i] == '\n';
        }
      }
    }) {}
  ~Drain() { thread_.join(); }  // the host closed its output first

  // Sends a command line and waits until answered (lines are answered in any order).
  void command(int input, const std::string& line) {
    int before = answers_;
    std::string full = line + "\n";
    write_all(input, full.data(), full.size());
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (answers_ <= before && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (answers_ <= before) die("no answer to " + line);
  }

 private:
  std::atomic<int> answers_{0};
  std::thread thread_;
};

void monitored(const fs::path& home) {
  Host host = start_host();
  Drain drain(host.output.get());
  std::vector<std::pair<fs::path, fs::path>> links;
  for (int i = 0; i < monitored_pairs; ++i) {
    std::string name = "m" + std::to_string(i);
    drain.command(host.input.get(), R"({"id":1,"cmd":"vsp_create_pair","args":{"command":{"provider":"pty","name":")" +
                                        name + R"("}}})");
    links.emplace_back(home / ".movri" / "vsp" / (name + "-a"), home / ".movri" / "vsp" / (name + "-b"));
  }
  auto switch_monitors = [&](bool on) {
    for (int i = 0; i < monitored_pairs; ++i)
      drain.command(host.input.get(), std::string(R"({"id":2,"cmd":"vsp_monitor_)") + (on ? "start" : "stop") +
                                          R"(","args":{"id":"pty-m)" + std::to_string(i) + R"("}})");
  };
  double load_before = 0;
  ::getloadavg(&load_before, 1);
  std::vector<double> rate[2], cpu[2];
  for (int run = 0; run < repetitions; ++run)
    for (bool on : {false, true}) {
      switch_monitors(on);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      double cpu_before = process_cpu_seconds(host.pid);
      Streaming turn = stream_all(links);
      // Events still on their way belong to this turn.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      double gib = static_cast<double>(per_pair) * monitored_pairs / (1 << 30);
      rate[on].push_back(turn.total_mib_per_second);
      cpu[on].push_back((process_cpu_seconds(host.pid) - cpu_before) / gib);
    }
  double load_after = 0;
  ::getloadavg(&load_after, 1);
  std::printf("%d pairs of the headless host, 8 MiB each one way, all at once; median (range) of %d turns; load "
              "average %.1f before, %.1f after\n",
              monitored_pairs, repetitions, load_before, load_after);
  std::printf("monitors | total MiB/s | host CPU s per GiB\n");
  for (bool on : {false, true})
    std::printf("%-8s | %s | %s\n", on ? "on" : "off", spread_text(rate[on], "%.1f (%.1f-%.1f)").c_str(),
                spread_text(cpu[on], "%.2f (%.2f-%.2f)").c_str());
  std::vector<double> rate_ratio, cpu_ratio;
  for (int run = 0; run < repetitions; ++run) {
    rate_ratio.push_back(rate[1][run] / rate[0][run]);
    cpu_ratio.push_back(cpu[1][run] / cpu[0][run]);
  }
  std::printf("on / off, turn by turn: throughput %s, CPU per GiB %s\n",
              spread_text(rate_ratio, "%.2fx (%.2f-%.2f)").c_str(), spread_text(cpu_ratio, "%.2fx (%.2f-%.2f)").c_str());
  host.input.reset();  // end of input: the host closes every pair and exits
  ::waitpid(host.pid, nullptr, 0);
}

int run(std::string_view only) {
  std::signal(SIGPIPE, SIG_IGN);
  fs::path home = make_private_home();
  if (only.empty() || only == "streaming") streaming(home);
  if (only.empty() || only == "idle") idle();
  if (only.empty() || only == "monitored") monitored(home);
  fs::remove_all(home);
  return 0;
}

}  // namespace
}  // namespace movri::bench

int main(int argc, char** argv) { return movri::bench::run(argc > 1 ? argv[1] : ""); }
