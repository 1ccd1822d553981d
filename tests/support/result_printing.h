// SPDX-License-Identifier: MIT
// Results and errors as GoogleTest shows them, and checks that a result
// holds a value which, when it fails, print the error's message.
#pragma once

#include <gtest/gtest.h>

#include <ostream>

#include "base/result.h"

namespace sm2 {

// Found by argument-dependent lookup, so these live beside the types.
inline void PrintTo(const Error& error, std::ostream* os) {
  *os << "Error(\"" << error.Message() << "\")";
}

template <typename T>
void PrintTo(const Result<T>& result, std::ostream* os) {
  if (result.Ok()) {
    *os << "Ok(" << ::testing::PrintToString(result.Value()) << ")";
  } else {
    PrintTo(result.GetError(), os);
  }
}

inline void PrintTo(const Unit&, std::ostream* os) { *os << "Unit"; }

namespace testing {

template <typename T>
::testing::AssertionResult IsOk(const char* expression, const Result<T>& result) {
  if (result.Ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << expression << " failed: \"" << result.GetError().Message() << "\"";
}

}  // namespace testing
}  // namespace sm2

// Passes when the Result or Status holds a value; a failure shows the
// error's message. More text can be streamed in, as with EXPECT_TRUE.
#define EXPECT_OK(expression) EXPECT_PRED_FORMAT1(::sm2::testing::IsOk, expression)
#define ASSERT_OK(expression) ASSERT_PRED_FORMAT1(::sm2::testing::IsOk, expression)
