#pragma once
// How many processors this process may run on: its CPU affinity (taskset, a
// container's or a unit's cpuset), which the machine's processor count
// ignores. At least 1.

namespace movri {

unsigned allowed_cpu_count();

}  // namespace movri
