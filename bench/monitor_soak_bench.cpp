// The service's memory with many monitored pairs at full speed.
//
// The service (movri-vsp-headless --serve) holds 100 pairs, each carrying
// bytes one way as fast as it goes (a writer and a reader thread per pair
// here) while clients come and go: each visitor connects, reads every line
// it gets (the traffic events among them) for a moment, asks for one MiB of
// a pair's ring and leaves. One round runs with the monitors on (64 KiB
// rings, then 1 MiB rings) and one with them off. Per round: the service's
// peak resident memory against the rings' sum (capacity plus its sixteenth
// of headers), and what stays once every monitor is stopped and every pair
// removed, against the service before it made any pair.
//
//   build/bench/monitor_soak_bench [seconds per round] [turns] [movri-vsp-headless]

#include "app/service_link/service_address.h"
#include "bench/bench_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace movri::bench {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int pair_count = 100;
constexpr int visitor_count = 4;
constexpr std::size_t write_block = 64u << 10;

// One connection speaking the JSON lines: requests answered in turn, every
// other line read and dropped.
class LineClient {
 public:
  explicit LineClient(UniqueFd socket) : socket_(std::move(socket)) {}

  std::string call(const std::string& command, const std::string& args) {
    std::string line = "{\"id\":" + std::to_string(++id_) + ",\"cmd\":\"" + command + "\",\"args\":" + args + "}\n";
    write_all(socket_.get(), line.data(), line.size());
    std::string answer_mark = "{\"id\":" + std::to_string(id_) + ",";
    while (true) {
      std::string got = next_line();
      if (got.rfind(answer_mark, 0) != 0) continue;
      if (got.find("\"error\"") != std::string::npos) die(command + " failed: " + got);
      return got;
    }
  }

  // Reads and drops what comes, for the time given.
  void read_for(std::chrono::milliseconds time) {
    auto until = Clock::now() + time;
    char chunk[65536];
    while (Clock::now() < until) {
      pollfd readable{socket_.get(), POLLIN, 0};
      if (::poll(&readable, 1, 20) <= 0) continue;
      if (::read(socket_.get(), chunk, sizeof chunk) <= 0) return;
    }
  }

 private:
  std::string next_line() {
    while (true) {
      if (auto end = buffer_.find('\n'); end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        return line;
      }
      char chunk[65536];
      ssize_t got = ::read(socket_.get(), chunk, sizeof chunk);
      if (got <= 0) die("the service closed the connection");
      buffer_.append(chunk, static_cast<std::size_t>(got));
    }
  }

  UniqueFd socket_;
  std::string buffer_;
  int id_ = 0;
};

LineClient connect_client(const fs::path& socket_path) {
  auto socket = connect_service_socket(socket_path);
  if (!socket) die("connect to the service: " + socket.error().text);
  return LineClient(std::move(*socket));
}

