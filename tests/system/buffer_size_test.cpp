// SPDX-License-Identifier: MIT
// The sizes a buffer for a file may take: up to the largest buffer and no
// further, whatever the sum wraps around to; grown by doubling, never past
// the largest.
#include "system/buffer_size.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "base/bytes.h"
#include "base/secret.h"

namespace sm2 {
namespace {

TEST(BufferSize, FitsUpToTheLargestBufferAndNoFurther) {
  for (std::size_t max : {Bytes().max_size(), SecretBytes().max_size()}) {
    const struct {
      std::size_t size;
      std::size_t spare;
      bool fits;
    } cases[] = {
        {0, 0, true},
        {max, 0, true},
        {max - 1, 1, true},
        {0, max, true},
        {max / 2, max - max / 2, true},
        {max + 1, 0, false},
        {max, 1, false},
        {max - 1, 2, false},
        {1, max, false},
        {max / 2 + 1, max - max / 2, false},
        // Sums that wrap around to a small number.
        {SIZE_MAX, 1, false},
        {1, SIZE_MAX, false},
        {SIZE_MAX / 2 + 1, SIZE_MAX / 2 + 1, false},
        {SIZE_MAX, 0, false},
    };
    for (const auto& c : cases) {
      EXPECT_EQ(files::FitsInBuffer(c.size, c.spare, max), c.fits) << c.size << " + " << c.spare;
    }
  }
}

TEST(BufferSize, GrowsByDoublingButNeverBeyondTheLargestBuffer) {
  const std::size_t max = Bytes().max_size();
  const struct {
    std::size_t needed;
    std::size_t capacity;
    std::size_t grown;
  } cases[] = {
      {1, 0, 1},
      {10, 8, 16},
      {17, 8, 17},
      {max / 2 + 1, max / 2, max / 2 * 2},
      {max / 2 + 2, max / 2 + 1, max},  // doubling would pass the largest buffer
      {max, max - 1, max},
      {5, max, max},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(files::GrownCapacity(c.needed, c.capacity, max), c.grown)
        << c.needed << " in " << c.capacity;
  }
}

}  // namespace
}  // namespace sm2
