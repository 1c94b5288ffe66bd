#include "base/allowed_cpus.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace movri {

unsigned allowed_cpu_count() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) return std::max(1, CPU_COUNT(&allowed));
  // More processors than a cpu_set_t holds: the machine's count is the best there is.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace movri
