#include "keyfile/algorithm.h"

#include <algorithm>

namespace sm2::keyfile {

Status ReadAlgorithm(der::Reader& reader, ByteSpan& oid) {
  der::Reader algorithm(ByteSpan{});
  if (auto status = reader.ReadSequence(algorithm); !status) return status;
  if (auto status = algorithm.ReadObjectIdentifier(oid); !status) return status;
  if (!algorithm.Empty()) return algorithm.Skip();
  return Success();
}

bool IsEcPublicKey(ByteSpan oid) {
  return std::ranges::equal(oid, kEcPublicKeyOid);
}

}  // namespace sm2::keyfile
