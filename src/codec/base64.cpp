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

// The exact rules, one group at a time: line breaks are skipped, padding
// ends the text, and the position of any fault is reported.
struct Group {
  std::size_t next;      // where the text goes on after this group
  std::size_t produced;  // bytes written
  bool failed;
  std::size_t errorAt;
};

std::size_t SkipLineBreaks(ByteSpan src, std::size_t si) {
  while (si < src.size() && IsLineBreak(src[si])) ++si;
  return si;
}

// The end of a group cut short by the "=" just before `si`, after `have`
// sextets: a group of two needs a second "=", line breaks aside, and only
// line breaks may follow the padding (anything else is reported where it
// stands). A group that ends well has produced have - 1 bytes.
Group EndOfPaddedGroup(ByteSpan src, std::size_t si, std::size_t have) {
  if (have < 2) return {si, 0, true, si - 1};
  if (have == 2) {
    si = SkipLineBreaks(src, si);
    if (si == src.size()) return {si, 0, true, src.size()};
    if (src[si] != '=') return {si, 0, true, si - 1};
    ++si;
  }
  si = SkipLineBreaks(src, si);
  bool trailing = si < src.size();
  return {si, have - 1, trailing, trailing ? si : 0};
}

// The count - 1 bytes of a group of `count` sextets, the missing ones zero.
void PutGroup(const std::uint8_t (&sextets)[4], std::size_t count, std::uint8_t* out) {
  std::uint32_t v = std::uint32_t{sextets[0]} << 18 | std::uint32_t{sextets[1]} << 12 |
                    std::uint32_t{sextets[2]} << 6 | sextets[3];
  const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(v >> 16),
                                 static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  std::memcpy(out, bytes, count - 1);
}

Group DecodeGroup(ByteSpan src, std::size_t si, std::uint8_t* out) {
  std::uint8_t sextets[4] = {0, 0, 0, 0};
  for (std::size_t j = 0; j < 4;) {
    if (si == src.size()) return j == 0 ? Group{si, 0, false, 0} : Group{si, 0, true, si - j};
    std::uint8_t c = src[si++];
    std::uint8_t v = kDecode[c];
    if (v != kInvalid) {
      sextets[j++] = v;
    } else if (c == '=') {
      Group end = EndOfPaddedGroup(src, si, j);
      if (end.produced != 0) PutGroup(sextets, j, out);
      return end;
    } else if (!IsLineBreak(c)) {
      return {si, 0, true, si - 1};
    }
  }
  PutGroup(sextets, 4, out);
  return {si, 3, false, 0};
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

// The decoding loop over a text of `size` characters into `out`, which has
// room for `outSize` bytes (at least size / 4 * 3 + 3). `out` may be `in`
// itself: nothing is written ahead of what has been read.
Status DecodeText(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t outSize,
                  std::size_t& n, Path path) {
  ByteSpan text(in, size);
  std::size_t si = 0;
  while (si < size) {
    if (kFastPathBuilt && path == Path::kFast) DecodeFast(in, size, si, out, outSize, n);
    if (si == size) break;
    Group group = DecodeGroup(text, si, out + n);
    if (group.failed) return Illegal(group.errorAt);
    si = group.next;
    n += group.produced;
  }
  return Success();
}

template <typename Buffer>
Status DecodeBy(Path path, ByteSpan text, Buffer& out) {
  out.resize(text.size() / 4 * 3 + 3);  // room for a last group; shrunk below
  std::size_t n = 0;
  auto status = DecodeText(text.data(), text.size(), out.data(), out.size(), n, path);
  out.resize(n);
  return status;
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

// Encodes the `size` bytes at the start of `buffer`, which has room for
// EncodedLength(size), into the text that replaces them, from the last
// group to the first: a group's text never reaches below its own bytes, so
// no byte is overwritten before it is read.
void EncodeBackwards(std::uint8_t* buffer, std::size_t size) {
  std::size_t groups = size / 3;
  std::size_t rest = size - groups * 3;
  if (rest != 0) {
    std::uint8_t last[4];
    EncodeLastGroup(buffer + groups * 3, rest, last);
    std::memcpy(buffer + groups * 4, last, sizeof last);
  }
  auto encodeGroup = [buffer](std::size_t g) { EncodeGroup(buffer + 3 * g, buffer + 4 * g); };
  if constexpr (kFastPathBuilt) {
    // Two groups per step, six bytes read as eight. The two extra bytes
    // lie inside the buffer and are shifted out unused.
    if (groups % 2 != 0) encodeGroup(groups - 1);
    for (std::size_t step = groups / 2; step-- > 0;) {
      std::uint64_t chars = EncodeSix(LoadBigEndian64(buffer + 6 * step));
      std::memcpy(buffer + 8 * step, &chars, sizeof chars);
    }
  } else {
    for (std::size_t g = groups; g-- > 0;) encodeGroup(g);
  }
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

Status DecodeInPlace(Bytes& buffer) {
  std::size_t size = buffer.size();
  // The output never overtakes the input: every group of four characters
  // yields at most three bytes, written behind the characters just read.
  buffer.resize(std::max(size, size / 4 * 3 + 3));
  std::size_t n = 0;
  auto status = DecodeText(buffer.data(), size, buffer.data(), buffer.size(), n, Path::kFast);
  buffer.resize(n);
  return status;
}

void EncodeInPlace(Bytes& buffer) {
  std::size_t size = buffer.size();
  buffer.resize(EncodedLength(size));
  EncodeBackwards(buffer.data(), size);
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
