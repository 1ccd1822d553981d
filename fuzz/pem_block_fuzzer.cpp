// SPDX-License-Identifier: MIT
// The search for the first PEM block in any text, and the search over a
// secret text, which sees only its layout, held to it.
#include <cstdint>

#include "codec/pem.h"
#include "fuzz_support.h"

using namespace sm2;
using fuzz::Require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto block = pem::FindFirstBlock(ByteSpan(data, size));
  auto secretBlock = pem::FindFirstSecretBlock(ByteSpan(data, size));
  Require(block.has_value() == secretBlock.has_value(),
          "the search over a secret text finds a block where the other does");
  if (!block) return 0;
  Require(secretBlock->label == block->label && fuzz::Equal(secretBlock->bytes, block->bytes),
          "the search over a secret text finds the same block");
  Require(block->label.find('\n') == std::string::npos, "a label lies on one line");
  Require(block->bytes.size() <= size, "a block decodes to fewer bytes than its text");

  // Written out again, the block is found again, unchanged. A block
  // without bytes whose label holds a colon is the one exception: its END
  // line would read as a header line.
  bool endLineLooksLikeHeader = block->bytes.empty() && block->label.find(':') != std::string::npos;
  if (endLineLooksLikeHeader) return 0;
  SecretBytes text = pem::Encode(block->label, block->bytes);
  Require(pem::EncodeSecret(block->label, block->bytes) == text,
          "the constant-time encoder writes the same text");
  auto again = pem::FindFirstBlock(text);
  Require(again.has_value(), "an encoded block is found");
  Require(again->label == block->label, "the label survives encoding");
  Require(fuzz::Equal(again->bytes, block->bytes), "the bytes survive encoding");
  return 0;
}
