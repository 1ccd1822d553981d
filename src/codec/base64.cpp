// SPDX-License-Identifier: MIT
#include "codec/base64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "base/ct.h"
#include "base/endian.h"

namespace sm2::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = kInvalid;
  for (unsigned i = 0; i < 64; ++i)
    table[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}
constexpr auto kDecode = MakeDecodeTable();

// Which coder a call takes: the reference alone, the fast path over plain
// groups with the reference for everything else, or the constant-time one.
enum class Path { kExact, kFast, kSecret };

// ---- The reference: one group at a time.

std::uint8_t Character(std::uint32_t sextet) {
  return static_cast<std::uint8_t>(kAlphabet[sextet & 63]);
}

// ---- Arithmetic in place of the tables, for secrets: masks of all ones
// or all zeros, no branch and no address that depends on the values.

using ct::EqualMask;
using ct::InRangeMask;
using ct::LessOrEqualMask;

// The character of a sextet: 'A' onwards, moved on past each range of the
// alphabet that the sextet lies beyond.
std::uint8_t CharacterInConstantTime(std::uint32_t sextet) {
  std::uint32_t s = sextet & 63;
  std::uint32_t c = s + 'A';
  c += ~LessOrEqualMask(s, 25) & ('a' - 'Z' - 1);
  c -= ~LessOrEqualMask(s, 51) & ('z' + 1 - '0');
  c -= ~LessOrEqualMask(s, 61) & ('9' + 1 - '+');
  c += ~LessOrEqualMask(s, 62) & ('/' - '+' - 1);
  return static_cast<std::uint8_t>(c);
}

// The sextet of a character, 0 for one outside the alphabet; `valid` loses
// its bits when the character is outside.
std::uint32_t SextetInConstantTime(std::uint8_t c, std::uint32_t& valid) {
  std::uint32_t upper = InRangeMask(c, 'A', 'Z');
  std::uint32_t lower = InRangeMask(c, 'a', 'z');
  std::uint32_t digit = InRangeMask(c, '0', '9');
  std::uint32_t plus = EqualMask(c, '+');
  std::uint32_t slash = EqualMask(c, '/');
  valid &= upper | lower | digit | plus | slash;
  return (upper & (c - 'A')) | (lower & (c - 'a' + 26)) | (digit & (c - '0' + 52)) | (plus & 62) |
         (slash & 63);
}

using CharacterOf = std::uint8_t (*)(std::uint32_t sextet);

// Three bytes as four characters.
template <CharacterOf character = Character>
void EncodeGroup(const std::uint8_t* in, std::uint8_t* out) {
  std::uint32_t v = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
  out[0] = character(v >> 18);
  out[1] = character(v >> 12);
  out[2] = character(v >> 6);
  out[3] = character(v);
}

// The last one or two bytes, padded to four characters.
template <CharacterOf character = Character>
void EncodeLastGroup(const std::uint8_t* in, std::size_t rest, std::uint8_t* out) {
  std::uint32_t v = std::uint32_t{in[0]} << 16 | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
  out[0] = character(v >> 18);
  out[1] = character(v >> 12);
  out[2] = rest == 2 ? character(v >> 6) : '=';
  out[3] = '=';
}

Error Illegal(std::size_t position) {
  return Error("illegal base64 data at input byte " + std::to_string(position));
}

bool IsLineBreak(std::uint8_t c) { return c == '\n' || c == '\r'; }

// The exact rules, one character at a time: line breaks are skipped,
// padding ends the text, and the position of any fault is reported. A text
// may come in pieces; between two of them the decoder keeps the sextets of
// the group begun and the phase it is in (base64::Decoder).

// The count - 1 bytes of a group of `count` sextets, the missing ones zero.
void PutGroup(const std::uint8_t (&sextets)[4], std::size_t count, std::uint8_t* out) {
  std::uint32_t v = std::uint32_t{sextets[0]} << 18 | std::uint32_t{sextets[1]} << 12 |
                    std::uint32_t{sextets[2]} << 6 | sextets[3];
  const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(v >> 16),
                                 static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  std::memcpy(out, bytes, count - 1);
}

// ---- The fast path: eight characters per load and store, written for a
// little-endian host and left out elsewhere.

constexpr bool kFastPathBuilt = std::endian::native == std::endian::little;

