// SPDX-License-Identifier: MIT
#include "base/secret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/bytes.h"

namespace sm2 {
namespace {

// What a block held when it was handed back, and how big it was.
struct FreedBlock {
  Bytes bytes;
};
std::vector<FreedBlock> freedBlocks;

// Takes storage from std::allocator and notes each block's bytes as it
// comes back: WipingAllocator hands blocks back to it after wiping them.
template <typename T>
struct InspectingAllocator {
  using value_type = T;
  InspectingAllocator() = default;
  template <typename U>
  InspectingAllocator(const InspectingAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(p);
    freedBlocks.push_back({Bytes(bytes, bytes + n * sizeof(T))});
    std::allocator<T>().deallocate(p, n);
  }
  template <typename U>
  bool operator==(const InspectingAllocator<U>&) const noexcept {
    return true;
  }
};

using Watched =
    std::vector<std::uint8_t, WipingAllocator<std::uint8_t, InspectingAllocator<std::uint8_t>>>;

bool AllZero(const Bytes& bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

class SecretWipingAllocatorTest : public ::testing::Test {
 protected:
  void SetUp() override { freedBlocks.clear(); }
};

static_assert(std::is_same_v<SecretBytes::allocator_type, WipingAllocator<std::uint8_t>>);

// Growing past the room moves the bytes to a new block: the old one is
// wiped whole before it is freed, and so is the last one when the buffer
// goes.
TEST_F(SecretWipingAllocatorTest, AReallocationAndTheFinalFreeWipeTheWholeBlock) {
  std::size_t firstCapacity = 0;
  {
    Watched secret(100, 0xa5);
    firstCapacity = secret.capacity();
    secret.resize(secret.capacity() + 1, 0x5a);
    ASSERT_EQ(freedBlocks.size(), 1u);
    EXPECT_EQ(freedBlocks[0].bytes.size(), firstCapacity);
    EXPECT_TRUE(AllZero(freedBlocks[0].bytes));
    std::fill(secret.begin(), secret.end(), 0xa5);
  }
  ASSERT_EQ(freedBlocks.size(), 2u);
  EXPECT_GT(freedBlocks[1].bytes.size(), firstCapacity);
  EXPECT_TRUE(AllZero(freedBlocks[1].bytes));
}

// The bytes behind the end of a buffer that shrank, and the block a move
// replaces, are wiped too.
TEST_F(SecretWipingAllocatorTest, ShrunkAndMovedOverBuffersLeaveNothing) {
  {
    Watched secret(256, 0xa5);
    secret.resize(10);
  }
  ASSERT_EQ(freedBlocks.size(), 1u);
  EXPECT_EQ(freedBlocks[0].bytes.size(), 256u);
  EXPECT_TRUE(AllZero(freedBlocks[0].bytes));

  Watched target(64, 0xa5), source(16, 0x11);
  target = std::move(source);
  ASSERT_EQ(freedBlocks.size(), 2u);
  EXPECT_EQ(freedBlocks[1].bytes.size(), 64u);
  EXPECT_TRUE(AllZero(freedBlocks[1].bytes));
  EXPECT_EQ(target, Watched(16, 0x11));
}

TEST(SecretBytesTest, MoveHandsTheBytesOverAndEmptiesTheSource) {
  SecretBytes source(32);
  std::fill(source.begin(), source.end(), 0x5a);
  SecretBytes target = std::move(source);
  EXPECT_TRUE(source.empty());
  EXPECT_EQ(target.size(), 32u);
  EXPECT_EQ(target[0], 0x5a);
}

// A holder's value is its own: copies are copies, a move hands the value
// over, and a holder moved from takes a new value by assignment.
TEST(SecretTest, CopiesAreIndependentAndMovesHandTheValueOver) {
  using Held = Secret<std::array<std::uint8_t, 4>>;
  Held original(std::array<std::uint8_t, 4>{1, 2, 3, 4});
  Held copy = original;
  (*copy)[0] = 9;
  EXPECT_EQ((*original)[0], 1);

  Held moved = std::move(original);
  EXPECT_EQ(*moved, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  original = copy;
  EXPECT_EQ(*original, (std::array<std::uint8_t, 4>{9, 2, 3, 4}));
  (*copy)[1] = 8;
  EXPECT_EQ((*original)[1], 2);

  Held assigned;
  assigned = std::move(moved);
  EXPECT_EQ(*assigned, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(*Held(), (std::array<std::uint8_t, 4>{}));
}

}  // namespace
}  // namespace sm2
