// SPDX-License-Identifier: MIT
// DecodePrivateKeyFile on any file content.
#include <cstdint>

#include "crypto/curve.h"
#include "fuzz_support.h"
#include "keyfile/key_file.h"

using namespace sm2;
using fuzz::Require;
using fuzz::StartsWith;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto key = keyfile::DecodePrivateKeyFile(ByteSpan(data, size));
  if (!key) {
    const std::string& message = key.GetError().Message();
    Require(message == "failed to decode private key" || StartsWith(message, "x509: ") ||
                StartsWith(message, "asn1: syntax error: ") ||
                StartsWith(message, "asn1: structure error: "),
            "a failure is one of the decoder's errors");
    return 0;
  }
  Require(!crypto::IsZero(*key->d) && crypto::LessThan(*key->d, crypto::Order()), "0 < d < n");
  // The public point is computed from d, whatever the file holds.
  auto point = crypto::MultiplyBase(key->d);
  Require(
      point.Ok() && fuzz::Equal(crypto::ToOctets(*point), crypto::ToOctets(key->publicKey.point)),
      "the public point is d*G");

  auto text = keyfile::EncodePrivateKeyFile(*key);
  Require(text.Ok(), "a loaded key can be written");
  auto again = keyfile::DecodePrivateKeyFile(*text);
  Require(again.Ok() && *again->d == *key->d, "a written key loads to the same d");
  return 0;
}
