// SPDX-License-Identifier: MIT
#include "keyfile/algorithm.h"

#include <algorithm>

namespace sm2::keyfile {

Result<ByteSpan> ReadAlgorithm(der::Reader& reader) {
  ASSIGN_OR_RETURN(der::Reader algorithm, reader.ReadSequence());
  ASSIGN_OR_RETURN(ByteSpan oid, algorithm.ReadObjectIdentifier());
  // An identifier without parameters is accepted, so Skip runs only where something follows it.
  if (!algorithm.Empty()) RETURN_IF_ERROR(algorithm.Skip());
  return oid;
}

// Nests in the SEQUENCE the caller has open. ReadAlgorithm yields the first identifier, so the
// algorithm must precede the curve.
void WriteAlgorithm(der::Writer& writer) {
  writer.Begin(der::kSequence);
  writer.Element(der::kObjectIdentifier, kEcPublicKeyOid);
  writer.Element(der::kObjectIdentifier, kSm2CurveOid);
  writer.End();
}

bool IsEcPublicKey(ByteSpan oid) { return std::ranges::equal(oid, kEcPublicKeyOid); }

}  // namespace sm2::keyfile
