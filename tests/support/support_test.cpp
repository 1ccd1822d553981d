// SPDX-License-Identifier: MIT
// The test helpers' own failure output: a failed check must show the
// error's message, or a failing test tells nothing of its cause.
#include "support/support.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "base/result.h"
#include "support/der_builder.h"

namespace sm2 {
namespace {

using testing::FromHex;
using testing::Join;
using testing::Tlv;

TEST(SupportResultPrinting, ShowsTheValueOrTheErrorMessage) {
  EXPECT_EQ(::testing::PrintToString(Result<int>(7)), "Ok(7)");
  EXPECT_EQ(::testing::PrintToString(Result<int>(Error("no key"))), "Error(\"no key\")");
  EXPECT_EQ(::testing::PrintToString(Success()), "Ok(Unit)");
}

TEST(SupportResultPrinting, FailedOkCheckShowsTheMessage) {
  EXPECT_NONFATAL_FAILURE(EXPECT_OK(Status(Error("random: exhausted"))),
                          "failed: \"random: exhausted\"");
  EXPECT_FATAL_FAILURE(ASSERT_OK(Result<int>(Error("random: exhausted"))),
                       "failed: \"random: exhausted\"");
}

TEST(SupportDerBuilder, WritesMinimalLengths) {
  EXPECT_EQ(Tlv(0x04, Bytes(0x7f, 0)), Join({FromHex("04 7f"), Bytes(0x7f, 0)}));
  EXPECT_EQ(Tlv(0x04, Bytes(0x80, 0)), Join({FromHex("04 81 80"), Bytes(0x80, 0)}));
  EXPECT_EQ(Tlv(0x30, Bytes(0x100, 0)), Join({FromHex("30 82 0100"), Bytes(0x100, 0)}));
  EXPECT_EQ(Tlv(0x30, Bytes(0x10000, 0)), Join({FromHex("30 83 010000"), Bytes(0x10000, 0)}));
}

}  // namespace
}  // namespace sm2
