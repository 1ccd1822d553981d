// SPDX-License-Identifier: MIT
#include "system/dead_stack.h"

#include <string.h>

namespace sm2 {

[[gnu::noinline]] void WipeDeadStack() {
  unsigned char area[kDeadStackWipeBytes];
  // explicit_bzero is never dropped as a store to memory that is not read
  // again; the empty asm that takes the area's address says so once more.
  ::explicit_bzero(area, sizeof area);
  asm volatile("" : : "r"(area) : "memory");
}

}  // namespace sm2
