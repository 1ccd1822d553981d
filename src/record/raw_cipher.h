// SPDX-License-Identifier: MIT
// The inner steps of the cipher record. The raw ciphertext is
// C1 || C3 || C2 = 0x04 || x1 || y1 || C3 || C2, with 32-byte fields.
#pragma once

#include "base/bytes.h"
#include "base/result.h"
#include "crypto/keys.h"
#include "crypto/random.h"

namespace sm2::record {

constexpr std::size_t kFieldBytes = 32;
constexpr std::size_t kHashBytes = 32;
constexpr std::size_t kX1Offset = 1;
constexpr std::size_t kY1Offset = kX1Offset + kFieldBytes;
constexpr std::size_t kHashOffset = kY1Offset + kFieldBytes;
constexpr std::size_t kCipherTextOffset = kHashOffset + kHashBytes;  // 97

Error DecryptError();

Result<Bytes> EncryptRaw(const crypto::PublicKey& key, ByteSpan message,
                         const crypto::RandomSource& random);
Bytes RawToRecord(ByteSpan raw);
Result<Bytes> RecordToRaw(ByteSpan record);
Result<Bytes> DecryptRaw(const crypto::PrivateKey& key, ByteSpan raw);

}  // namespace sm2::record
