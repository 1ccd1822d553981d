// SPDX-License-Identifier: MIT
// libcrypto's secure heap, where the secret holders keep their bytes: its
// pages are locked in memory (never swapped out), left out of core dumps
// and fenced by guard pages.
#pragma once

#include <openssl/crypto.h>

#include <bit>
#include <cstddef>
#include <memory>
#include <new>

namespace sm2 {

// The heap's size. A run holds under 3 KiB in the holders at once (a key
// stream and a message of 1 KiB, d, the shared point, a key file's text)
// and libcrypto about 2 KiB for each multiplication in flight. Its pages
// are locked, and so touched, at start: more would cost page faults for
// nothing.
inline constexpr std::size_t kSecureHeapBytes = 32 * 1024;
// Its smallest block. Blocks are powers of two aligned to their size, so
// every block is aligned to this at least.
inline constexpr std::size_t kSecureHeapMinBlock = 16;
// What the holders leave free for libcrypto's own secure bignums (those of
// BN_CTX_secure_new and BN_secure_new), which fail instead of falling back
// when the heap is full.
inline constexpr std::size_t kSecureHeapReserve = 8 * 1024;

// Sets the heap up: 1 when its pages are locked, 2 when it works without
// locked pages (RLIMIT_MEMLOCK), 0 when there is none and every holder
// uses the plain heap. Once per process, before any secret is held.
inline int SetUpSecureHeap() {
  return CRYPTO_secure_malloc_init(kSecureHeapBytes, kSecureHeapMinBlock);
}

// Takes blocks from the secure heap while it has room for them beside
// kSecureHeapReserve, else (the heap full, or never set up) from
// std::allocator, which throws std::bad_alloc when it has none either.
// Each block goes back to the heap it came from.
template <typename T>
struct SecureHeapAllocator {
  static_assert(alignof(T) <= kSecureHeapMinBlock);
  using value_type = T;

  SecureHeapAllocator() = default;
  template <typename U>
  SecureHeapAllocator(const SecureHeapAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n <= kSecureHeapBytes / sizeof(T) && HasRoomFor(n * sizeof(T))) {
      // No file and line: a full heap is no error for libcrypto's queue.
      if (void* p = CRYPTO_secure_malloc(n * sizeof(T), nullptr, 0)) return static_cast<T*>(p);
    }
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (CRYPTO_secure_allocated(p)) {
      CRYPTO_secure_free(p, nullptr, 0);
    } else {
      std::allocator<T>().deallocate(p, n);
    }
  }

  // Stateless: any one frees what another took.
  template <typename U>
  bool operator==(const SecureHeapAllocator<U>&) const noexcept {
    return true;
  }

 private:
  static bool HasRoomFor(std::size_t bytes) {
    return CRYPTO_secure_malloc_initialized() &&
           CRYPTO_secure_used() + std::bit_ceil(bytes) + kSecureHeapReserve <= kSecureHeapBytes;
  }
};

}  // namespace sm2
