// Holders that wipe secret bytes before their storage is given back.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace sm2 {

// A value of plain bytes (an array, a struct of arrays) that is cleansed
// before its storage is given back, on every path out of its scope.
template <typename T>
class Secret {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  Secret() : value_{} {}
  explicit Secret(const T& value) : value_(value) {}
  Secret(const Secret& other) : value_(other.value_) {}
  Secret& operator=(const Secret& other) {
    value_ = other.value_;
    return *this;
  }
  ~Secret() { OPENSSL_cleanse(&value_, sizeof value_); }

  T& operator*() { return value_; }
  const T& operator*() const { return value_; }
  T* operator->() { return &value_; }
  const T* operator->() const { return &value_; }

 private:
  T value_;
};

// An allocator that wipes every block before it hands it back to `Base`,
// the whole block and not only the part in use. A container that holds
// secrets through it leaves none in freed storage, whether it grows,
// shrinks to fit, is moved over or is dropped: no call site has to
// remember to wipe.
template <typename T, typename Base = std::allocator<T>>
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

// A growable buffer of secret bytes: key file texts, d's encoding, a key
// stream, a message not yet authenticated.
using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

}  // namespace sm2
