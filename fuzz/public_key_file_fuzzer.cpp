// SPDX-License-Identifier: MIT
// DecodePublicKeyFile on any file content.
#include <cstdint>

#include "crypto/curve.h"
#include "fuzz_support.h"
#include "keyfile/key_file.h"

using namespace sm2;
using fuzz::Require;
using fuzz::StartsWith;

// Any input either fails with one of the known error texts or gives a point that survives being
// written and loaded again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto key = keyfile::DecodePublicKeyFile(ByteSpan(data, size));
  if (!key) {
    const std::string& message = key.GetError().Message();
    Require(message == "failed to decode public key" || StartsWith(message, "x509: ") ||
                StartsWith(message, "asn1: syntax error: ") ||
                StartsWith(message, "asn1: structure error: "),
            "a failure is one of the decoder's errors");
    return 0;
  }
  Require(crypto::IsOnCurve(key->point), "a loaded point lies on the curve");

  auto text = keyfile::EncodePublicKeyFile(*key);
  // The DER is 91 bytes, which makes 124 base64 characters on two lines: 126 with line feeds, plus
  // 27 for the BEGIN line and 25 for the END line.
  Require(text.Ok() && text->size() == 178, "a loaded key writes a file of 178 bytes");
  auto again = keyfile::DecodePublicKeyFile(*text);
  // Comparing the octet forms covers both coordinates at once.
  Require(again.Ok() && fuzz::Equal(crypto::ToOctets(again->point), crypto::ToOctets(key->point)),
          "a written key loads to the same point");
  return 0;
}
