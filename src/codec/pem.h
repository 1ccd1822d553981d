// SPDX-License-Identifier: MIT
// PEM armour (RFC 7468).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/secret.h"

namespace sm2::pem {

// Private keys pass through here, so every buffer that holds the bytes or
// their base64 is a secret one.

// "-----BEGIN <label>-----", the base64 of `der` in lines of 64
// characters, "-----END <label>-----"; every line ends in one line feed.
SecretBytes Encode(std::string_view label, ByteSpan der);
// The same text, written by the constant-time base64 coder: for a secret.
SecretBytes EncodeSecret(std::string_view label, ByteSpan der);

struct Block {
  std::string label;
  SecretBytes bytes;
};

// The first well-formed block of the text: a BEGIN line at the start of the
// text or right after a line feed, header lines (those holding a colon)
// skipped, base64 whose spaces, tabs and line breaks are ignored, and an END
// line of the same label. A block that fails any of these is passed over
// and the search goes on behind its BEGIN line.
std::optional<Block> FindFirstBlock(ByteSpan text);
// The same block, for a text whose base64 is secret: the search sees only
// the text's layout, base64 characters all alike, and the base64 is
// decoded by the constant-time coder.
std::optional<Block> FindFirstSecretBlock(ByteSpan text);

}  // namespace sm2::pem
