// SPDX-License-Identifier: MIT
#include <string>

#include "codec/der.h"
#include "codec/pem.h"
#include "keyfile/algorithm.h"
#include "keyfile/key_file.h"

namespace sm2::keyfile {
namespace {

constexpr std::string_view kPublicKeyLabel = "PUBLIC KEY";

Error DecodeError() { return Error("failed to decode public key"); }

Result<crypto::PublicKey> ParseSubjectPublicKeyInfo(ByteSpan der) {
  der::Reader outer(der);
  ASSIGN_OR_RETURN(der::Reader info, outer.ReadSequence());
  ASSIGN_OR_RETURN(ByteSpan oid, keyfile::ReadAlgorithm(info));
  ASSIGN_OR_RETURN(der::BitString bits, info.ReadBitString());
  // Judged only after the bit string was read: a malformed one is reported as such, even under
  // another algorithm.
  if (!keyfile::IsEcPublicKey(oid)) return keyfile::NotSm2Error();
  if (bits.unusedBits != 0) {
    return Error("x509: invalid SM2 public key: bit string is not whole bytes");
  }
  auto point = crypto::FromOctets(bits.bytes);
  if (!point) return Error("x509: invalid SM2 public key: " + point.GetError().Message());
  return crypto::PublicKey{*point};
}

}  // namespace

// The DER takes 91 bytes: a 2-byte header, 21 for the algorithm and 68 for the bit string around
// the 65-byte point. That gives 124 base64 characters on two lines, 178 bytes with the line ends
// and the BEGIN and END lines.
Result<Bytes> EncodePublicKeyFile(const crypto::PublicKey& key) {
  Bytes der;
  der::Writer writer(der);
  writer.Begin(der::kSequence);  // SubjectPublicKeyInfo
  keyfile::WriteAlgorithm(writer);
  writer.BitString(crypto::ToOctets(key.point));
  writer.End();
  SecretBytes pem = pem::Encode(kPublicKeyLabel, der);
  return ToBytes(pem);
}

Result<crypto::PublicKey> DecodePublicKeyFile(ByteSpan text) {
  auto block = pem::FindFirstBlock(text);
  // Only the first block counts: a public key behind a block with another label is not looked for.
  if (!block || block->label != kPublicKeyLabel) return DecodeError();
  return ParseSubjectPublicKeyInfo(block->bytes);
}

}  // namespace sm2::keyfile
