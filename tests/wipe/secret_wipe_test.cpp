// What the secret holders leave behind in the storage they give back, and
// what the log needs of the heap. This binary replaces the global
// allocation functions, to look at a buffer's bytes as it is freed and to
// make allocations fail; that is why it is a binary of its own. The
// secure heap is not set up here but where a test says so, so that the
// holders' blocks come through these functions.
#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "base/secret.h"
#include "base/secure_heap.h"
#include "steps/run_step.h"
#include "system/log.h"

namespace {

// The block being watched, and its bytes as they were when it was freed.
const void* watched = nullptr;
std::size_t watchedSize = 0;
std::array<unsigned char, 4096> seen{};
bool wasFreed = false;
// Makes every allocation through operator new fail while set.
bool failAllocations = false;

void Inspect(void* p) noexcept {
  if (p == nullptr || p != watched) return;
  std::memcpy(seen.data(), p, watchedSize);
  wasFreed = true;
  watched = nullptr;
}

void Watch(const void* p, std::size_t size) {
  ASSERT_LE(size, seen.size());
  watched = p;
  watchedSize = size;
  wasFreed = false;
  seen.fill(0xee);
}

bool SeenAllZero() {
  return std::all_of(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(watchedSize),
                     [](unsigned char b) { return b == 0; });
}

}  // namespace

void* operator new(std::size_t size) {
  void* p = failAllocations ? nullptr : std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void operator delete(void* p) noexcept {
  Inspect(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Inspect(p);
  std::free(p);
}

namespace sm2 {
namespace {

using Held = Secret<std::array<std::uint8_t, 48>>;

TEST(SecretWipe, SecretIsWipedOnDestruction) {
  {
    Held held;
    held->fill(0xa5);
    Watch(&*held, sizeof *held);
  }
  ASSERT_TRUE(wasFreed);
  EXPECT_TRUE(SeenAllZero());
}

// A move hands the target's old block to the source, which wipes it as it
// goes; a copy writes over the value in place.
TEST(SecretWipe, AssignmentsWipeTheValueTheyReplace) {
  Held target;
  target->fill(0xa5);
  Watch(&*target, sizeof *target);
  {
    Held source;
    target = std::move(source);
    EXPECT_FALSE(wasFreed);
  }
  ASSERT_TRUE(wasFreed);
  EXPECT_TRUE(SeenAllZero());

  Held copied;
  copied->fill(0xa5);
  const void* block = &*copied;
  copied = target;
  EXPECT_EQ(&*copied, block);
  EXPECT_TRUE(std::all_of(copied->begin(), copied->end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(SecretWipe, SecretBytesWipesItsStorageBeforeFreeingIt) {
  {
    SecretBytes bytes(200);
    std::fill(bytes.begin(), bytes.end(), 0xa5);
    bytes.resize(20);  // the bytes behind the end must go too
    Watch(bytes.data(), 200);
  }
  ASSERT_TRUE(wasFreed);
  EXPECT_TRUE(SeenAllZero());
}

TEST(SecretWipe, MoveAssignmentWipesTheStorageItReplaces) {
  SecretBytes target(64), source(16);
  std::fill(target.begin(), target.end(), 0xa5);
  Watch(target.data(), 64);
  target = std::move(source);
  ASSERT_TRUE(wasFreed);
  EXPECT_TRUE(SeenAllZero());
}

// Without the secure heap, a holder that gets no memory throws, as the
// run's guard of each step expects.
TEST(SecretWithoutMemory, AFailedAllocationThrowsBadAlloc) {
  failAllocations = true;
  int threw = 0;
  try {
    Held held;
  } catch (const std::bad_alloc&) {
    ++threw;
  }
  try {
    SecretBytes bytes(32);
  } catch (const std::bad_alloc&) {
    ++threw;
  }
  failAllocations = false;
  EXPECT_EQ(threw, 2);
}

// With the secure heap, the holders need nothing of the plain heap.
TEST(SecretWithoutMemory, TheSecureHeapServesWithoutThePlainHeap) {
  ASSERT_NE(SetUpSecureHeap(), 0);
  failAllocations = true;
  bool inSecureHeap = false;
  try {
    Held held;
    SecretBytes bytes(1024);
    inSecureHeap =
        CRYPTO_secure_allocated(&*held) == 1 && CRYPTO_secure_allocated(bytes.data()) == 1;
  } catch (const std::bad_alloc&) {
  }
  failAllocations = false;
  EXPECT_TRUE(inSecureHeap);
  EXPECT_EQ(CRYPTO_secure_malloc_done(), 1);
}

// The run logs its progress lines between the steps, where no guard turns
// a failed allocation into a fatal line.
TEST(LogWithoutMemory, PrintlnAllocatesNothing) {
  failAllocations = true;
  bool threw = false;
  try {
    log::Println("generate key pairs finished");
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  failAllocations = false;
  EXPECT_FALSE(threw);
}

// The fatal line of a step that ran out of memory is made without memory.
TEST(LogWithoutMemory, OutOfMemoryLineAllocatesNothing) {
  std::array<char, 256> buffer{};
  failAllocations = true;
  bool threw = false;
  std::string_view line;
  try {
    line = steps::OutOfMemoryLine("encrypt image failed, err: %v\n", buffer);
  } catch (const std::bad_alloc&) {
    threw = true;
  }
  failAllocations = false;
  EXPECT_FALSE(threw);
  EXPECT_EQ(line, "encrypt image failed, err: cannot allocate memory\n");
}

}  // namespace
}  // namespace sm2
