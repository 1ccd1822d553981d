// SPDX-License-Identifier: MIT
// The sizes a growing buffer may take. A file whose content would not fit
// is "file too large": the size is checked here, so that reserve and
// resize are never asked for more than they hold (they would throw
// std::length_error, which nothing catches).
#pragma once

#include <algorithm>
#include <cstddef>

namespace sm2::files {

// Whether a buffer that holds at most `maxSize` bytes has room for `size`
// bytes and `spare` more. The sum is not formed, so it cannot wrap around.
constexpr bool FitsInBuffer(std::size_t size, std::size_t spare, std::size_t maxSize) {
  return size <= maxSize && spare <= maxSize - size;
}

// The capacity to grow to for `needed` bytes (which must fit): at least
// double `capacity`, so that a buffer filled bit by bit is copied a bounded
// number of times, but never beyond `maxSize`.
constexpr std::size_t GrownCapacity(std::size_t needed, std::size_t capacity, std::size_t maxSize) {
  std::size_t doubled = capacity > maxSize / 2 ? maxSize : 2 * capacity;
  return std::max(needed, doubled);
}

}  // namespace sm2::files