// The resident memory of pid, sampled every 20 ms until stopped: its peak.
class PeakSampler {
 public:
  explicit PeakSampler(pid_t pid) : thread_([this, pid] {
    while (!stop_) {
      peak_ = std::max(peak_.load(), resident_kib(pid));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }) {}
  long finish() {
    stop_ = true;
    thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_{0};
  std::thread thread_;
};

// Every pair carries bytes from A to B as fast as it goes until stopped.
class Streams {
 public:
  explicit Streams(const std::vector<std::pair<fs::path, fs::path>>& links) {
    for (const auto& [a, b] : links) {
      a_ends_.push_back(open_port(a));
      b_ends_.push_back(open_port(b));
    }
    for (std::size_t i = 0; i < links.size(); ++i) {
      writers_.emplace_back([this, i] {
        std::vector<char> block(write_block, 's');
        while (!stop_writing_) write_all(a_ends_[i].get(), block.data(), block.size());
      });
      readers_.emplace_back([this, i] {
        std::vector<char> block(write_block);
        for (;;) {
          pollfd readable{b_ends_[i].get(), POLLIN, 0};
          int ready = ::poll(&readable, 1, 100);
          if (ready == 0 && stop_reading_) return;
          if (ready <= 0) continue;
          ssize_t got = ::read(b_ends_[i].get(), block.data(), block.size());
          if (got > 0) moved_ += got;
        }
      });
    }
  }
  // The bytes read at the B sides so far.
  long moved() const { return moved_; }
  void stop() {
    stop_writing_ = true;
    for (auto& writer : writers_) writer.join();
    stop_reading_ = true;
    for (auto& reader : readers_) reader.join();
  }

 private:
  std::vector<UniqueFd> a_ends_, b_ends_;
  std::atomic<bool> stop_writing_{false}, stop_reading_{false};
  std::atomic<long> moved_{0};
  std::vector<std::thread> writers_, readers_;
};

// Clients that come and go while the pairs stream.
class Visitors {
 public:
  Visitors(const fs::path& socket_path, bool monitored) {
    for (int v = 0; v < visitor_count; ++v)
      threads_.emplace_back([this, socket_path, monitored, v] {
        for (int visit = 0; !stop_; ++visit) {
          LineClient client = connect_client(socket_path);
          client.read_for(std::chrono::milliseconds(300 + 200 * v));
          if (monitored) {
            int pair = (visit * visitor_count + v) % pair_count;
            client.call("vsp_monitor_read", "{\"id\":\"pty-soak" + std::to_string(pair) + "\",\"max_bytes\":1048576}");
          }
          client.read_for(std::chrono::milliseconds(100));
          ++visits_;
        }
      });
  }
  int stop() {
    stop_ = true;
    for (auto& thread : threads_) thread.join();
    return visits_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> visits_{0};
  std::vector<std::thread> threads_;
};

struct Round {
  long before_kib = 0;     // the service before it made any pair
  long peak_kib = 0;       // while streaming
  long after_kib = 0;      // monitors stopped, pairs removed
  long rings_kib = 0;      // the rings' sum, headers included
  double gib_moved = 0;
  double cpu_per_gib = 0;  // the service's CPU seconds per GiB moved
  int visits = 0;
};

pid_t start_service(const std::string& headless, const fs::path& socket_path) {
  std::vector<std::string> args{headless, "--serve"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) die("start " + headless);
  posix_spawn_file_actions_destroy(&actions);
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!connect_service_socket(socket_path)) {
    if (Clock::now() > deadline) die("the service did not listen");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pid;
}

// One round in a service of its own; capacity 0: monitors off.
Round soak(const std::string& headless, const fs::path& socket_path, std::size_t capacity, std::chrono::seconds time) {
  pid_t service = start_service(headless, socket_path);
  Round round;
  LineClient control = connect_client(socket_path);
  control.call("vsp_list_pairs", "{}");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  round.before_kib = resident_kib(service);

  std::vector<std::pair<fs::path, fs::path>> links;
  auto field = [](const std::string& line, const std::string& key) {
    auto at = line.find("\"" + key + "\":\"") + key.size() + 4;
    return line.substr(at, line.find('"', at) - at);
  };
  for (int i = 0; i < pair_count; ++i) {
    std::string id = "soak" + std::to_string(i);
    std::string created = control.call("vsp_create_pair", "{\"command\":{\"provider\":\"pty\",\"name\":\"" + id + "\"}}");
    links.emplace_back(field(created, "port_a"), field(created, "port_b"));
    if (capacity > 0)
      control.call("vsp_monitor_start", "{\"id\":\"pty-" + id + "\",\"capacity\":" + std::to_string(capacity) + "}");
  }
  round.rings_kib = static_cast<long>(capacity + capacity / 16) * pair_count / 1024;

  PeakSampler sampler(service);
  double cpu_before = process_cpu_seconds(service);
  Streams streams(links);
  Visitors visitors(socket_path, capacity > 0);
  std::this_thread::sleep_for(time);
  round.visits = visitors.stop();
  streams.stop();
  round.peak_kib = sampler.finish();
  round.gib_moved = static_cast<double>(streams.moved()) / (1 << 30);
  round.cpu_per_gib = (process_cpu_seconds(service) - cpu_before) / round.gib_moved;

  for (int i = 0; i < pair_count; ++i) {
    std::string id = "\"pty-soak" + std::to_string(i) + "\"";
    if (capacity > 0) control.call("vsp_monitor_stop", "{\"id\":" + id + "}");
    control.call("vsp_remove_pair", "{\"id\":" + id + "}");
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  round.after_kib = resident_kib(service);
  ::kill(service, SIGTERM);
  int status = 0;
  ::waitpid(service, &status, 0);
  return round;
}

}  // namespace
}  // namespace movri::bench

int main(int argc, char** argv) {
  using namespace movri::bench;
  namespace fs = std::filesystem;
  std::chrono::seconds time(argc > 1 ? std::atoi(argv[1]) : 20);
  int turns = argc > 2 ? std::atoi(argv[2]) : 3;
  std::string headless = argc > 3 ? argv[3] : MOVRI_HEADLESS;
  fs::path home = make_private_home();
  fs::path runtime = home / "run";
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  fs::path socket_path = movri::service_socket_path();

  std::printf("%d pairs at full speed for %lld s a round, %d clients coming and going; resident MiB of the service\n",
              pair_count, static_cast<long long>(time.count()), visitor_count);
  std::printf("  %-9s %4s %8s %8s %8s %8s %6s %6s %7s\n", "monitors", "turn", "rings", "before", "peak", "after", "visits",
              "GiB", "CPU/GiB");
  for (int turn = 1; turn <= turns; ++turn) {
    for (std::size_t capacity : {std::size_t{64} << 10, std::size_t{1} << 20, std::size_t{0}}) {
      Round round = soak(headless, socket_path, capacity, time);
      std::string name = capacity == 0 ? "off" : std::to_string(capacity >> 10) + " KiB";
      std::printf("  %-9s %4d %8.1f %8.1f %8.1f %8.1f %6d %6.1f %7.2f\n", name.c_str(), turn, round.rings_kib / 1024.0,
                  round.before_kib / 1024.0, round.peak_kib / 1024.0, round.after_kib / 1024.0, round.visits,
                  round.gib_moved, round.cpu_per_gib);
      std::fflush(stdout);
    }
  }
  fs::remove_all(home);
  return 0;
}
