#include <gtest/gtest.h>

#include <algorithm>

#include "base/secret.h"

namespace sm2 {
namespace {

bool AllZero(const Bytes& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// A buffer that shrank still holds its old bytes behind its end; wiping
// must reach them too, and keep the size.
TEST(CleanseTest, WipesTheSpareRoomAndKeepsTheSize) {
  Bytes bytes(256, 0xa5);
  bytes.resize(10);
  Cleanse(bytes);
  EXPECT_EQ(bytes.size(), 10u);
  bytes.resize(256);  // no fill: the allocator leaves the bytes as they are
  EXPECT_TRUE(AllZero(bytes));
}

TEST(SecretBytesTest, MoveHandsTheBytesOverAndEmptiesTheSource) {
  SecretBytes source(32);
  std::fill(source->begin(), source->end(), 0x5a);
  SecretBytes target = std::move(source);
  EXPECT_TRUE(source->empty());
  EXPECT_EQ(target->size(), 32u);
  EXPECT_EQ((*target)[0], 0x5a);
}

}  // namespace
}  // namespace sm2
