#include "keyfile/algorithm.h"

#include <algorithm>

namespace sm2::keyfile {

Status ReadAlgorithm(der::Reader& reader, ByteSpan& oid) {
  der::Reader algorithm(ByteSpan{});
  RETURN_IF_ERROR(reader.ReadSequence(algorithm));
  RETURN_IF_ERROR(algorithm.ReadObjectIdentifier(oid));
  if (!algorithm.Empty()) return algorithm.Skip();
  return Success();
}

void WriteAlgorithm(der::Writer& writer) {
  writer.Begin(der::kSequence);
  writer.Element(der::kObjectIdentifier, kEcPublicKeyOid);
  writer.Element(der::kObjectIdentifier, kSm2CurveOid);
  writer.End();
}

bool IsEcPublicKey(ByteSpan oid) { return std::ranges::equal(oid, kEcPublicKeyOid); }

}  // namespace sm2::keyfile
