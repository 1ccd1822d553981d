// SPDX-License-Identifier: MIT
// libcrypto's own SM2 cipher as an oracle, in-process: our records open
// there, its records open here, over many key pairs and message lengths.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "keyfile/key_file.h"
#include "record/cipher_record.h"
#include "support/reference_sm2.h"
#include "support/support.h"

namespace sm2 {
namespace {

namespace ref = testing::reference;
using keyfile::GenerateKey;
using record::DecryptFromRecord;
using record::EncryptToRecord;

ref::Point RefPoint(const crypto::Point& p) { return {ToBytes(p.x), ToBytes(p.y)}; }

// Lengths around the key stream's 32-byte blocks and the DER length forms,
// and random ones.
std::vector<std::size_t> MessageLengths(std::mt19937& engine) {
  std::vector<std::size_t> lengths = {1, 31, 32, 33, 127, 128, 255, 256, 1023, 1024, 4096};
  std::uniform_int_distribution<std::size_t> any(1, 4096);
  for (int i = 0; i < 13; ++i) lengths.push_back(any(engine));
  return lengths;
}

// Each round takes a fresh key pair from our generator; the count is fixed,
// chosen so that the whole test runs for a few seconds.
constexpr int kRounds = 75;

TEST(LibcryptoOracle, RecordsCrossBothWaysForManyKeysAndLengths) {
  std::mt19937& engine = testing::TestEngine();
  const crypto::RandomSource random = testing::TestRandom();
  int checked = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto key = GenerateKey(random);
    ASSERT_OK(key);
    ref::PkeyPtr theirPrivate = ref::PrivatePkey(*key->privateKey.d);
    ref::PkeyPtr theirPublic = ref::PublicPkey(RefPoint(key->publicKey.point));
    for (std::size_t length : MessageLengths(engine)) {
      Bytes message = testing::PseudorandomBytes(engine, length);
      auto ours = EncryptToRecord(key->publicKey, message, random);
      ASSERT_OK(ours);
      auto opened = ref::EvpDecrypt(theirPrivate.get(), *ours);
      ASSERT_TRUE(opened.has_value()) << "libcrypto refused our record of " << length << " bytes";
      EXPECT_EQ(*opened, message) << length;

      Bytes theirs = ref::EvpEncrypt(theirPublic.get(), message);
      auto back = DecryptFromRecord(key->privateKey, theirs);
      ASSERT_OK(back) << length;
      EXPECT_EQ(*back, message) << length;
      ++checked;
    }
  }
  EXPECT_EQ(checked, kRounds * 24);
}

}  // namespace
}  // namespace sm2
