#pragma once
// Desktops start programs with a soft limit of 1 024 open files, which holds
// only about 160 pairs (six descriptors each, see core/pty/open_files_error.h).
// Like servers and terminals, the hosts raise the soft limit to the hard one
// at start.

namespace movri {

// Best effort: if the system refuses, the process keeps its limit and a
// creation beyond it fails, naming the limit and what to do about it.
void raise_open_file_limit();

}  // namespace movri
