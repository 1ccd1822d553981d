// SPDX-License-Identifier: MIT
#include "record/raw_cipher.h"

#include <openssl/crypto.h>

#include <cstring>
#include <optional>

#include "base/ct.h"
#include "base/secret.h"
#include "codec/der.h"
#include "crypto/curve.h"
#include "crypto/digest.h"
#include "record/kdf.h"

namespace sm2::record {
namespace {

// C1 is the point's uncompressed octets, as the curve writes and reads them.
static_assert(crypto::kPointOctetsSize == kHashOffset);

// x2 || y2, the shared point, as the KDF and SM3 take it.
using SharedPoint = Secret<std::array<std::uint8_t, 2 * kFieldBytes>>;

SharedPoint Join(const crypto::Point& point) {
  SharedPoint z;
  std::memcpy(z->data(), point.x.data(), kFieldBytes);
  std::memcpy(z->data() + kFieldBytes, point.y.data(), kFieldBytes);
  return z;
}

ByteSpan X(const SharedPoint& z) { return ByteSpan(*z).first(kFieldBytes); }
ByteSpan Y(const SharedPoint& z) { return ByteSpan(*z).last(kFieldBytes); }

// C3 = SM3(x2 || M || y2). libcrypto takes the point and the message in
// the clear.
crypto::Sm3Digest HashC3(const SharedPoint& z, ByteSpan message) {
  ct::LentToLibcrypto point(*z);
  ct::LentToLibcrypto text(message);
  return crypto::Sm3({X(z), message, Y(z)});
}

void XorInto(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = a[i] ^ b[i];
}

// One attempt at encryption with a fresh k. False when the key stream
// came out all zero and the attempt must be repeated.
Result<bool> TryEncrypt(const crypto::PublicKey& key, ByteSpan message,
                        const crypto::RandomSource& random, Bytes& raw) {
  ASSIGN_OR_RETURN(crypto::Scalar k, crypto::DrawScalar(random, crypto::Order()));
  ASSIGN_OR_RETURN(crypto::Point c1, crypto::MultiplyBase(k));
  ASSIGN_OR_RETURN(auto shared, crypto::Multiply(key.point, k));
  SharedPoint z = Join(*shared);
  SecretBytes t(message.size());
  Kdf(*z, t);
  // A k whose key stream is all zero is thrown away and drawn again: that
  // there was one says nothing of the k kept.
  if (ct::Declassified(crypto::IsZero(t))) return false;

  raw.resize(kCipherTextOffset + message.size());
  crypto::PointOctets c1Octets = crypto::ToOctets(c1);
  std::memcpy(raw.data(), c1Octets.data(), c1Octets.size());
  crypto::Sm3Digest c3 = HashC3(z, message);
  std::memcpy(raw.data() + kHashOffset, c3.data(), kHashBytes);
  XorInto(raw.data() + kCipherTextOffset, message.data(), t.data(), message.size());
  ct::Declassify(raw);  // the ciphertext, made to be sent
  return true;
}

// Reads an INTEGER that must hold a coordinate: non-negative and at most
// 32 significant bytes, as its 32-byte field; nothing when it cannot be one.
Result<std::optional<crypto::FieldBytes>> ReadCoordinate(der::Reader& reader) {
  ASSIGN_OR_RETURN(ByteSpan content, reader.ReadInteger());
  if (content[0] & 0x80) return std::optional<crypto::FieldBytes>();  // negative
  ByteSpan value = WithoutLeadingZeros(content);
  if (value.size() > kFieldBytes) return std::optional<crypto::FieldBytes>();
  crypto::FieldBytes field{};
  std::memcpy(field.data() + (kFieldBytes - value.size()), value.data(), value.size());
  return std::optional(field);
}

}  // namespace

Error DecryptError() { return Error("Decrypt: failed to decrypt"); }

Result<Bytes> EncryptRaw(const crypto::PublicKey& key, ByteSpan message,
                         const crypto::RandomSource& random) {
  // An empty message has an empty key stream, which counts as all zero:
  // the retry below would never end.
  if (message.empty()) return Error("Encrypt: the message is empty");
  Bytes raw;
  for (;;) {
    ASSIGN_OR_RETURN(bool done, TryEncrypt(key, message, random, raw));
    if (done) return raw;
  }
}

Bytes RawToRecord(ByteSpan raw) {
  Bytes record;
  der::Writer writer(record);
  writer.Begin(der::kSequence);
  writer.UnsignedInteger(raw.subspan(kX1Offset, kFieldBytes));
  writer.UnsignedInteger(raw.subspan(kY1Offset, kFieldBytes));
  writer.Element(der::kOctetString, raw.subspan(kHashOffset, kHashBytes));
  writer.Element(der::kOctetString, raw.subspan(kCipherTextOffset));
  writer.End();
  return record;
}

Result<Bytes> RecordToRaw(ByteSpan record) {
  der::Reader outer(record);
  ASSIGN_OR_RETURN(der::Reader cipher, outer.ReadSequence());
  ASSIGN_OR_RETURN(auto x1, ReadCoordinate(cipher));
  ASSIGN_OR_RETURN(auto y1, ReadCoordinate(cipher));
  ASSIGN_OR_RETURN(ByteSpan hash, cipher.Read(der::kOctetString));
  ASSIGN_OR_RETURN(ByteSpan cipherText, cipher.Read(der::kOctetString));
  if (!cipher.Empty()) return der::StructureError("trailing data in SM2Cipher");
  // What decodes but cannot be a ciphertext fails like a ciphertext that
  // does not open: no detail of why leaks out.
  if (!x1 || !y1 || hash.size() != kHashBytes) return DecryptError();

  Bytes raw;
  raw.reserve(kCipherTextOffset + cipherText.size());
  raw.push_back(0x04);
  Append(raw, *x1);
  Append(raw, *y1);
  Append(raw, hash);
  Append(raw, cipherText);
  return raw;
}

Result<Bytes> DecryptRaw(const crypto::PrivateKey& key, ByteSpan raw) {
  if (raw.size() <= kCipherTextOffset) return DecryptError();
  auto c1 = crypto::FromOctets(raw.first(crypto::kPointOctetsSize));
  if (!c1) return DecryptError();
  auto shared = crypto::Multiply(*c1, key.d);
  if (!shared) return DecryptError();
  SharedPoint z = Join(**shared);

  std::size_t length = raw.size() - kCipherTextOffset;
  SecretBytes t(length);
  Kdf(*z, t);
  // Held in a secret buffer until the hash vouches for it.
  SecretBytes message(length);
  XorInto(message.data(), raw.data() + kCipherTextOffset, t.data(), length);
  crypto::Sm3Digest u = HashC3(z, message);
  ct::Classify(u);  // compared with a C3 of the sender's choice: no early exit
  // A key stream of zeros, which no sealer may use, and a wrong hash fail
  // alike, and only the one bit of both is known.
  bool keyStream = !crypto::IsZero(t);
  bool hashMatches = CRYPTO_memcmp(u.data(), raw.data() + kHashOffset, kHashBytes) == 0;
  if (!ct::Declassified(keyStream & hashMatches)) return DecryptError();
  return ToBytes(message);
}

}  // namespace sm2::record
