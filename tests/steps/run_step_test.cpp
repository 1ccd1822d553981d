// SPDX-License-Identifier: MIT
// The guard around each step: memory running out ends the run in the
// step's own fatal line, cut to its buffer; a step that succeeds returns.
#include "steps/run_step.h"

#include <gtest/gtest.h>

#include <array>
#include <new>
#include <span>
#include <string>

#include "support/support.h"

namespace sm2 {
namespace {

TEST(RunStepDeathTest, FailedAllocationEndsInTheStepsFatalLine) {
  testing::ScratchDir dir;
  EXPECT_EXIT(
      steps::RunStep([] { throw std::bad_alloc(); }, "encrypt image failed, err: %v\n"),
      ::testing::ExitedWithCode(1),
      "^" + testing::LogLinePattern("encrypt image failed, err: cannot allocate memory") + "\n$");
}

// The line is cut to its buffer, never written past it.
TEST(RunStep, OutOfMemoryLineIsCutToItsBuffer) {
  std::array<char, 32> buffer{};
  EXPECT_EQ(steps::OutOfMemoryLine("encrypt image failed, err: %v\n", std::span(buffer).first(16)),
            "encrypt image fa");
  buffer.fill('#');
  EXPECT_EQ(steps::OutOfMemoryLine("err: %v", std::span(buffer).first(7)), "err: ca");
  EXPECT_EQ(buffer[7], '#');
}

TEST(RunStep, AStepThatSucceedsReturns) {
  bool ran = false;
  steps::RunStep([&ran] { ran = true; }, "unused: %v\n");
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace sm2
