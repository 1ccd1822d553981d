// SPDX-License-Identifier: MIT
// Private keys whose d is stored in each of its minimal lengths, for the
// tests that hand our key files to another program.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/curve_constants.h"

namespace sm2::testing {

struct SampleKey {
  const char* name;
  const char* d;  // 64 hex digits
};

inline void PrintTo(const SampleKey& key, std::ostream* os) { *os << key.name; }

inline std::string SampleKeyName(const ::testing::TestParamInfo<SampleKey>& info) {
  return info.param.name;
}

// d stored in 32, 31, 12 and 1 bytes, and the largest d a key may have.
inline constexpr SampleKey kSampleKeys[] = {
    {"D32Bytes", "8a1c57f3e4b2d960117e2f8c9d0a6b5c4e3f2a1b0c9d8e7f6a5b4c3d2e1f0a9b"},
    {"D31Bytes", "00f1e2d3c4b5a69788796a5b4c3d2e1f1021324354657687a9bacbdcedfe0f1e"},
    {"D12Bytes", "0000000000000000000000000000000000000000ffeeddccbbaa998877665544"},
    {"DIsOne", "0000000000000000000000000000000000000000000000000000000000000001"},
    {"DIsOrderLess2", kOrderLess2},
};

}  // namespace sm2::testing
