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
void WriteEcPrivateKey(der::Writer& writer, const crypto::PrivateKey& key) {
  writer.Begin(der::kSequence);
  writer.SmallInteger(1);
  writer.Element(der::kOctetString, MinimalOctets(key.d));
  writer.Begin(der::kContext0);
  writer.Element(der::kObjectIdentifier, keyfile::kSm2CurveOid);
  writer.End();
  writer.Begin(der::kContext1);
  writer.BitString(crypto::ToOctets(key.publicKey.point));
  writer.End();
  writer.End();
}

// PrivateKeyInfo { 0, algorithm, OCTET STRING { ECPrivateKey } }.
SecretBytes EncodePrivateKeyInfo(const crypto::PrivateKey& key) {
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

// ECPrivateKey { version, privateKey, [0] curve OPTIONAL, [1] point OPTIONAL };
// [0] and [1] must decode, but their values are not used.
Status ParseEcPrivateKey(ByteSpan der, ByteSpan& privateKey) {
  der::Reader outer(der);
  der::Reader key(ByteSpan{});
  ByteSpan version, unused;
  RETURN_IF_ERROR(outer.ReadSequence(key));
  RETURN_IF_ERROR(key.ReadInteger(version));
  RETURN_IF_ERROR(key.Read(der::kOctetString, privateKey));
  if (key.PeekTag(der::kContext0)) {
    der::Reader parameters(ByteSpan{});
    RETURN_IF_ERROR(key.ReadExplicit(der::kContext0, parameters));
    RETURN_IF_ERROR(parameters.ReadObjectIdentifier(unused));
  }
  if (key.PeekTag(der::kContext1)) {
    der::Reader publicKey(ByteSpan{});
    std::uint8_t unusedBits = 0;
    RETURN_IF_ERROR(key.ReadExplicit(der::kContext1, publicKey));
    RETURN_IF_ERROR(publicKey.ReadBitString(unused, unusedBits));
  }
  return Success();
}

// PrivateKeyInfo { version, algorithm, privateKey, ... }.
Status ParsePrivateKeyInfo(ByteSpan der, ByteSpan& oid, ByteSpan& privateKey) {
  der::Reader outer(der);
  der::Reader info(ByteSpan{});
  ByteSpan version;
  RETURN_IF_ERROR(outer.ReadSequence(info));
  RETURN_IF_ERROR(info.ReadInteger(version));
  RETURN_IF_ERROR(keyfile::ReadAlgorithm(info, oid));
  return info.Read(der::kOctetString, privateKey);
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

Result<crypto::PrivateKey> GenerateKey(const crypto::RandomSource& random) {
  // d + 1 must be invertible mod n for SM2 signatures, so n - 1 is out too.
  crypto::FieldBytes bound = crypto::Order();
  bound.back() -= 1;  // n is odd: no borrow
  ASSIGN_OR_RETURN(crypto::Scalar d, crypto::DrawScalar(random, bound));
  ASSIGN_OR_RETURN(crypto::Point point, crypto::MultiplyBase(d));
  return crypto::PrivateKey{std::move(d), crypto::PublicKey{point}};
}

Result<SecretBytes> EncodePrivateKeyFile(const crypto::PrivateKey& key) {
  bool nonZero = !crypto::IsZero(*key.d);
  bool below = crypto::LessThan(*key.d, crypto::Order());
  if (!ct::Declassified(nonZero & below)) return InvalidValueError();
  SecretBytes der = EncodePrivateKeyInfo(key);
  return pem::EncodeSecret(kPrivateKeyLabel, der);
}

Result<crypto::PrivateKey> DecodePrivateKeyFile(ByteSpan text) {
  auto block = pem::FindFirstSecretBlock(text);
  if (!block) return DecodeError();
  ByteSpan oid, ecPrivateKey, octets;
  RETURN_IF_ERROR(ParsePrivateKeyInfo(block->bytes, oid, ecPrivateKey));
  if (!keyfile::IsEcPublicKey(oid)) return keyfile::NotSm2Error();
  if (auto s = ParseEcPrivateKey(ecPrivateKey, octets); !s) return EcPrivateKeyError(s.GetError());
  ASSIGN_OR_RETURN(crypto::Scalar d, ToScalar(octets));
  ASSIGN_OR_RETURN(crypto::Point point, crypto::MultiplyBase(d));
  return crypto::PrivateKey{std::move(d), crypto::PublicKey{point}};
}

}  // namespace sm2::keyfile
