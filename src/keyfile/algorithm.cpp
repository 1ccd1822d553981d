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

bool IsEcPublicKey(ByteSpan oid) {
  return std::ranges::equal(oid, kEcPublicKeyOid);
}

}  // namespace sm2::keyfile
