#pragma once
// What the PTY tests share: a private HOME and real terminal I/O on a pair's
// links with deadlines instead of sleeps.

#include "base/unique_fd.h"
#include "core/pty/link_claim.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace movri::testing {

using namespace std::chrono_literals;

// HOME points at a fresh temporary folder for the object's life.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path link_dir() const { return path_ / ".movri" / "vsp"; }

 private:
  std::filesystem::path path_;
  std::optional<std::string> saved_home_;
};

// Opens a pair's link the way a serial program does, in raw mode.
UniqueFd open_port(const std::filesystem::path& link);

void write_all(int fd, std::string_view data);
// Reads until size bytes have arrived or the deadline passes; returns what arrived.
std::string read_for(int fd, std::size_t size, std::chrono::milliseconds within = 5s);
// Everything readable within the wait, none if nothing arrives.
std::string read_available(int fd, std::chrono::milliseconds wait);

// The bytes of values, each 0 to 255: protocol bytes written as numbers.
std::string bytes(std::initializer_list<int> values);

// The process's open descriptors.
std::set<int> open_fds();
// Descriptors open now that were not open at baseline. Descriptors that closed
// meanwhile (the runtime's or the sanitizer's own) are not a leak.
std::set<int> fds_opened_since(const std::set<int>& baseline);

// Polls condition until it holds or the deadline passes.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds within = 5s);

// The exit status of child once it has ended by itself (128 + the signal
// that ended it), none if it still runs after within; child becomes -1
// once it is reaped, so that no one waits for it again.
std::optional<int> exit_status_of(pid_t& child, std::chrono::milliseconds within);

// Sets the terminal fd to 19200 baud, raw; or canonical with echo, the
// erase on DEL and newlines sent as CR LF, as a login terminal has it.
// False when a terminal call fails.
bool set_terminal_mode(int fd, bool canonical);

// How often the process's bridge threads have gone to sleep so far.
long bridge_thread_wakeups();
// Waits until every bridge thread is asleep with nothing to do (blocked, at
// two looks in a row) after more sleeps than after; how many, none if that
// does not happen within the wait.
std::optional<long> bridge_threads_asleep(long after = -1, std::chrono::milliseconds within = 5s);

// This process's hold on the link NAME in the current link folder, for tests
// that make a remote pair without the manager.
LinkClaim claim_test_link(const std::string& name);

}  // namespace movri::testing
