// SPDX-License-Identifier: MIT
// Sources of random bytes. Everything that draws randomness takes the
// source as a parameter, so that tests can hand it fixed bytes.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"

namespace sm2::crypto {

// Fills the span completely, or fails with the source's own error.
using RandomSource = std::function<Status(std::span<std::uint8_t>)>;

// The operating system's secure source, getrandom(2).
Status OsRandom(std::span<std::uint8_t> out);

// Thrown where the random source fails deep inside a libcrypto call that
// cannot say so (its own generator, which the kernel seeds and which
// blinds each multiplication): like a failed allocation it ends the step,
// with the step's fatal line and this cause for its %v.
class RandomSourceFailure : public std::exception {
 public:
  explicit RandomSourceFailure(std::string cause) : cause_(std::move(cause)) {}
  const std::string& Cause() const { return cause_; }
  const char* what() const noexcept override { return cause_.c_str(); }

 private:
  std::string cause_;
};

// The failure of libcrypto's generator that `error`, from libcrypto's
// error queue, reports: the kernel's own error where a draw of ours fails
// as well ("getrandom: input/output error"), else libcrypto's reason
// ("libcrypto random generator: error retrieving entropy").
RandomSourceFailure LibcryptoRandomFailure(unsigned long error);

// Whether an error of libcrypto's queue says that its generator could not
// be seeded: no entropy, or no nonce, from the source. Its other errors
// (one that could not be made, say) are failed allocations as a rule.
bool IsLibcryptoRandomError(unsigned long error);
// OsRandom's source, as --version names it.
inline constexpr std::string_view kOsRandomSource = "getrandom(2)";

}  // namespace sm2::crypto
