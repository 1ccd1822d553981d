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

// What the wipe leaves between its area and the stack's limit: room for
// the call that clears the area, the dynamic linker's resolver included.
inline constexpr std::size_t kDeadStackWipeMargin = 8 * 1024;

// Overwrites with zeros the kDeadStackWipeBytes of stack just below the
// caller's frame: whatever the functions it called left there (copies of
// d, of a shared point, of registers that held them) is gone once a step
// returns. The stack is dead there, so the wipe is all that reads or
// writes it. Never inlined, so its frame is below the caller's. It never
// reaches past the stack's limit (RLIMIT_STACK, from the top of the
// stack's mapping) less kDeadStackWipeMargin: under a small limit it
// clears less, where nothing deeper can have been written anyway.
void WipeDeadStack();

// The bytes between `frame`, an address in the stack, and the lowest the
// stack may grow to under its limit; whatever an address can hold where
// there is no limit.
std::size_t StackRoomBelow(const void* frame);

// How many bytes a wipe below `frame` clears: kDeadStackWipeBytes, or the
// room left to the stack's limit less the margin.
std::size_t DeadStackWipeRoom(const void* frame);

// The stack the run needs below the start of main: its deepest step
// reaches about 11 KiB below it, libcrypto's EC code and the log's
// formatting included; the rest is room for their paths to grow.
inline constexpr std::size_t kRunStackBytes = 16 * 1024;

// Finds the top of the stack, once, from /proc/self/maps, so that the
// first wipe need not (HardenProcess calls it while the stack is still
// shallow). Without /proc, the wipes work from a cautious estimate.
void LocateStack();

}  // namespace sm2
