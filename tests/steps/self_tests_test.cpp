// SPDX-License-Identifier: MIT
// The known-answer tests of the run, and their vectors held to peers that
// share no code with ours: libcrypto's primitives and SM2 cipher, Botan 2
// and libgcrypt.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

#include "steps/known_answers.h"
#include "steps/steps.h"
#include "support/peers.h"
#include "support/reference_sm2.h"
#include "support/support.h"

namespace sm2 {
namespace {

namespace ka = steps::known_answers;
namespace ref = testing::reference;

Bytes Of(ByteSpan bytes) { return ToBytes(bytes); }

Bytes LibcryptoMd5(std::string_view text) {
  Bytes digest(16);
  EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest.data(), nullptr, EVP_md5(), nullptr), 1);
  return digest;
}

TEST(SelfTestsDeathTest, PassSilentlyOnAGoodPlatform) {
  EXPECT_EXIT(
      {
        steps::RunSelfTests();
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
}

TEST(SelfTestsKnownAnswersTest, DigestsAndKeyStreamAreLibcryptos) {
  EXPECT_EQ(Of(ka::kSm3Digest1), ref::Sm3(AsBytes(ka::kSm3Message1)));
  EXPECT_EQ(Of(ka::kSm3Digest2), ref::Sm3(AsBytes(ka::kSm3Message2)));
  EXPECT_EQ(Of(ka::kMd5Digest1), LibcryptoMd5(ka::kMd5Message1));
  EXPECT_EQ(Of(ka::kMd5Digest2), LibcryptoMd5(ka::kMd5Message2));
  EXPECT_EQ(Of(ka::kKeyStream), ref::Kdf(ka::kSharedPoint, ka::kKeyStream.size()));
}

TEST(SelfTestsKnownAnswersTest, PointsAreLibcryptos) {
  ref::Point publicPoint = ref::MultiplyBase(ka::kD);
  EXPECT_EQ(publicPoint.x, Of(ka::kPublicX));
  EXPECT_EQ(publicPoint.y, Of(ka::kPublicY));
  ref::Point shared = ref::Multiply(publicPoint, ka::kK);
  Bytes z = shared.x;
  Append(z, shared.y);
  EXPECT_EQ(Of(ka::kSharedPoint), z);
}

// The record is what the reference seals with the example's k, and every
// peer opens it to the example's message.
TEST(SelfTestsKnownAnswersTest, RecordIsTheReferencesAndOpensInEveryPeer) {
  ref::Point publicPoint{Of(ka::kPublicX), Of(ka::kPublicY)};
  EXPECT_EQ(Of(ka::kRecord), ref::SealWithK(publicPoint, ka::kK, AsBytes(ka::kMessage)));
  Bytes message = Of(AsBytes(ka::kMessage));
  EXPECT_EQ(ref::EvpDecrypt(ref::PrivatePkey(ka::kD).get(), ka::kRecord), message);
  EXPECT_EQ(testing::peers::BotanOpen(ka::kD, ka::kRecord), message);
  EXPECT_EQ(testing::peers::GcryptOpen(ka::kD, ka::kRecord), message);
}

// Where a record with a bit changed differs from the example's: one
// (offset, xor) pair per byte that differs.
std::vector<std::pair<std::size_t, int>> Differences(ByteSpan changed) {
  std::vector<std::pair<std::size_t, int>> out;
  EXPECT_EQ(changed.size(), ka::kRecord.size());
  for (std::size_t i = 0; i < changed.size() && i < ka::kRecord.size(); ++i) {
    if (changed[i] != ka::kRecord[i]) out.emplace_back(i, changed[i] ^ ka::kRecord[i]);
  }
  return out;
}

// The record ends in 04 13 and C2; C3, 32 bytes, comes before them.
constexpr std::size_t kC2Offset = ka::kRecord.size() - 19;
constexpr std::size_t kC3LastByte = kC2Offset - 2 - 1;

// Each changed record is the example's with the lowest bit of C3's last
// byte or of C2's first byte changed, and no peer opens it.
TEST(SelfTestsKnownAnswersTest, ChangedRecordsDifferInOneBitAndOpenInNoPeer) {
  EXPECT_EQ(Of(ByteSpan(ka::kRecord).subspan(kC2Offset)), Of(ka::kC2));
  EXPECT_EQ(Of(ByteSpan(ka::kRecord).subspan(kC3LastByte - 31, 32)), Of(ka::kC3));
  using Changes = std::vector<std::pair<std::size_t, int>>;
  EXPECT_EQ(Differences(ka::kRecordC3Changed), (Changes{{kC3LastByte, 1}}));
  EXPECT_EQ(Differences(ka::kRecordC2Changed), (Changes{{kC2Offset, 1}}));
  for (ByteSpan changed : {ByteSpan(ka::kRecordC3Changed), ByteSpan(ka::kRecordC2Changed)}) {
    EXPECT_EQ(ref::EvpDecrypt(ref::PrivatePkey(ka::kD).get(), changed), std::nullopt);
    EXPECT_EQ(testing::peers::BotanOpen(ka::kD, changed), std::nullopt);
    EXPECT_EQ(testing::peers::GcryptOpen(ka::kD, changed), std::nullopt);
  }
}

}  // namespace
}  // namespace sm2
