// SPDX-License-Identifier: MIT
// What the secret holders leave behind in the storage they give back, what
// the secrets held outside them (libcrypto's bignum of a scalar, a key
// stream) leave behind, and what the log needs of the heap. This binary
// replaces the global allocation functions, and hands libcrypto its own
// before libcrypto's first allocation, to look at a buffer's bytes as it
// is freed and to make allocations fail; that is why it is a binary of its
// own. The secure heap is not set up here but where a test says so, so
// that the holders' blocks, and those libcrypto takes for its secure
// bignums, come through these functions.
#include <gtest/gtest.h>
#include <malloc.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

#include "base/secret.h"
#include "base/secure_heap.h"
#include "crypto/curve.h"
#include "record/cipher_record.h"
#include "steps/run_step.h"
#include "support/seeded_random.h"
#include "support/support.h"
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

// A secret sought in every block as it is given back, whole (to the end
// of the block malloc made, not of the request): any of its pieces found
// there counts. 16 bytes of a random secret are found by chance never.
constexpr std::size_t kPiece = 16;
std::array<unsigned char, 2048> sought{};
std::size_t soughtSize = 0;
int freedWithTheSecret = 0;

void Search(void* p) noexcept {
  if (p == nullptr || soughtSize == 0) return;
  std::size_t size = ::malloc_usable_size(p);
  for (std::size_t at = 0; at + kPiece <= soughtSize; at += kPiece) {
    if (::memmem(p, size, sought.data() + at, kPiece) != nullptr) {
      ++freedWithTheSecret;
      return;
    }
  }
}

// libcrypto's allocations, its secure ones included while there is no
// secure heap (CRYPTO_secure_malloc falls back to CRYPTO_malloc).
void* LibcryptoMalloc(std::size_t size, const char*, int) { return std::malloc(size); }
void* LibcryptoRealloc(void* p, std::size_t size, const char*, int) {
  Search(p);
  return std::realloc(p, size);
}
void LibcryptoFree(void* p, const char*, int) {
  Search(p);
  std::free(p);
}
// Set as the binary starts, before libcrypto allocates anything.
const bool kSeesLibcryptosFrees =
    CRYPTO_set_mem_functions(LibcryptoMalloc, LibcryptoRealloc, LibcryptoFree) == 1;

}  // namespace

void* operator new(std::size_t size) {
  void* p = failAllocations ? nullptr : std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void operator delete(void* p) noexcept {
  Inspect(p);
  Search(p);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  Inspect(p);
  Search(p);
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

// ---------------------------------------------------------------------------
// Secrets held outside the holders: whatever storage they pass through is
// wiped before it is given back, to the plain heap or by libcrypto.

// How many blocks freed while `use` ran held a piece of `secret`.
int FreedWithTheSecret(ByteSpan secret, const std::function<void()>& use) {
  EXPECT_TRUE(kSeesLibcryptosFrees) << "libcrypto allocated before the binary could watch it";
  EXPECT_LE(secret.size(), sought.size());
  std::copy(secret.begin(), secret.end(), sought.begin());
  soughtSize = secret.size();
  freedWithTheSecret = 0;
  use();
  soughtSize = 0;
  return freedWithTheSecret;
}

// A scalar as libcrypto's bignum holds it in its limbs: words of 64 bits,
// the least significant first, each least significant byte first, that is
// the scalar's big-endian bytes reversed; the bytes as given go beside it.
Bytes ScalarAsLimbsAndBytes(const crypto::Scalar& k) {
  Bytes out(k->rbegin(), k->rend());
  out.insert(out.end(), k->begin(), k->end());
  return out;
}

crypto::Scalar TestScalar() {
  auto k = crypto::DrawScalar(testing::TestRandom(), crypto::Order());
  EXPECT_OK(k);
  return std::move(*k);
}

// The scalar of each multiplication goes to libcrypto as a bignum; a
// bignum freed without its limbs cleared leaves the scalar in the heap.
// (libcrypto 3.0 clears the limbs of a bignum made secure even in BN_free,
// and those of a BN_CTX's bignums as the context goes: what shows here is
// a plain bignum that BN_free gives back.)
TEST(SecretsOutsideTheHolders, TheScalarsBignumIsClearedBeforeItIsFreed) {
  static_assert(std::endian::native == std::endian::little && sizeof(BN_ULONG) == 8);
  crypto::Scalar d = TestScalar();
  auto point = crypto::MultiplyBase(TestScalar());
  ASSERT_OK(point);
  const std::pair<const char*, std::function<void()>> multiplications[] = {
      {"d·G", [&] { EXPECT_OK(crypto::MultiplyBase(d)); }},
      {"d·P", [&] { EXPECT_OK(crypto::Multiply(*point, d)); }},
  };
  for (const auto& [name, multiply] : multiplications) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FreedWithTheSecret(ScalarAsLimbsAndBytes(d), multiply), 0);
  }
}

// The key stream t of a record, C2 xor M, sealed and opened again with the
// same k: neither sealing nor opening leaves it in storage given back.
TEST(SecretsOutsideTheHolders, TheKeyStreamIsWipedWhereverItWasHeld) {
  crypto::Scalar d = TestScalar();
  auto point = crypto::MultiplyBase(d);
  ASSERT_OK(point);
  const crypto::KeyPair key{{d}, {*point}};
  Bytes message = testing::PseudorandomBytes(1024);
  Bytes k = ToBytes(*TestScalar());
  auto record = record::EncryptToRecord(key.publicKey, message, testing::FixedRandom({k}));
  ASSERT_OK(record);
  Bytes keyStream(record->end() - static_cast<std::ptrdiff_t>(message.size()), record->end());
  for (std::size_t i = 0; i < message.size(); ++i) keyStream[i] ^= message[i];

  const std::pair<const char*, std::function<void()>> uses[] = {
      {"sealing",
       [&] {
         auto again = record::EncryptToRecord(key.publicKey, message, testing::FixedRandom({k}));
         ASSERT_OK(again);
         EXPECT_EQ(*again, *record);
       }},
      {"opening",
       [&] {
         auto opened = record::DecryptFromRecord(key.privateKey, *record);
         ASSERT_OK(opened);
         EXPECT_EQ(*opened, message);
       }},
  };
  for (const auto& [name, use] : uses) {
    SCOPED_TRACE(name);
    EXPECT_EQ(FreedWithTheSecret(keyStream, use), 0);
  }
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
