#include "record/cipher_record.h"

#include "record/raw_cipher.h"

namespace sm2::record {

Result<Bytes> EncryptToRecord(const crypto::PublicKey& key, ByteSpan message,
                              const crypto::RandomSource& random) {
  auto raw = record::EncryptRaw(key, message, random);
  if (!raw) return raw.GetError();
  return record::RawToRecord(*raw);
}

Result<Bytes> DecryptFromRecord(const crypto::PrivateKey& key, ByteSpan bytes) {
  auto raw = record::RecordToRaw(bytes);
  if (!raw) return raw.GetError();
  return record::DecryptRaw(key, *raw);
}

}  // namespace sm2::record
