// Memory policy for buffers of many megabytes: a big picture passes through
// several of them, one step after another.
#pragma once

#include <malloc.h>

#include <climits>

namespace sm2 {

// Each step frees its big buffers before the next step makes its own. By
// default glibc maps every big buffer on its own and unmaps it on free, so
// each step would fault in fresh pages that the kernel must zero first.
// Kept in the heap instead, freed memory is used again by the next buffer;
// it stays resident until then (see ReleaseFreedBigBuffers). Set once,
// before the first big buffer.
inline void KeepFreedBigBuffers() {
  static const bool kept = [] {
    ::mallopt(M_MMAP_MAX, 0);              // big buffers in the heap, too
    ::mallopt(M_TRIM_THRESHOLD, INT_MAX);  // and not handed back when freed
    return true;
  }();
  static_cast<void>(kept);
}

// Gives the pages of free heap memory back to the kernel. Where a buffer
// has reused only the front of a bigger freed one, the unused rest stays
// resident, and a second buffer too big for it is placed beside it: call
// this between the two, so that only what is live stays resident.
inline void ReleaseFreedBigBuffers() { ::malloc_trim(0); }

}  // namespace sm2
