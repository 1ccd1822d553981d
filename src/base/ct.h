// SPDX-License-Identifier: MIT
// Code that keeps secrets: masks for choices made without a branch, and
// the points where secret data turns public or passes into libcrypto.
//
// The code between these points must not branch on a secret nor use one
// in an address. tests/ctgrind checks that under valgrind's memcheck: its
// build defines SM2_CTGRIND, which makes secret bytes "undefined" there,
// so every branch or address that depends on one is reported. In the
// program these are empty inline functions and cost nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#ifdef SM2_CTGRIND
#include <valgrind/memcheck.h>

#include <vector>
#endif

namespace sm2::ct {

// Masks of all ones or all zeros, for choices made without a branch.

// All ones when a <= b; both below 2^31.
inline std::uint32_t LessOrEqualMask(std::uint32_t a, std::uint32_t b) {
  return ((b - a) >> 31) - 1;
}

inline std::uint32_t InRangeMask(std::uint32_t c, std::uint32_t low, std::uint32_t high) {
  return LessOrEqualMask(low, c) & LessOrEqualMask(c, high);
}

inline std::uint32_t EqualMask(std::uint32_t c, std::uint32_t value) {
  return InRangeMask(c, value, value);
}

// The bytes of a value of plain bytes, such as a point.
template <typename T>
std::span<const std::uint8_t> BytesOf(const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  return {reinterpret_cast<const std::uint8_t*>(&value), sizeof value};
}

// Marks bytes as secret, such as what libcrypto computed from a secret.
inline void Classify([[maybe_unused]] std::span<const std::uint8_t> bytes) {
#ifdef SM2_CTGRIND
  VALGRIND_MAKE_MEM_UNDEFINED(bytes.data(), bytes.size());
#endif
}

// Marks bytes as public: an outcome that is meant to be known.
inline void Declassify([[maybe_unused]] std::span<const std::uint8_t> bytes) {
#ifdef SM2_CTGRIND
  VALGRIND_MAKE_MEM_DEFINED(bytes.data(), bytes.size());
#endif
}

// A secret-derived value that is meant to be known, such as the one bit
// that says whether a whole check passed.
template <typename T>
T Declassified(T value) {
#ifdef SM2_CTGRIND
  VALGRIND_MAKE_MEM_DEFINED(&value, sizeof value);
#endif
  return value;
}

// Bytes handed to libcrypto for the span of a scope. Its code is not ours
// to check, so the bytes are public while the guard lives and as secret as
// they were once it is gone.
class LentToLibcrypto {
 public:
  explicit LentToLibcrypto([[maybe_unused]] std::span<const std::uint8_t> bytes)
#ifdef SM2_CTGRIND
      : bytes_(bytes), bits_(bytes.size()) {
    VALGRIND_GET_VBITS(bytes_.data(), bits_.data(), bytes_.size());
    VALGRIND_MAKE_MEM_DEFINED(bytes_.data(), bytes_.size());
  }
  ~LentToLibcrypto() { VALGRIND_SET_VBITS(bytes_.data(), bits_.data(), bytes_.size()); }
#else
  {
  }
#endif
  LentToLibcrypto(const LentToLibcrypto&) = delete;
  LentToLibcrypto& operator=(const LentToLibcrypto&) = delete;

#ifdef SM2_CTGRIND
 private:
  std::span<const std::uint8_t> bytes_;
  std::vector<unsigned char> bits_;
#endif
};

}  // namespace sm2::ct
