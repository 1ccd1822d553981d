// SPDX-License-Identifier: MIT
// Base64 of RFC 4648, standard alphabet, "=" padding, one line.
//
// The decoder skips carriage returns and line feeds anywhere, wants the
// text padded to whole groups of four, accepts nothing but line breaks
// after the padding, and does not examine the spare low bits of a last,
// partial group. A failure reads "illegal base64 data at input byte N",
// N counted from 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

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

// The text of bytes that come piece by piece, however they are cut: the
// text Encode gives for all of them, a piece of it for each piece.
class Encoder {
 public:
  // Appends the text of the groups the piece completes to `text`.
  void Add(ByteSpan bytes, Bytes& text);
  // Appends the last group, padded, if one is begun.
  void Finish(Bytes& text);

 private:
  std::array<std::uint8_t, 3> carry_{};
  std::size_t carried_ = 0;
};

// The bytes of a text that comes piece by piece, however it is cut: those
// Decode gives for the whole text, and the same error, named at the same
// position. An error is reported as soon as the pieces so far show it;
// from then on every call returns it.
class Decoder {
 public:
  // Appends the bytes of the piece to `out`.
  Status Add(ByteSpan piece, Bytes& out);
  // The end of the text: it fails where the text ends inside a group.
  Status Finish();

  // Where the text stands between two pieces: in its groups, after a
  // first "=" that needs a second, or after the padding, where only line
  // breaks may follow.
  enum class Phase : std::uint8_t { kGroups, kSecondPad, kTrailing };
  struct State {
    Phase phase = Phase::kGroups;
    std::uint8_t sextets[4] = {};
    std::size_t have = 0;    // sextets of the group begun
    std::size_t offset = 0;  // characters of the text before the next piece
  };

 private:
  State state_;
  std::optional<Error> error_;
};

// The reference coder, one group of three bytes or one character at a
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
