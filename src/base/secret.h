// Holders that wipe secret bytes when they go out of scope.
#pragma once

#include <openssl/crypto.h>

#include <array>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "base/bytes.h"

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

// Wipes a buffer's bytes in place, and the spare room behind them, where
// earlier content lingers after the buffer shrank (a decoder that sized it
// for the worst case, say). The size stays as it was.
inline void Cleanse(Bytes& bytes) {
  std::size_t size = bytes.size();
  bytes.resize(bytes.capacity());  // no reallocation, and no fill: see UninitializedAllocator
  OPENSSL_cleanse(bytes.data(), bytes.size());
  bytes.resize(size);
}

// A growable buffer whose bytes are wiped when it is dropped.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) { bytes_.resize(size); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  // A move hands the same storage over; the source is left empty.
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    Cleanse(bytes_);
    bytes_ = std::move(other.bytes_);
    other.bytes_.clear();
    return *this;
  }
  ~SecretBytes() { Cleanse(bytes_); }

  Bytes& operator*() { return bytes_; }
  const Bytes& operator*() const { return bytes_; }
  Bytes* operator->() { return &bytes_; }
  const Bytes* operator->() const { return &bytes_; }

 private:
  Bytes bytes_;
};

}  // namespace sm2
