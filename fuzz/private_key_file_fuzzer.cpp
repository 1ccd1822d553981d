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
  // Whatever point the file holds, the key is d alone; written again with
  // its own point d*G, it loads to the same d.
  auto point = crypto::MultiplyBase(key->d);
  Require(point.Ok(), "d*G can be computed for 0 < d < n");

  auto text = keyfile::EncodePrivateKeyFile(crypto::KeyPair{*key, crypto::PublicKey{*point}});
  Require(text.Ok(), "a loaded key can be written");
  auto again = keyfile::DecodePrivateKeyFile(*text);
  Require(again.Ok() && *again->d == *key->d, "a written key loads to the same d");
  return 0;
}
