// SPDX-License-Identifier: MIT
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/support.h"

namespace sm2 {
namespace {

Status FailIf(bool fail) { return fail ? Status(Error("step failed")) : Success(); }

Result<std::unique_ptr<int>> Held(bool fail, int value) {
  if (fail) return Error("no value");
  return std::make_unique<int>(value);
}

// A Status's error handed on through a function that yields a value.
Result<int> AfterStep(bool fail) {
  RETURN_IF_ERROR(FailIf(fail));
  return 7;
}

// A move-only value moved out, or the error handed on; two in one scope.
Result<int> Sum(bool failFirst, bool failSecond) {
  ASSIGN_OR_RETURN(auto first, Held(failFirst, 2));
  ASSIGN_OR_RETURN(std::unique_ptr<int> second, Held(failSecond, 3));
  return *first + *second;
}

TEST(ResultMacros, ReturnIfErrorHandsTheErrorOnAndGoesOnOtherwise) {
  auto failed = AfterStep(true);
  ASSERT_FALSE(failed.Ok());
  EXPECT_EQ(failed.GetError().Message(), "step failed");
  auto passed = AfterStep(false);
  ASSERT_OK(passed);
  EXPECT_EQ(*passed, 7);
}

TEST(ResultMacros, AssignOrReturnMovesTheValueOrHandsTheErrorOn) {
  auto sum = Sum(false, false);
  ASSERT_OK(sum);
  EXPECT_EQ(*sum, 5);
  for (auto [first, second] : {std::pair{true, false}, std::pair{false, true}}) {
    auto failed = Sum(first, second);
    ASSERT_FALSE(failed.Ok());
    EXPECT_EQ(failed.GetError().Message(), "no value");
  }
}

}  // namespace
}  // namespace sm2
