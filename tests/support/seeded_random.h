// SPDX-License-Identifier: MIT
// The tests' random inputs (keys, messages, k) from one seeded engine, so
// that any failure can be replayed byte for byte.
//
// A run has one seed: SM2_TEST_SEED when it is set (decimal, or hex with
// 0x), else a fresh one, which is then put into the environment so that
// the children of death tests, which re-run the test, draw what their
// parent drew. At the start of each test the engine is seeded from the run
// seed and the test's full name: a test draws the same bytes whether it
// runs alone, under ctest or among the whole binary. A failed test prints
// the run seed as "SM2_TEST_SEED=<seed>", the assignment that replays it.
#pragma once

#include <cstdint>
#include <random>

#include "base/bytes.h"
#include "crypto/random.h"

namespace sm2::testing {

inline constexpr const char* kSeedVariable = "SM2_TEST_SEED";

std::uint64_t RunSeed();

// The running test's engine, seeded as above.
std::mt19937& TestEngine();

// A random source that draws from the test's engine; it never fails.
crypto::RandomSource TestRandom();

// `size` bytes drawn from the engine.
Bytes PseudorandomBytes(std::mt19937& engine, std::size_t size);
inline Bytes PseudorandomBytes(std::size_t size) { return PseudorandomBytes(TestEngine(), size); }

}  // namespace sm2::testing
