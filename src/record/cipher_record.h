// SPDX-License-Identifier: MIT
// SM2 public-key encryption (GB/T 32918.4) in the DER record SM2Cipher of
// GM/T 0009:
//
//   SM2Cipher ::= SEQUENCE {
//     XCoordinate INTEGER, YCoordinate INTEGER,   -- C1
//     HASH        OCTET STRING,                   -- C3, 32 bytes
//     CipherText  OCTET STRING }                  -- C2
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "crypto/keys.h"
#include "crypto/random.h"

namespace sm2::record {

// Seals a non-empty message with the public key; k comes from `random`.
Result<Bytes> EncryptToRecord(const crypto::PublicKey& key, ByteSpan message,
                              const crypto::RandomSource& random);

// The most bytes the record of a message of `messageSize` bytes takes.
std::size_t MaxRecordSize(std::size_t messageSize);

// Opens a record with the private key. Bytes after the record are ignored.
// A record that decodes but does not open gives "Decrypt: failed to
// decrypt", whatever the cause.
Result<Bytes> DecryptFromRecord(const crypto::PrivateKey& key, ByteSpan record);

}  // namespace sm2::record
