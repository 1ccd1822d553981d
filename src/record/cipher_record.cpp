// SPDX-License-Identifier: MIT
#include "record/cipher_record.h"

#include "record/raw_cipher.h"

namespace sm2::record {

Result<Bytes> EncryptToRecord(const crypto::PublicKey& key, ByteSpan message,
                              const crypto::RandomSource& random) {
  ASSIGN_OR_RETURN(Bytes raw, record::EncryptRaw(key, message, random));
  return record::RawToRecord(raw);
}

std::size_t MaxRecordSize(std::size_t messageSize) {
  // Coordinates with their top bit set take an INTEGER's leading zero
  // byte each; nothing else in the record depends on the values.
  return record::RawToRecord(Bytes(kCipherTextOffset + messageSize, 0xff)).size();
}

Result<Bytes> DecryptFromRecord(const crypto::PrivateKey& key, ByteSpan bytes) {
  ASSIGN_OR_RETURN(Bytes raw, record::RecordToRaw(bytes));
  return record::DecryptRaw(key, raw);
}

}  // namespace sm2::record
