// SPDX-License-Identifier: MIT
#include <cstring>
#include <string>

#include "base/ct.h"
#include "codec/der.h"
#include "codec/pem.h"
#include "keyfile/algorithm.h"
#include "keyfile/key_file.h"

namespace sm2::keyfile {
namespace {

constexpr std::string_view kPrivateKeyLabel = "PRIVATE KEY";

Error DecodeError() { return Error("failed to decode private key"); }
Error InvalidValueError() { return Error("x509: invalid elliptic curve private key value"); }
Error EcPrivateKeyError(const Error& cause) {
  return Error("x509: failed to parse SM2 private key: " + cause.Message());
}

// d without its leading zero bytes. Their number is counted without a
// branch on d and then made known: the DER's lengths carry it, and the
// text's length shows part of it, so it is the one thing about d that the
// file's layout gives away.
ByteSpan MinimalOctets(const crypto::Scalar& d) {
  std::size_t zeros = 0;
  std::uint32_t leading = ~0u;  // all ones while only zero bytes were seen
  for (std::uint8_t b : *d) {
    leading &= ct::EqualMask(b, 0);
    zeros += leading & 1;
  }
  return ByteSpan(*d).subspan(ct::Declassified(zeros));
}

// ECPrivateKey { 1, d, [0] sm2 curve, [1] point }.
void WriteEcPrivateKey(der::Writer& writer, const crypto::KeyPair& key) {
  writer.Begin(der::kSequence);
  writer.SmallInteger(1);
  writer.Element(der::kOctetString, MinimalOctets(key.privateKey.d));
  writer.Begin(der::kContext0);
  writer.Element(der::kObjectIdentifier, keyfile::kSm2CurveOid);
  writer.End();
  writer.Begin(der::kContext1);
  writer.BitString(crypto::ToOctets(key.publicKey.point));
  writer.End();
  writer.End();
}

// PrivateKeyInfo { 0, algorithm, OCTET STRING { ECPrivateKey } }.
SecretBytes EncodePrivateKeyInfo(const crypto::KeyPair& key) {
  SecretBytes der;
  der::Writer writer(der);
  writer.Begin(der::kSequence);
  writer.SmallInteger(0);
  keyfile::WriteAlgorithm(writer);
  writer.Begin(der::kOctetString);
  WriteEcPrivateKey(writer, key);
  writer.End();
  writer.End();
  return der;
}

// ECPrivateKey { version, privateKey, [0] curve OPTIONAL, [1] point OPTIONAL }:
// the privateKey octets. [0] and [1] must decode, but their values are not
// used.
Result<ByteSpan> ParseEcPrivateKey(ByteSpan der) {
  der::Reader outer(der);
  ASSIGN_OR_RETURN(der::Reader key, outer.ReadSequence());
  RETURN_IF_ERROR(key.ReadInteger());  // the version
  ASSIGN_OR_RETURN(ByteSpan privateKey, key.Read(der::kOctetString));
  ASSIGN_OR_RETURN(auto parameters, key.ReadOptional(der::kContext0));
  if (parameters) RETURN_IF_ERROR(parameters->ReadObjectIdentifier());
  ASSIGN_OR_RETURN(auto publicKey, key.ReadOptional(der::kContext1));
  if (publicKey) RETURN_IF_ERROR(publicKey->ReadBitString());
  return privateKey;
}

// The two fields of a PrivateKeyInfo that the key is read from.
struct PrivateKeyInfo {
  ByteSpan algorithm;   // the algorithm's OBJECT IDENTIFIER
  ByteSpan privateKey;  // the content of the privateKey OCTET STRING
};

// PrivateKeyInfo { version, algorithm, privateKey, ... }.
Result<PrivateKeyInfo> ParsePrivateKeyInfo(ByteSpan der) {
  der::Reader outer(der);
  ASSIGN_OR_RETURN(der::Reader info, outer.ReadSequence());
  RETURN_IF_ERROR(info.ReadInteger());  // the version
  ASSIGN_OR_RETURN(ByteSpan algorithm, keyfile::ReadAlgorithm(info));
  ASSIGN_OR_RETURN(ByteSpan privateKey, info.Read(der::kOctetString));
  return PrivateKeyInfo{algorithm, privateKey};
}

// The octets as a scalar: any number of leading zeros, then at most 32
// significant bytes; 0 and values from n up are no keys. Only the octets'
// length steers the work: whether they hold a key is one bit, known at the
// end.
Result<crypto::Scalar> ToScalar(ByteSpan octets) {
  std::size_t excess =
      octets.size() > crypto::kFieldBytes ? octets.size() - crypto::kFieldBytes : 0;
  std::uint8_t high = 0;  // the bytes in front of the last 32, which must be zero
  for (std::uint8_t b : octets.first(excess)) high |= b;
  ByteSpan low = octets.subspan(excess);
  crypto::Scalar d;
  std::memcpy(d->data() + (crypto::kFieldBytes - low.size()), low.data(), low.size());
  bool fits = high == 0;
  bool nonZero = !crypto::IsZero(*d);
  bool below = crypto::LessThan(*d, crypto::Order());
  if (!ct::Declassified(fits & nonZero & below)) return InvalidValueError();
  return d;
}

}  // namespace

Result<crypto::KeyPair> GenerateKey(const crypto::RandomSource& random) {
  // d + 1 must be invertible mod n for SM2 signatures, so n - 1 is out too.
  crypto::FieldBytes bound = crypto::Order();
  bound.back() -= 1;  // n is odd: no borrow
  ASSIGN_OR_RETURN(crypto::Scalar d, crypto::DrawScalar(random, bound));
  ASSIGN_OR_RETURN(crypto::Point point, crypto::MultiplyBase(d));
  return crypto::KeyPair{crypto::PrivateKey{std::move(d)}, crypto::PublicKey{point}};
}

Result<SecretBytes> EncodePrivateKeyFile(const crypto::KeyPair& key) {
  bool nonZero = !crypto::IsZero(*key.privateKey.d);
  bool below = crypto::LessThan(*key.privateKey.d, crypto::Order());
  if (!ct::Declassified(nonZero & below)) return InvalidValueError();
  SecretBytes der = EncodePrivateKeyInfo(key);
  return pem::EncodeSecret(kPrivateKeyLabel, der);
}

Result<crypto::PrivateKey> DecodePrivateKeyFile(ByteSpan text) {
  auto block = pem::FindFirstSecretBlock(text);
  if (!block) return DecodeError();
  ASSIGN_OR_RETURN(PrivateKeyInfo info, ParsePrivateKeyInfo(block->bytes));
  if (!keyfile::IsEcPublicKey(info.algorithm)) return keyfile::NotSm2Error();
  auto octets = ParseEcPrivateKey(info.privateKey);
  if (!octets) return EcPrivateKeyError(octets.GetError());
  ASSIGN_OR_RETURN(crypto::Scalar d, ToScalar(*octets));
  return crypto::PrivateKey{std::move(d)};
}

}  // namespace sm2::keyfile
