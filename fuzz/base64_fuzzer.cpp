// The base64 decoder on any text, and the encoder on any bytes.
#include <cstdint>
#include <string>

#include "base/base64.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteSpan input(data, size);

  Bytes text = base64::Encode(input);
  Require(text.size() == base64::EncodedLength(size), "the text has the encoded length");
  auto back = base64::Decode(text);
  Require(back.Ok() && fuzz::Equal(*back, input), "encoding then decoding gives the bytes back");

  auto decoded = base64::Decode(input);
  if (!decoded) {
    CheckFailure(decoded.GetError(), size);
    return 0;
  }
  Require(decoded->size() <= size / 4 * 3, "three bytes at most for every four characters");
  // What decodes is what the canonical text of the result decodes to.
  auto again = base64::Decode(base64::Encode(*decoded));
  Require(again.Ok() && fuzz::Equal(*again, *decoded), "a decoded text re-encodes to the same bytes");
  // Decoding into a used buffer replaces its content.
  Bytes reused(7, 0xaa);
  Require(base64::DecodeInto(input, reused).Ok() && fuzz::Equal(reused, *decoded),
          "decoding into a used buffer gives the same bytes");
  return 0;
}
