// SPDX-License-Identifier: MIT
// Clearing the stack that a step leaves behind it.
#pragma once

#include <cstddef>

namespace sm2 {

// How far below its caller's frame WipeDeadStack clears. The deepest step
// (libcrypto's EC code, the log's formatting and the dynamic linker's
// resolver, which saves the vector registers, included) reaches about
// 5.5 KiB below the run in an optimised build and 15 KiB under the address
// sanitizer; twice the latter leaves room for libcrypto's paths to grow.
inline constexpr std::size_t kDeadStackWipeBytes = 32 * 1024;

// Overwrites with zeros the kDeadStackWipeBytes of stack just below the
// caller's frame: whatever the functions it called left there (copies of
// d, of a shared point, of registers that held them) is gone once a step
// returns. The stack is dead there, so the wipe is all that reads or
// writes it. Never inlined, so its frame is below the caller's.
void WipeDeadStack();

}  // namespace sm2
