// SPDX-License-Identifier: MIT
// The key stream: SM3 of Z and a big-endian counter from 1, block after
// block, the last block cut to fit.
#include "record/kdf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/hex.h"
#include "support/reference_sm2.h"
#include "support/support.h"

namespace sm2 {
namespace {

namespace ref = testing::reference;
using record::Kdf;
using testing::FromHex;

Bytes CountingZ() {
  Bytes z(64);
  for (std::size_t i = 0; i < z.size(); ++i) z[i] = static_cast<std::uint8_t>(i);
  return z;
}

// `openssl kdf -keylen 40 -kdfopt digest:SM3 -kdfopt hexsecret:<00..3f> X963KDF`
TEST(KdfTest, GivesTheBytesOfTheOpensslCommand) {
  Bytes out(40);
  Kdf(CountingZ(), out);
  EXPECT_EQ(out, FromHex("C3E5CFE48B9DA30523C65DF3B189227188A89AC9057B739BB779F028E4AFE606"
                         "E9DF98CF02023B77"));
}

// No bytes asked, none derived: an empty key stream is no failure (libcrypto
// refuses a derivation of zero bytes).
TEST(KdfTest, EmptyKeyStreamIsNoFailure) {
  std::vector<std::uint8_t> out;
  EXPECT_NO_THROW(Kdf(CountingZ(), out));
  EXPECT_TRUE(out.empty());
}

class KdfLengthTest : public ::testing::TestWithParam<std::size_t> {};

// For Z counting up, and for pseudorandom Zs.
TEST_P(KdfLengthTest, IsSm3OfZAndTheCounterBlockByBlock) {
  std::vector<Bytes> zs = {CountingZ()};
  for (int i = 0; i < 4; ++i) zs.push_back(testing::PseudorandomBytes(64));
  for (const Bytes& z : zs) {
    Bytes out(GetParam());
    Kdf(z, out);
    EXPECT_EQ(out, ref::Kdf(z, GetParam())) << Hex(z);
  }
}

// Around the 32-byte blocks, and the head of a picture.
INSTANTIATE_TEST_SUITE_P(, KdfLengthTest,
                         ::testing::Values(1, 11, 31, 32, 33, 63, 64, 65, 1000, 1024, 1025));

}  // namespace
}  // namespace sm2
