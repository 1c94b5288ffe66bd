#pragma once
// Hands the pages of the heap's free blocks back to the system. Each thread
// that allocates gets an allocator arena of its own, and an arena keeps the
// pages of a freed block that lies below one still in use, for its threads'
// later use. So the large, short-lived buffers of traffic events and monitor
// reads, built on one thread and then another, would stay resident once for
// each thread that built them. Call it after such work; it costs a walk over
// the arenas' free lists and the page faults of touching those pages again.

namespace movri {

void give_free_memory_back();

}  // namespace movri
