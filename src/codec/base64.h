// SPDX-License-Identifier: MIT
// Base64 of RFC 4648, standard alphabet, "=" padding, one line.
//
// The decoder skips carriage returns and line feeds anywhere, wants the
// text padded to whole groups of four, accepts nothing but line breaks
// after the padding, and does not examine the spare low bits of a last,
// partial group. A failure reads "illegal base64 data at input byte N",
// N counted from 0.
#pragma once

#include <cstddef>

#include "base/bytes.h"
#include "base/result.h"
#include "base/secret.h"

namespace sm2::base64 {

constexpr std::size_t EncodedLength(std::size_t n) { return (n + 2) / 3 * 4; }

// Writes the text of `in` to `out`, which must hold EncodedLength bytes.
void EncodeTo(ByteSpan in, std::uint8_t* out);

Bytes Encode(ByteSpan in);

Result<Bytes> Decode(ByteSpan text);

// Decodes into `out`, replacing its content. On failure `out` may hold a
// partial result.
Status DecodeInto(ByteSpan text, Bytes& out);
Status DecodeInto(ByteSpan text, SecretBytes& out);

// The same conversions within one buffer, for values so big that holding
// the bytes and their text side by side would double the memory: the
// buffer's content is replaced by its text, or by the bytes it decodes to.
// Room reserved beforehand (EncodedLength of the size) spares the encoder
// a reallocation. A failed decode leaves the buffer's content undefined.
void EncodeInPlace(Bytes& buffer);
Status DecodeInPlace(Bytes& buffer);

// The reference coder, one group of three bytes or four characters at a
// time, every rule checked as it comes. The coders above take a fast path
// over long runs of plain groups and must give the same text, bytes and
// errors as these: the fuzzer holds them to it and the benchmark sets them
// side by side.
namespace exact {
void EncodeTo(ByteSpan in, std::uint8_t* out);
Status DecodeInto(ByteSpan text, Bytes& out);
}  // namespace exact

// The coder for secret bytes and their text, the private key's PEM: every
// character and sextet goes through arithmetic, with no table indexed by a
// secret and no branch on one. It gives the text, bytes and errors of the
// coders above. A text of whole groups without line breaks is decoded in
// constant time, and all it makes known is whether it decoded and how many
// "=" it ends in; any other text, and one that does not decode, is decoded
// again by the exact coder, which names the error.
namespace secret {
void EncodeTo(ByteSpan in, std::uint8_t* out);
Status DecodeInto(ByteSpan text, SecretBytes& out);
// All ones when `c` is one of the 64 characters of the alphabet, else 0.
std::uint32_t AlphabetMask(std::uint8_t c);
}  // namespace secret

}  // namespace sm2::base64
