/*
 * Asks glibc to trim its heaps; does nothing with other C libraries.
 */
#include "base/free_memory.h"

#include <malloc.h>

namespace movri {

void give_free_memory_back() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace movri
