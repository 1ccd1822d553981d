// SPDX-License-Identifier: MIT
// The restorer, the reading side of the encrypted image file, on any file
// content under the corpus key, in pieces of a size the input's first byte
// chooses, with a second pass where the first asks for one.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "codec/base64.h"
#include "fuzz_support.h"
#include "image/image_container.h"
#include "record/cipher_record.h"

using namespace sm2;
using fuzz::Require;
using fuzz::StartsWith;

namespace {

// The stage that failed says what its cause may be.
void CheckFailure(const image::RestoreError& error) {
  using Stage = image::RestoreError::Stage;
  const std::string& cause = error.cause.Message();
  Require(
      (error.stage == Stage::kText && StartsWith(cause, "illegal base64 data at input byte ")) ||
          error.stage == Stage::kLength || error.stage == Stage::kRecord,
      "a failure is one of the three stages, and a text failure is base64's");
}

// The restored picture is the opened record followed by the clear tail.
void CheckPicture(ByteSpan text, const Bytes& picture) {
  auto container = base64::Decode(text);
  Require(container.Ok() && container->size() >= 4, "a restored container decodes");
  std::size_t d = container->size();
  std::size_t l = std::size_t{(*container)[d - 4]} | std::size_t{(*container)[d - 3]} << 8 |
                  std::size_t{(*container)[d - 2]} << 16 | std::size_t{(*container)[d - 1]} << 24;
  Require(l + 4 <= d, "a restored container holds its record");
  ByteSpan all(*container);
  auto head = record::DecryptFromRecord(fuzz::FixedKey().privateKey, all.first(l));
  Require(head.Ok(), "a restored container's record opens");
  Bytes expected = *head;
  Append(expected, all.subspan(l, d - 4 - l));
  Require(fuzz::Equal(picture, expected), "the picture is the opened head and the clear tail");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteSpan text(data, size);
  std::size_t piece = size == 0 ? 1 : std::size_t{data[0]} * 37 + 1;
  std::optional<std::uint32_t> recordLength;
  for (int pass = 0; pass < 2; ++pass) {
    image::Restorer restorer(fuzz::FixedKey().privateKey, recordLength);
    Bytes picture;
    for (std::size_t at = 0; at < size; at += piece) {
      auto out = restorer.Add(text.subspan(at, std::min(piece, size - at)));
      Append(picture, out.head);
      Append(picture, out.tail);
    }
    auto end = restorer.Finish();
    if (!end) {
      CheckFailure(end.GetError());
      return 0;
    }
    if (!*end) {
      CheckPicture(text, picture);
      return 0;
    }
    Require(pass == 0, "a second pass, told L, asks for no third");
    recordLength = *end;
  }
  return 0;
}
