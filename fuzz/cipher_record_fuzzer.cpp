// SPDX-License-Identifier: MIT
// The record decoder and DecryptFromRecord under the corpus key, on any
// bytes.
#include <cstdint>

#include "codec/der.h"
#include "fuzz_support.h"
#include "record/cipher_record.h"
#include "record/raw_cipher.h"

using namespace sm2;
using fuzz::Require;
using fuzz::StartsWith;

namespace {

// Where the outer SEQUENCE ends; bytes behind it belong to no record.
std::size_t RecordEnd(ByteSpan input) {
  der::Reader outer(input);
  Require(outer.ReadSequence().Ok(), "a decoded record is a SEQUENCE");
  return input.size() - outer.Remaining().size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteSpan input(data, size);
  auto raw = record::RecordToRaw(input);
  if (raw) {
    Require(raw->size() >= record::kCipherTextOffset, "a raw ciphertext holds C1 and C3");
    // Strict DER has one encoding per value: what was read, written again,
    // is the record as it stood.
    Bytes again = record::RawToRecord(*raw);
    Require(fuzz::Equal(again, input.first(RecordEnd(input))), "a record re-encodes to itself");
  } else {
    const std::string& message = raw.GetError().Message();
    Require(StartsWith(message, "asn1: syntax error: ") ||
                StartsWith(message, "asn1: structure error: ") ||
                message == "Decrypt: failed to decrypt",
            "a decoding failure is a DER error or the decryption error");
  }

  auto opened = record::DecryptFromRecord(fuzz::FixedKey().privateKey, input);
  if (opened) {
    Require(raw.Ok() && opened->size() == raw->size() - record::kCipherTextOffset,
            "an opened record yields as many bytes as its CipherText");
  } else if (raw) {
    Require(opened.GetError().Message() == "Decrypt: failed to decrypt",
            "opening fails with one text");
  } else {
    Require(opened.GetError().Message() == raw.GetError().Message(),
            "a decoding error is passed on unchanged");
  }
  return 0;
}
