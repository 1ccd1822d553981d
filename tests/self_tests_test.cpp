// The known-answer tests of the run, and their vectors held to peers that
// share no code with ours: libcrypto's primitives and SM2 cipher, Botan 2
// and libgcrypt.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>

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

TEST(KnownAnswersTest, DigestsAndKeyStreamAreLibcryptos) {
  EXPECT_EQ(Of(ka::kSm3Digest1), ref::Sm3(AsBytes(ka::kSm3Message1)));
  EXPECT_EQ(Of(ka::kSm3Digest2), ref::Sm3(AsBytes(ka::kSm3Message2)));
  EXPECT_EQ(Of(ka::kMd5Digest1), LibcryptoMd5(ka::kMd5Message1));
  EXPECT_EQ(Of(ka::kMd5Digest2), LibcryptoMd5(ka::kMd5Message2));
  EXPECT_EQ(Of(ka::kKeyStream), ref::Kdf(ka::kSharedPoint, ka::kKeyStream.size()));
}

TEST(KnownAnswersTest, PointsAreLibcryptos) {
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
TEST(KnownAnswersTest, RecordIsTheReferencesAndOpensInEveryPeer) {
  ref::Point publicPoint{Of(ka::kPublicX), Of(ka::kPublicY)};
  EXPECT_EQ(Of(ka::kRecord), ref::SealWithK(publicPoint, ka::kK, AsBytes(ka::kMessage)));
  Bytes message = Of(AsBytes(ka::kMessage));
  EXPECT_EQ(ref::EvpDecrypt(ref::PrivatePkey(ka::kD).get(), ka::kRecord), message);
  EXPECT_EQ(testing::peers::BotanOpen(ka::kD, ka::kRecord), message);
  EXPECT_EQ(testing::peers::GcryptOpen(ka::kD, ka::kRecord), message);
}

}  // namespace
}  // namespace sm2
