#include "codec/base64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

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

// Which coder a call takes: the reference alone, or the fast path over
// plain groups with the reference for everything else.
enum class Path { kExact, kFast };

// ---- The reference: one group at a time.

std::uint8_t Character(std::uint32_t sextet) {
  return static_cast<std::uint8_t>(kAlphabet[sextet & 63]);
}

// Three bytes as four characters.
void EncodeGroup(const std::uint8_t* in, std::uint8_t* out) {
  std::uint32_t v = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
  out[0] = Character(v >> 18);
  out[1] = Character(v >> 12);
  out[2] = Character(v >> 6);
  out[3] = Character(v);
}

// The last one or two bytes, padded to four characters.
void EncodeLastGroup(const std::uint8_t* in, std::size_t rest, std::uint8_t* out) {
  std::uint32_t v = std::uint32_t{in[0]} << 16 | (rest == 2 ? std::uint32_t{in[1]} << 8 : 0);
  out[0] = Character(v >> 18);
  out[1] = Character(v >> 12);
  out[2] = rest == 2 ? Character(v >> 6) : '=';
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

}  // namespace sm2::base64
