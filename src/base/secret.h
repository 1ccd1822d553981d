// SPDX-License-Identifier: MIT
// Holders that keep secret bytes in the secure heap and wipe them before
// their storage is given back.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/secure_heap.h"

namespace sm2 {

// An allocator that wipes every block before it hands it back to `Base`,
// the whole block and not only the part in use. A container that holds
// secrets through it leaves none in freed storage, whether it grows,
// shrinks to fit, is moved over or is dropped: no call site has to
// remember to wipe.
template <typename T, typename Base = SecureHeapAllocator<T>>
struct WipingAllocator {
  static_assert(std::is_trivially_copyable_v<T>);
  using value_type = T;
  template <typename U>
  struct rebind {
    using other =
        WipingAllocator<U, typename std::allocator_traits<Base>::template rebind_alloc<U>>;
  };

  WipingAllocator() = default;
  template <typename U, typename OtherBase>
  WipingAllocator(const WipingAllocator<U, OtherBase>&) noexcept {}

  T* allocate(std::size_t n) { return Base().allocate(n); }
  void deallocate(T* p, std::size_t n) noexcept {
    OPENSSL_cleanse(p, n * sizeof(T));
    Base().deallocate(p, n);
  }

  // Stateless: any one frees what another took.
  template <typename U, typename OtherBase>
  bool operator==(const WipingAllocator<U, OtherBase>&) const noexcept {
    return true;
  }
};

// A value of plain bytes (an array, a struct of arrays) kept in a block of
// its own from the secure heap (else the plain heap), which is wiped
// before it is given back, on every path out of the holder's scope. Copies
// hold copies; a move hands the block over, and a holder moved from holds
// nothing until it is assigned to.
template <typename T>
class Secret {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  Secret() : Secret(T{}) {}
  explicit Secret(const T& value) : value_(Allocator().allocate(1)) {
    std::construct_at(value_, value);
  }
  Secret(const Secret& other) : Secret(*other) {}
  Secret(Secret&& other) noexcept : value_(std::exchange(other.value_, nullptr)) {}
  Secret& operator=(const Secret& other) {
    if (value_ == nullptr) {
      *this = Secret(*other);
    } else {
      *value_ = *other;
    }
    return *this;
  }
  // The value replaced goes with `other`, which wipes it.
  Secret& operator=(Secret&& other) noexcept {
    std::swap(value_, other.value_);
    return *this;
  }
  ~Secret() {
    if (value_ != nullptr) Allocator().deallocate(value_, 1);
  }

  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return value_; }
  const T* operator->() const { return value_; }

 private:
  using Allocator = WipingAllocator<T>;
  T* value_;
};

// A growable buffer of secret bytes: key file texts, d's encoding, a key
// stream, a message not yet authenticated.
using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

}  // namespace sm2
