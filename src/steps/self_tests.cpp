// SPDX-License-Identifier: MIT
#include <algorithm>
#include <string>

#include "crypto/digest.h"
#include "crypto/keys.h"
#include "record/cipher_record.h"
#include "record/kdf.h"
#include "steps/known_answers.h"
#include "steps/steps.h"
#include "system/log.h"

namespace sm2::steps {
namespace {

namespace ka = known_answers;

// The answers are public values, so a plain comparison serves.
bool Same(ByteSpan a, ByteSpan b) { return std::ranges::equal(a, b); }

bool Sm3Passes() {
  return Same(crypto::Sm3({AsBytes(ka::kSm3Message1)}), ka::kSm3Digest1) &&
         Same(crypto::Sm3({AsBytes(ka::kSm3Message2)}), ka::kSm3Digest2);
}

bool Md5Passes() {
  return Same(crypto::Md5(AsBytes(ka::kMd5Message1)), ka::kMd5Digest1) &&
         Same(crypto::Md5(AsBytes(ka::kMd5Message2)), ka::kMd5Digest2);
}

bool KdfPasses() {
  std::array<std::uint8_t, ka::kKeyStream.size()> t{};
  record::Kdf(ka::kSharedPoint, t);
  return Same(t, ka::kKeyStream);
}

crypto::PublicKey ExamplePublicKey() { return {crypto::Point{ka::kPublicX, ka::kPublicY}}; }

bool CurvePasses() {
  auto point = crypto::MultiplyBase(crypto::Scalar(ka::kD));
  return point && Same(point->x, ka::kPublicX) && Same(point->y, ka::kPublicY);
}

// Hands out the example's k once; a second draw (a retry after an all-zero
// key stream, which the example does not have) fails.
crypto::RandomSource ExampleK() {
  return [drawn = false](std::span<std::uint8_t> out) mutable -> Status {
    if (drawn || out.size() != ka::kK.size()) return Error("random: the example has one k");
    drawn = true;
    std::ranges::copy(ka::kK, out.begin());
    return Success();
  };
}

bool EncryptionPasses() {
  auto record = record::EncryptToRecord(ExamplePublicKey(), AsBytes(ka::kMessage), ExampleK());
  return record && Same(*record, ka::kRecord);
}

// The record opens to the example's message, and neither record with a bit
// changed opens: on a platform whose comparison of C3 says "equal" to
// anything, the first would pass alone.
bool DecryptionPasses() {
  crypto::PrivateKey key{crypto::Scalar(ka::kD)};
  auto message = record::DecryptFromRecord(key, ka::kRecord);
  return message && Same(*message, AsBytes(ka::kMessage)) &&
         !record::DecryptFromRecord(key, ka::kRecordC3Changed) &&
         !record::DecryptFromRecord(key, ka::kRecordC2Changed);
}

struct KnownAnswerTest {
  const char* name;
  bool (*passes)();
};

// In the order the primitives build on each other, so that the first
// failure names the broken primitive and not one that uses it.
constexpr KnownAnswerTest kKnownAnswerTests[] = {
    {"SM3", Sm3Passes},
    {"MD5", Md5Passes},
    {"KDF", KdfPasses},
    {"SM2 curve", CurvePasses},
    {"SM2 encryption", EncryptionPasses},
    {"SM2 decryption", DecryptionPasses},
};

}  // namespace

void RunSelfTests() {
  for (const KnownAnswerTest& test : kKnownAnswerTests) {
    if (!test.passes()) {
      log::Fatalf("self test failed, err: %v\n",
                  Error(std::string(test.name) + " known answer differs"));
    }
  }
}

}  // namespace sm2::steps
