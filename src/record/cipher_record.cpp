#include "record/cipher_record.h"

#include "record/raw_cipher.h"

namespace sm2 {

Result<Bytes> EncryptToRecord(const PublicKey& key, ByteSpan message, const RandomSource& random) {
  auto raw = record::EncryptRaw(key, message, random);
  if (!raw) return raw.GetError();
  return record::RawToRecord(*raw);
}

Result<Bytes> DecryptFromRecord(const PrivateKey& key, ByteSpan bytes) {
  auto raw = record::RecordToRaw(bytes);
  if (!raw) return raw.GetError();
  return record::DecryptRaw(key, *raw);
}

}  // namespace sm2