// Two output characters for every 12 input bits, in memory order: the
// first character at the lower address.
constexpr std::array<std::uint16_t, 4096> MakePairTable() {
  std::array<std::uint16_t, 4096> table{};
  for (unsigned i = 0; i < 4096; ++i) {
    auto hi = static_cast<std::uint8_t>(kAlphabet[i >> 6]);
    auto lo = static_cast<std::uint8_t>(kAlphabet[i & 63]);
    table[i] = static_cast<std::uint16_t>(hi | (lo << 8));
  }
  return table;
}
constexpr auto kPairs = MakePairTable();

// Six input bytes, the top 48 bits of `w`, as eight characters in one word.
std::uint64_t EncodeSix(std::uint64_t w) {
  return std::uint64_t{kPairs[w >> 52]} | std::uint64_t{kPairs[(w >> 40) & 0xfff]} << 16 |
         std::uint64_t{kPairs[(w >> 28) & 0xfff]} << 32 |
         std::uint64_t{kPairs[(w >> 16) & 0xfff]} << 48;
}

// Twelve bits for every pair of characters, indexed by the pair as a
// little-endian 16-bit number (first character in the low byte); bit 15
// marks a pair with a character outside the alphabet. Made on first use
// (too many steps for a compile-time table), so only for texts long enough
// to repay it.
constexpr std::uint16_t kBadPair = 0x8000;
using DecodePairTable = std::array<std::uint16_t, 65536>;
constexpr std::size_t kFastDecodeMinimum = 64 * 1024;

const DecodePairTable& DecodePairs() {
  static const DecodePairTable table = [] {
    DecodePairTable pairs{};
    for (unsigned i = 0; i < pairs.size(); ++i) {
      std::uint8_t first = kDecode[i & 0xff];
      std::uint8_t second = kDecode[i >> 8];
      pairs[i] = first == kInvalid || second == kInvalid
                     ? kBadPair
                     : static_cast<std::uint16_t>(first << 6 | second);
    }
    return pairs;
  }();
  return table;
}

// Eight characters at a time, storing eight bytes of which six count, while
// both the text and the room left in `out` allow it and the eight are all
// of the alphabet. The cursors are kept in locals: stores through a byte
// pointer could alias the references.
void DecodeFast(const std::uint8_t* in, std::size_t size, std::size_t& si, std::uint8_t* out,
                std::size_t outSize, std::size_t& n) {
  if (size < kFastDecodeMinimum) return;
  const DecodePairTable& pairs = DecodePairs();
  std::size_t read = si;
  std::size_t written = n;
  while (size - read >= 8 && outSize - written >= 8) {
    std::uint64_t w;
    std::memcpy(&w, in + read, sizeof w);
    std::uint64_t a = pairs[w & 0xffff];
    std::uint64_t b = pairs[(w >> 16) & 0xffff];
    std::uint64_t c = pairs[(w >> 32) & 0xffff];
    std::uint64_t d = pairs[w >> 48];
    if ((a | b | c | d) & kBadPair) break;
    std::uint64_t bytes = __builtin_bswap64(a << 52 | b << 40 | c << 28 | d << 16);
    std::memcpy(out + written, &bytes, sizeof bytes);
    read += 8;
    written += 6;
  }
  si = read;
  n = written;
}

// ---- Both paths.

void EncodeBy(Path path, ByteSpan in, std::uint8_t* out) {
  const std::uint8_t* p = in.data();
  std::size_t full = in.size() / 3;
  const std::size_t rest = in.size() - full * 3;
  if (kFastPathBuilt && path == Path::kFast) {
    // Six bytes per step, read as eight: stop while eight are left to read.
    std::size_t steps = in.size() < 8 ? 0 : (in.size() - 2) / 6;
    for (std::size_t i = 0; i < steps; ++i, p += 6, out += 8) {
      std::uint64_t chars = EncodeSix(LoadBigEndian64(p));
      std::memcpy(out, &chars, sizeof chars);
    }
    full -= 2 * steps;
  }
  if (path == Path::kSecret) {
    for (std::size_t i = 0; i < full; ++i, p += 3, out += 4)
      EncodeGroup<CharacterInConstantTime>(p, out);
    if (rest != 0) EncodeLastGroup<CharacterInConstantTime>(p, rest, out);
    return;
  }
  for (std::size_t i = 0; i < full; ++i, p += 3, out += 4) EncodeGroup(p, out);
  if (rest != 0) EncodeLastGroup(p, rest, out);
}

