// Memory policy for buffers of many megabytes: a picture of 256 MiB passes
// through several of them, one step after another.
#pragma once

#include <malloc.h>
#include <sys/mman.h>

#include <climits>
#include <cstddef>
#include <cstdint>

namespace sm2 {

// Backs the buffer with transparent huge pages where the kernel offers them
// on request: with 4 KiB pages a 256 MiB buffer costs 65536 page faults,
// which cost more than the copying itself. Call before the bytes are first
// touched. Only the 2 MiB-aligned middle of the range is advised; a refusal
// (no THP in this kernel) changes nothing.
inline void AdviseHugePages(void* data, std::size_t size) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (size < 8 * kHugePage) return;
  auto start = reinterpret_cast<std::uintptr_t>(data);
  std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  std::uintptr_t end = (start + size) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Each step frees its big buffers before the next step makes its own. By
// default glibc maps every buffer over 32 MiB on its own and unmaps it on
// free, so each step would fault in fresh pages that the kernel must zero
// first: at 256 MiB that zeroing took a third of the run. Kept in the heap
// instead, freed memory is used again by the next buffer. Peak memory is
// unchanged: what is kept is never more than what was live at once. Set
// once, before the first big buffer.
inline void KeepFreedBigBuffers() {
  static const bool kept = [] {
    ::mallopt(M_MMAP_MAX, 0);             // big buffers in the heap, too
    ::mallopt(M_TRIM_THRESHOLD, INT_MAX);  // and not handed back when freed
    return true;
  }();
  static_cast<void>(kept);
}

}  // namespace sm2
