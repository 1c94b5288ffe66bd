/*
 * Builds one signal set for both the mask and the descriptor, so equal extra arguments cover the
 * same signals in each; 0 adds none.
 */
#include "app/ctl/stop_signals.h"

#include <pthread.h>
#include <sys/signalfd.h>

namespace movri::ctl {
namespace {

sigset_t stop_set(int extra) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  if (extra != 0) sigaddset(&set, extra);
  return set;
}

}  // namespace

void block_stop_signals(int extra) {
  sigset_t set = stop_set(extra);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

UniqueFd stop_signal_fd(int extra) {
  sigset_t set = stop_set(extra);
  return UniqueFd(::signalfd(-1, &set, SFD_CLOEXEC));
}

}  // namespace movri::ctl
