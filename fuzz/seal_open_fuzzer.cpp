// SPDX-License-Identifier: MIT
// Seal then open, for any message, any k and any key the input picks.
//
// Input layout: one byte of flags; when bit 2 is set, 32 bytes of d; then
// (flags & 3) draws of 32 bytes that the random source hands out first;
// the rest, up to 4096 bytes, is the message.
#include <algorithm>
#include <cstdint>

#include "fuzz_support.h"
#include "record/cipher_record.h"
#include "record/raw_cipher.h"

using namespace sm2;
using fuzz::Require;

namespace {

constexpr std::size_t kDrawBytes = 32;
constexpr std::size_t kMaxMessage = 4096;

// d from the input when it names a valid key, else the corpus key.
crypto::KeyPair PickKey(std::uint8_t flags, ByteSpan& rest) {
  if ((flags & 4) == 0 || rest.size() < kDrawBytes) return fuzz::FixedKey();
  ByteSpan d = rest.first(kDrawBytes);
  rest = rest.subspan(kDrawBytes);
  return fuzz::IsKeyScalar(d) ? fuzz::KeyFromScalar(d) : fuzz::FixedKey();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::uint8_t flags = data[0];
  ByteSpan rest(data + 1, size - 1);
  crypto::KeyPair key = PickKey(flags, rest);
  std::size_t poolSize = std::min<std::size_t>((flags & 3) * kDrawBytes, rest.size());
  ByteSpan pool = rest.first(poolSize);
  rest = rest.subspan(poolSize);
  ByteSpan message = rest.first(std::min(rest.size(), kMaxMessage));

  auto record = record::EncryptToRecord(key.publicKey, message, fuzz::StreamRandom(pool));
  if (message.empty()) {
    Require(!record && record.GetError().Message() == "Encrypt: the message is empty",
            "an empty message is refused");
    return 0;
  }
  Require(record.Ok(), "a non-empty message can be sealed");

  auto raw = record::RecordToRaw(*record);
  Require(raw.Ok() && raw->size() == record::kCipherTextOffset + message.size(),
          "a sealed record decodes to a raw ciphertext of 97 + L bytes");
  Require(fuzz::Equal(record::RawToRecord(*raw), *record), "a sealed record is in canonical DER");

  auto opened = record::DecryptFromRecord(key.privateKey, *record);
  Require(opened.Ok() && fuzz::Equal(*opened, message), "opening gives the message back");

  // Bytes behind the record are no part of it.
  Bytes followed = *record;
  Append(followed, message.first(std::min<std::size_t>(message.size(), 3)));
  followed.push_back(0x30);
  auto openedAgain = record::DecryptFromRecord(key.privateKey, followed);
  Require(openedAgain.Ok() && fuzz::Equal(*openedAgain, message), "trailing bytes are ignored");
  return 0;
}
