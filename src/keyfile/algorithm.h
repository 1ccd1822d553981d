// SPDX-License-Identifier: MIT
// The algorithm identifier both key files carry.
#pragma once

#include <array>
#include <cstdint>

#include "base/result.h"
#include "codec/der.h"

namespace sm2::keyfile {

// Contents of the two object identifiers.
inline constexpr std::array<std::uint8_t, 7> kEcPublicKeyOid = {0x2a, 0x86, 0x48, 0xce,
                                                                0x3d, 0x02, 0x01};
inline constexpr std::array<std::uint8_t, 8> kSm2CurveOid = {0x2a, 0x81, 0x1c, 0xcf,
                                                             0x55, 0x01, 0x82, 0x2d};

// Writes the AlgorithmIdentifier SEQUENCE { id-ecPublicKey, sm2 curve }.
void WriteAlgorithm(der::Writer& writer);

// Reads an AlgorithmIdentifier: an OBJECT IDENTIFIER, which it yields, and
// optional parameters of any type, which are checked to decode but not
// examined.
Result<ByteSpan> ReadAlgorithm(der::Reader& reader);

// True for id-ecPublicKey.
bool IsEcPublicKey(ByteSpan oid);

inline Error NotSm2Error() { return Error("x509: not sm2 elliptic curve"); }

}  // namespace sm2::keyfile
