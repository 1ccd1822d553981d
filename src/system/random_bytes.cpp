// SPDX-License-Identifier: MIT
#include "system/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

namespace sm2::random_bytes {

// Each pass asks getrandom only for the bytes still missing, so a short read shrinks the span; an
// empty span returns 0 without a call.
int FillRandom(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    out = out.subspan(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace sm2::random_bytes
