// SPDX-License-Identifier: MIT
// The base64 decoder on any text, and the encoder on any bytes, the fast
// paths and the constant-time coder of both held to the exact ones.
#include <cstdint>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "fuzz_support.h"

using namespace sm2;
using fuzz::Require;

namespace {

constexpr std::string_view kIllegal = "illegal base64 data at input byte ";

// A failure names a position inside the text, or its end.
void CheckFailure(const Error& error, std::size_t textSize) {
  const std::string& message = error.Message();
  Require(fuzz::StartsWith(message, kIllegal), "a decoding error names the illegal byte");
  std::string digits = message.substr(kIllegal.size());
  Require(!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos,
          "the position is a decimal number");
  Require(std::stoull(digits) <= textSize, "the position lies within the text");
}

// The fast path and the constant-time coder must give what the reference
// path gives: the same bytes, or the same error. Texts this long take the
// fast path whatever they hold.
void CheckAgainstExact(ByteSpan text) {
  Bytes fast;
  Bytes exact;
  SecretBytes secret(5, 0xaa);
  Status fastStatus = base64::DecodeInto(text, fast);
  Status exactStatus = base64::exact::DecodeInto(text, exact);
  Status secretStatus = base64::secret::DecodeInto(text, secret);
  if (!exactStatus) {
    const std::string& error = exactStatus.GetError().Message();
    Require(!fastStatus && fastStatus.GetError().Message() == error,
            "the fast path fails where the exact path fails, with the same error");
    Require(!secretStatus && secretStatus.GetError().Message() == error,
            "the constant-time coder fails where the exact path fails, with the same error");
    return;
  }
  Require(fastStatus.Ok() && fast == exact, "the fast path decodes as the exact path does");
  Require(secretStatus.Ok() && fuzz::Equal(secret, exact),
          "the constant-time coder decodes as the exact path does");
}

// Behind a prefix of whole groups, so that the input lands on the fast path
// of a long text.
void CheckLongText(ByteSpan input) {
  constexpr std::size_t kPrefix = 64 * 1024;
  // A plain vector: filling and copying it costs a memset and a memcpy
  // here, where the instrumented Bytes would loop byte by byte.
  std::vector<std::uint8_t> text(kPrefix, 'A');  // decodes to zero bytes
  text.insert(text.end(), input.begin(), input.end());
  CheckAgainstExact(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteSpan input(data, size);

  Bytes text = base64::Encode(input);
  Require(text.size() == base64::EncodedLength(size), "the text has the encoded length");
  auto back = base64::Decode(text);
  Require(back.Ok() && fuzz::Equal(*back, input), "encoding then decoding gives the bytes back");
  // In two pieces, cut where the input's first byte says.
  std::size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  base64::Encoder encoder;
  Bytes piecewiseText;
  encoder.Add(input.first(cut), piecewiseText);
  encoder.Add(input.subspan(cut), piecewiseText);
  encoder.Finish(piecewiseText);
  Require(piecewiseText == text, "encoding in pieces gives the same text");
  Bytes exactText(text.size());
  base64::exact::EncodeTo(input, exactText.data());
  Require(exactText == text, "the fast encoder writes the text of the exact one");
  Bytes secretText(text.size());
  base64::secret::EncodeTo(input, secretText.data());
  Require(secretText == text, "the constant-time encoder writes the text of the exact one");

  auto decoded = base64::Decode(input);
  CheckAgainstExact(input);
  CheckLongText(input);
  base64::Decoder decoder;
  Bytes piecewise;
  Status pieces = decoder.Add(input.first(cut), piecewise);
  if (pieces) pieces = decoder.Add(input.subspan(cut), piecewise);
  if (pieces) pieces = decoder.Finish();
  if (!decoded) {
    CheckFailure(decoded.GetError(), size);
    Require(!pieces && pieces.GetError().Message() == decoded.GetError().Message(),
            "decoding in pieces fails at the same place");
    return 0;
  }
  Require(pieces.Ok() && piecewise == *decoded, "decoding in pieces gives the same bytes");
  Require(decoded->size() <= size / 4 * 3, "three bytes at most for every four characters");
  // What decodes is what the canonical text of the result decodes to.
  auto again = base64::Decode(base64::Encode(*decoded));
  Require(again.Ok() && fuzz::Equal(*again, *decoded),
          "a decoded text re-encodes to the same bytes");
  // Decoding into a used buffer replaces its content.
  Bytes reused(7, 0xaa);
  Require(base64::DecodeInto(input, reused).Ok() && fuzz::Equal(reused, *decoded),
          "decoding into a used buffer gives the same bytes");
  return 0;
}
