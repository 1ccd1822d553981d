// SPDX-License-Identifier: MIT
// Our seal against libcrypto's SM2 cipher, for any d, k and message the
// input picks, and libcrypto's seal against our open.
//
// Input layout: 32 bytes of d, 32 bytes of k, then the message (at most
// 4096 bytes). A d outside 1..n-1 is no key and the input is skipped; a k
// outside 1..n-1 is drawn again from a stream derived from it.
#include <algorithm>
#include <cstdint>

#include "crypto/curve.h"
#include "fuzz_support.h"
#include "record/cipher_record.h"
#include "support/reference_sm2.h"

using namespace sm2;
using fuzz::Require;
namespace ref = sm2::testing::reference;

namespace {

constexpr std::size_t kScalarBytes = 32;
constexpr std::size_t kMaxMessage = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size <= 2 * kScalarBytes) return 0;
  ByteSpan d(data, kScalarBytes), k(data + kScalarBytes, kScalarBytes);
  ByteSpan message(data + 2 * kScalarBytes, std::min(size - 2 * kScalarBytes, kMaxMessage));
  if (!fuzz::IsKeyScalar(d)) return 0;

  crypto::KeyPair key = fuzz::KeyFromScalar(d);
  const crypto::Point& point = key.publicKey.point;
  ref::Point publicPoint{ToBytes(point.x), ToBytes(point.y)};

  auto ours = record::EncryptToRecord(key.publicKey, message, fuzz::StreamRandom(k));
  Require(ours.Ok(), "a non-empty message can be sealed");
  if (fuzz::IsKeyScalar(k)) {
    // The reference keeps a k whose key stream is all zero, so that its C2,
    // the record's last bytes, is the message itself; we draw such a k again.
    Bytes reference = ref::SealWithK(publicPoint, k, message);
    bool zeroKeyStream = fuzz::Equal(ByteSpan(reference).last(message.size()), message);
    Require(fuzz::Equal(*ours, reference) != zeroKeyStream,
            "with the input's k the record is the reference's, byte for byte, unless its key "
            "stream is all zero");
  }
  ref::PkeyPtr theirPrivate = ref::PrivatePkey(d);
  auto opened = ref::EvpDecrypt(theirPrivate.get(), *ours);
  Require(opened.has_value() && fuzz::Equal(*opened, message), "libcrypto opens our record");

  ref::PkeyPtr theirPublic = ref::PublicPkey(publicPoint);
  Bytes theirs = ref::EvpEncrypt(theirPublic.get(), message);
  auto back = record::DecryptFromRecord(key.privateKey, theirs);
  Require(back.Ok() && fuzz::Equal(*back, message), "we open libcrypto's record");
  return 0;
}
