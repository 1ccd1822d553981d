// SPDX-License-Identifier: MIT
// The kernel's secure random bytes, getrandom(2).
#pragma once

#include <cstdint>
#include <span>

namespace sm2::random_bytes {

// Fills `out` completely from the kernel's pool, blocking until it is
// initialised; a call cut short by a signal or the kernel is repeated.
// Returns 0, or the error number of the call that failed, for the caller
// to word.
[[nodiscard]] int FillRandom(std::span<std::uint8_t> out);

}  // namespace sm2::random_bytes