using Phase = Decoder::Phase;

// Decodes one piece of a text into `out`, which has room for `outSize`
// bytes, at least piece.size() / 4 * 3 + 3 from `n` on; `n` moves past the
// bytes written. `state` is where the text stood before the piece, and is
// where it stands after it. Errors name positions in the whole text.
Status DecodePiece(Decoder::State& state, ByteSpan piece, std::uint8_t* out, std::size_t outSize,
                   std::size_t& n, Path path) {
  const std::uint8_t* in = piece.data();
  const std::size_t size = piece.size();
  const std::size_t offset = state.offset;
  std::size_t si = 0;
  while (si < size) {
    if (state.phase == Phase::kGroups) {
      if (kFastPathBuilt && path == Path::kFast && state.have == 0) {
        DecodeFast(in, size, si, out, outSize, n);
        if (si == size) break;
      }
      std::uint8_t c = in[si++];
      std::uint8_t v = kDecode[c];
      if (v != kInvalid) {
        state.sextets[state.have++] = v;
        if (state.have < 4) continue;
        PutGroup(state.sextets, 4, out + n);
        n += 3;
        state.have = 0;
      } else if (c == '=') {
        // A group of two needs a second "=", line breaks aside; one of
        // three is complete. Only line breaks may follow the padding.
        if (state.have < 2) return Illegal(offset + si - 1);
        if (state.have == 3) {
          PutGroup(state.sextets, 3, out + n);
          n += 2;
          state.phase = Phase::kTrailing;
        } else {
          state.phase = Phase::kSecondPad;
        }
      } else if (!IsLineBreak(c)) {
        return Illegal(offset + si - 1);
      }
    } else if (IsLineBreak(in[si])) {
      ++si;
    } else if (state.phase == Phase::kTrailing) {
      return Illegal(offset + si);
    } else if (in[si] != '=') {
      // Named one before it, where the second "=" was looked for.
      return Illegal(offset + si - 1);
    } else {
      ++si;
      PutGroup(state.sextets, 2, out + n);
      n += 1;
      state.phase = Phase::kTrailing;
    }
  }
  state.offset += size;
  return Success();
}

// The text ends where `state` stands: inside a group begun, or where the
// second "=" is still missing, it fails.
Status EndOfText(const Decoder::State& state) {
  if (state.phase == Phase::kGroups && state.have != 0) return Illegal(state.offset - state.have);
  if (state.phase == Phase::kSecondPad) return Illegal(state.offset);
  return Success();
}

template <typename Buffer>
Status DecodeBy(Path path, ByteSpan text, Buffer& out) {
  out.resize(text.size() / 4 * 3 + 3);  // room for a last group; shrunk below
  std::size_t n = 0;
  Decoder::State state;
  auto status = DecodePiece(state, text, out.data(), out.size(), n, path);
  out.resize(n);
  RETURN_IF_ERROR(status);
  return EndOfText(state);
}

// The 24 bits of four characters, through arithmetic. Each mask loses its
// bits when its characters are outside the alphabet: `valid` for the first
// two, `third` and `fourth` for the others, which may be "=" in a last
// group.
std::uint32_t GroupInConstantTime(const std::uint8_t* in, std::uint32_t& valid,
                                  std::uint32_t& third, std::uint32_t& fourth) {
  return SextetInConstantTime(in[0], valid) << 18 | SextetInConstantTime(in[1], valid) << 12 |
         SextetInConstantTime(in[2], third) << 6 | SextetInConstantTime(in[3], fourth);
}

void PutBytes(std::uint32_t bits, std::uint8_t* out) {
  out[0] = static_cast<std::uint8_t>(bits >> 16);
  out[1] = static_cast<std::uint8_t>(bits >> 8);
  out[2] = static_cast<std::uint8_t>(bits);
}

