#pragma once
// Answers the serial ioctls that a supervised program (and every program it
// starts) makes on the slaves of our pairs, from and into the pairs' line
// state; every other trapped call goes on to the kernel unchanged. Runs on
// its own thread, which alone touches the waits and the listener.
//
// It must run in an ancestor of the programs: it reads and writes their
// memory (process_vm_readv/writev) and takes their descriptors
// (pidfd_getfd), which Yama's ptrace_scope 1 allows an ancestor only.

#include "base/result.h"
#include "base/unique_fd.h"
#include "core/lines/line_access.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <linux/seccomp.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace movri {

class Supervisor {
 public:
  // Takes the listener of the programs' filter (see serial_filter.h) and the
  // pairs it answers for, which must outlive it.
  static Result<std::unique_ptr<Supervisor>> start(UniqueFd listener, std::vector<PairLineAccess> pairs);
  ~Supervisor();  // stops answering; calls still trapped then fail with ENOSYS

  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  // What a handler decided about a call.
  enum class Outcome { answered, refused, passed_on, waiting };
  struct Decision {
    Outcome outcome = Outcome::answered;
    long value = 0;  // the call's return value when answered, its errno when refused
  };
  struct Call {
    const seccomp_notif& notice;
    PairLineAccess& pair;
    std::size_t pair_index;
    LineSide side;
    unsigned command;
    std::uint64_t argument;
    std::string link;  // empty: the side's own link; else the tap's id
  };

 private:
  Supervisor(UniqueFd listener, UniqueFd wake, std::vector<PairLineAccess> pairs);
  void serve();
  void take(const seccomp_notif& notice);
  struct Found {
    std::size_t pair_index;
    LineSide side;
    std::string link;  // as Call::link
  };
  // The pair side whose slave (or tap) the calling program's descriptor is, if any.
  std::optional<Found> side_of(const seccomp_notif& notice);
  std::optional<Found> side_with(dev_t device) const;
  // Opens each side's link again where it now leads to another terminal
  // (see PairLineAccess::links); whether any did.
  bool follow_links();
  bool still_live(std::uint64_t id) const;
  void reply(std::uint64_t id, Decision decision) const;
  // Answers the TIOCMIWAITs whose lines changed, forgets those interrupted.
  void wake_waiters();

  template <class T>
  bool read_argument(const Call& call, T& value) const;
  template <class T>
  bool write_argument(const Call& call, const T& value) const;
  template <class Termios>
  Decision get_settings(Call& call, unsigned kernel_command);
  template <class Termios>
  Decision set_settings(Call& call, unsigned kernel_command);

  Decision modem_get(Call& call);
  Decision modem_set(Call& call);
  Decision counts_get(Call& call);
  Decision modem_wait(Call& call);
  Decision break_send(Call& call);
  Decision break_begin(Call& call);
  Decision break_end(Call& call);
  Decision drain_or_break(Call& call);
  void send_break(Call& call);

  struct Wait {
    std::uint64_t id;
    std::size_t pair_index;
    LineSide side;
    int mask;
    LineCounts before;
  };

  UniqueFd listener_;
  UniqueFd wake_;  // an eventfd: a line changed elsewhere, or stop
  std::vector<PairLineAccess> pairs_;
  std::vector<std::array<UniqueFd, 2>> followed_;  // per pair: the terminals follow_links opened
  std::vector<Wait> waits_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace movri
