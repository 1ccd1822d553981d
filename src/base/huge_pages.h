// A hint for buffers of many megabytes: back them with transparent huge
// pages where the kernel offers them on request. A picture of 256 MiB
// otherwise costs 65536 page faults per buffer it passes through, which
// cost more than the copying itself.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace sm2 {

// Call before the bytes are first touched. Only the 2 MiB-aligned middle of
// the range is advised; a refusal (no THP in this kernel) changes nothing.
inline void AdviseHugePages(void* data, std::size_t size) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (size < 8 * kHugePage) return;
  auto start = reinterpret_cast<std::uintptr_t>(data);
  std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  std::uintptr_t end = (start + size) & ~(kHugePage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace sm2
