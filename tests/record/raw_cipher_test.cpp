// SPDX-License-Identifier: MIT
// The rare k whose key stream KDF(x2 || y2, klen) is all zero: a sealer
// must draw k again (the record would carry the message in the clear),
// and an opener must refuse a record made with it.
#include <gtest/gtest.h>

#include "crypto/curve.h"
#include "record/cipher_record.h"
#include "support/curve_constants.h"
#include "support/der_builder.h"
#include "support/reference_sm2.h"
#include "support/support.h"

namespace sm2 {
namespace {

namespace ref = testing::reference;

// A k of 32 bytes in [1, n - 1] from the test's engine.
Bytes DrawK() {
  const Bytes order = testing::FromHex(testing::kOrder);
  for (;;) {
    Bytes k = testing::PseudorandomBytes(32);
    if (!crypto::IsZero(k) && crypto::LessThan(k, order)) return k;
  }
}

// Whether k's key stream for a one-byte message to `point` is zero; for a
// one-byte message that is one k in 256.
bool HasZeroKeyStream(const ref::Point& point, const Bytes& k) {
  ref::Point shared = ref::Multiply(point, k);
  return ref::Kdf(testing::Join({shared.x, shared.y}), 1) == Bytes{0x00};
}

struct RawCipherZeroKeyStream : ::testing::Test {
  void SetUp() override {
    d = DrawK();
    point = ref::MultiplyBase(d);
    // Drawn until one comes; 20000 draws all miss once in e^78 runs.
    for (int draw = 0; draw < 20000 && zeroK.empty(); ++draw) {
      Bytes k = DrawK();
      (HasZeroKeyStream(point, k) ? zeroK : goodK) = k;
    }
    ASSERT_FALSE(zeroK.empty()) << "no k with a zero key stream in 20000 draws";
    while (goodK.empty() || HasZeroKeyStream(point, goodK)) goodK = DrawK();
  }

  crypto::PublicKey PublicKey() const {
    crypto::PublicKey key{};
    std::copy(point.x.begin(), point.x.end(), key.point.x.begin());
    std::copy(point.y.begin(), point.y.end(), key.point.y.begin());
    return key;
  }
  crypto::PrivateKey PrivateKey() const {
    crypto::Scalar scalar;
    std::copy(d.begin(), d.end(), scalar->begin());
    return {scalar};
  }

  const Bytes message{0x43};
  Bytes d;
  ref::Point point;
  Bytes zeroK, goodK;
};

TEST_F(RawCipherZeroKeyStream, SealingDrawsKAgain) {
  // The record of the first k would carry the message as it is.
  ASSERT_EQ(ref::Split(ref::SealWithK(point, zeroK, message))->c2, message);
  auto record = record::EncryptToRecord(PublicKey(), message, testing::FixedRandom({zeroK, goodK}));
  ASSERT_OK(record);
  EXPECT_EQ(Hex(*record), Hex(ref::SealWithK(point, goodK, message)));
}

// Its C3 is right: only the key stream tells it from a good record.
TEST_F(RawCipherZeroKeyStream, OpeningRefusesTheRecordOfThatK) {
  auto opened = record::DecryptFromRecord(PrivateKey(), ref::SealWithK(point, zeroK, message));
  ASSERT_FALSE(opened.Ok());
  EXPECT_EQ(opened.GetError().Message(), "Decrypt: failed to decrypt");
  EXPECT_OK(record::DecryptFromRecord(PrivateKey(), ref::SealWithK(point, goodK, message)));
}

}  // namespace
}  // namespace sm2
