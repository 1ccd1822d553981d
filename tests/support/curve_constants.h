// SPDX-License-Identifier: MIT
// Parameters of the SM2 curve (GB/T 32918.5) as hex text, written out here
// rather than taken from the code under test.
#pragma once

namespace sm2::testing {

constexpr const char* kOrder = "fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54123";
constexpr const char* kOrderLess1 =
    "fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54122";
constexpr const char* kOrderLess2 =
    "fffffffeffffffffffffffffffffffff7203df6b21c6052b53bbf40939d54121";
constexpr const char* kPrime = "fffffffeffffffffffffffffffffffffffffffff00000000ffffffffffffffff";
constexpr const char* kGx = "32c4ae2c1f1981195f9904466a39c9948fe30bbff2660be1715a4589334c74c7";
constexpr const char* kGy = "bc3736a2f4f6779c59bdcee36b692153d0a9877cc62a474002df32e52139f0a0";
// The base point G as point octets.
constexpr const char* kBasePoint =
    "04 32c4ae2c1f1981195f9904466a39c9948fe30bbff2660be1715a4589334c74c7"
    "   bc3736a2f4f6779c59bdcee36b692153d0a9877cc62a474002df32e52139f0a0";

}  // namespace sm2::testing
