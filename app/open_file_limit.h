#pragma once
// Desktops start programs with a soft limit of 1 024 open files, which holds
// only a couple of hundred pairs (four descriptors each). Like servers and
// terminals, the hosts raise the soft limit to the hard one at start.

namespace movri {

// Best effort: if the system refuses, the process keeps its limit and a
// creation beyond it fails with the system's "Too many open files".
void raise_open_file_limit();

}  // namespace movri