// A text of whole groups without line breaks, in time that depends on its
// length alone. Every group but the last must be four characters of the
// alphabet; the last may end in "=" or "==" instead, told apart by masks,
// its "=" taken as sextets of zero. Whether the text decoded and how many
// "=" it ends in are the outcome, made known at the end. False when the
// text is not of this kind or does not decode; `out` then holds garbage.
bool DecodeInConstantTime(ByteSpan text, SecretBytes& out) {
  if (text.size() % 4 != 0) return false;
  out.resize(text.size() / 4 * 3);
  if (text.empty()) return true;
  std::uint32_t valid = ~0u;
  std::size_t last = text.size() - 4;
  for (std::size_t si = 0, di = 0; si < last; si += 4, di += 3)
    PutBytes(GroupInConstantTime(text.data() + si, valid, valid, valid), out.data() + di);

  const std::uint8_t* group = text.data() + last;
  std::uint32_t third = ~0u, fourth = ~0u;
  PutBytes(GroupInConstantTime(group, valid, third, fourth), out.data() + out.size() - 3);
  std::uint32_t thirdPad = EqualMask(group[2], '=');
  std::uint32_t fourthPad = EqualMask(group[3], '=');
  valid &= (third & fourth) | (third & fourthPad) | (thirdPad & fourthPad);

  if (ct::Declassified(valid) == 0) return false;
  out.resize(out.size() - ct::Declassified((thirdPad & 1) + (fourthPad & 1)));
  return true;
}

}  // namespace

void EncodeTo(ByteSpan in, std::uint8_t* out) { EncodeBy(Path::kFast, in, out); }

Bytes Encode(ByteSpan in) {
  Bytes out;
  out.resize(EncodedLength(in.size()));
  EncodeTo(in, out.data());
  return out;
}

Result<Bytes> Decode(ByteSpan text) {
  Bytes out;
  RETURN_IF_ERROR(DecodeInto(text, out));
  return out;
}

Status DecodeInto(ByteSpan text, Bytes& out) { return DecodeBy(Path::kFast, text, out); }
Status DecodeInto(ByteSpan text, SecretBytes& out) { return DecodeBy(Path::kFast, text, out); }

Status Decoder::Add(ByteSpan piece, Bytes& out) {
  if (error_) return *error_;
  std::size_t n = out.size();
  out.resize(n + piece.size() / 4 * 3 + 3);
  auto status = DecodePiece(state_, piece, out.data(), out.size(), n, Path::kFast);
  out.resize(n);
  if (!status) error_ = status.GetError();
  return status;
}

Status Decoder::Finish() {
  if (error_) return *error_;
  auto status = EndOfText(state_);
  if (!status) error_ = status.GetError();
  return status;
}

void Encoder::Add(ByteSpan bytes, Bytes& text) {
  // A group begun by the pieces before is completed first.
  if (carried_ != 0) {
    std::size_t taken = std::min(bytes.size(), carry_.size() - carried_);
    std::copy_n(bytes.begin(), taken, carry_.begin() + static_cast<std::ptrdiff_t>(carried_));
    carried_ += taken;
    bytes = bytes.subspan(taken);
    if (carried_ < carry_.size()) return;
    std::size_t at = text.size();
    text.resize(at + 4);
    EncodeTo(carry_, text.data() + at);
    carried_ = 0;
  }
  std::size_t whole = bytes.size() / 3 * 3;
  std::size_t at = text.size();
  text.resize(at + whole / 3 * 4);
  EncodeTo(bytes.first(whole), text.data() + at);
  carried_ = bytes.size() - whole;
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(whole), bytes.end(), carry_.begin());
}

void Encoder::Finish(Bytes& text) {
  std::size_t at = text.size();
  text.resize(at + EncodedLength(carried_));
  EncodeTo(ByteSpan(carry_).first(carried_), text.data() + at);
  carried_ = 0;
}

namespace exact {

void EncodeTo(ByteSpan in, std::uint8_t* out) { EncodeBy(Path::kExact, in, out); }

Status DecodeInto(ByteSpan text, Bytes& out) { return DecodeBy(Path::kExact, text, out); }

}  // namespace exact

namespace secret {

void EncodeTo(ByteSpan in, std::uint8_t* out) { EncodeBy(Path::kSecret, in, out); }

Status DecodeInto(ByteSpan text, SecretBytes& out) {
  if (DecodeInConstantTime(text, out)) return Success();
  return DecodeBy(Path::kExact, text, out);
}

std::uint32_t AlphabetMask(std::uint8_t c) {
  std::uint32_t valid = ~0u;
  SextetInConstantTime(c, valid);
  return valid;
}

}  // namespace secret

}  // namespace sm2::base64
