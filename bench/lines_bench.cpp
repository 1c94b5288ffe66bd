// Full serial lines: what supervision costs and how fast line changes cross.
// lines_helper runs on one pair made by `movri-vsp-ctl run`, supervised
// (`run --lines bench -- lines_helper ...`) and not (`run bench` holding the
// pair, the helper started beside it), taking turns in one run; each figure
// is the median of the turns with their range.
#include "bench/bench_support.h"

#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <map>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace movri::bench;

namespace {

using Figures = std::map<std::string, double>;

Figures parse(std::FILE* out) {
  Figures figures;
  char key[128];
  double value;
  while (std::fscanf(out, "%127s %lf", key, &value) == 2) figures[key] = value;
  return figures;
}

Figures run_helper(const std::string& command) {
  std::FILE* out = popen(command.c_str(), "r");
  if (!out) die("popen " + command);
  Figures figures = parse(out);
  if (pclose(out) != 0 || figures.empty()) die("the helper failed: " + command);
  return figures;
}

Figures supervised(const std::string& args) {
  return run_helper(std::string(MOVRI_CTL) + " run --lines bench -- " + MOVRI_LINES_HELPER + " " + args +
                    " 2>/dev/null");
}

// The same pair and bridge, made by `run` with no command; the helper is not
// its child, so nothing of it is trapped.
Figures unsupervised(const std::string& args) {
  int links[2];
  if (pipe(links) != 0) die("pipe");
  pid_t ctl = fork();
  if (ctl == 0) {
    dup2(links[1], 1);
    close(links[0]);
    execl(MOVRI_CTL, MOVRI_CTL, "run", "bench", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(links[1]);
  std::FILE* printed = fdopen(links[0], "r");
  char line[4096];
  std::string env;
  for (int i = 0; i < 2 && std::fgets(line, sizeof line, printed); ++i) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    env += "'" + text + "' ";  // MOVRI_VSP_BENCH_A=<link>: paths of our own private runtime directory
  }
  Figures figures = run_helper("env " + env + MOVRI_LINES_HELPER + " " + args);
  kill(ctl, SIGTERM);
  waitpid(ctl, nullptr, 0);
  std::fclose(printed);
  return figures;
}

void add(std::map<std::string, std::vector<double>>& all, const Figures& turn) {
  for (const auto& [key, value] : turn) all[key].push_back(value);
}

void print(const std::map<std::string, std::vector<double>>& all, const std::string& who) {
  for (const auto& [key, values] : all)
    std::printf("  %-12s %-22s %s\n", who.c_str(), key.c_str(), spread_text(values, "%.2f (%.2f-%.2f)").c_str());
}

double load_average() {
  double load = 0;
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = 0;
    std::fclose(f);
  }
  return load;
}

}  // namespace

int main(int argc, char** argv) {
  int turns = argc > 1 ? std::atoi(argv[1]) : 5;
  // Our links in a private HOME: a pair named bench elsewhere on the machine stays apart.
  auto home = make_private_home();
  setenv("HOME", home.c_str(), 1);
  std::printf("load average %.1f at start\n", load_average());
  std::map<std::string, std::vector<double>> sup_ioctl, plain_ioctl, sup_flow, plain_flow, wake, esptool;
  for (int turn = 0; turn < turns; ++turn) {
    // Taking turns which goes first, so neither always meets the other's after-effects.
    bool first = turn % 2 == 0;
    if (first) add(sup_ioctl, supervised("ioctl 100000"));
    add(plain_ioctl, unsupervised("ioctl 100000"));
    if (!first) add(sup_ioctl, supervised("ioctl 100000"));
    if (first) add(sup_flow, supervised("flow 64 5000"));
    add(plain_flow, unsupervised("flow 64 5000"));
    if (!first) add(sup_flow, supervised("flow 64 5000"));
    add(wake, supervised("miwait 100"));
    add(esptool, supervised("esptool 20"));
  }
  std::printf("ioctl round trip per call, us (median of %d turns, range)\n", turns);
  print(sup_ioctl, "supervised");
  print(plain_ioctl, "unsupervised");
  std::printf("64 MiB A to B (MiB/s) and one-byte round trips A-B-A (us)\n");
  print(sup_flow, "supervised");
  print(plain_flow, "unsupervised");
  // Turn by turn, so a burst of load that slows both counts once.
  std::vector<double> rate_ratio, trip_ratio;
  for (int turn = 0; turn < turns; ++turn) {
    rate_ratio.push_back(sup_flow["throughput_mibs"][turn] / plain_flow["throughput_mibs"][turn]);
    trip_ratio.push_back(plain_flow["round_trip_median"][turn] / sup_flow["round_trip_median"][turn]);
  }
  std::printf("  supervised/unsupervised throughput %s, round trip (unsupervised/supervised: above 1 is quicker) %s\n",
              spread_text(rate_ratio, "%.3fx (%.3f-%.3f)").c_str(), spread_text(trip_ratio, "%.3fx (%.3f-%.3f)").c_str());
  std::printf("TIOCMIWAIT at B after A's DTR change (100 a turn), us\n");
  print(wake, "supervised");
  std::printf("esptool-like: DTR/RTS one at a time, 100 ms apart (20 a turn), A's ioctl to B's TIOCMGET, us\n");
  print(esptool, "supervised");
  std::printf("load average %.1f at end\n", load_average());
  std::filesystem::remove_all(home);
}
