#include "base/base64.h"

#include <array>
#include <cstring>
#include <string>

namespace sm2::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xff;

// Two output characters for every 12 input bits, so the encoder does one
// table load per six bits of output pair instead of two.
constexpr std::array<std::uint16_t, 4096> MakePairTable() {
  std::array<std::uint16_t, 4096> table{};
  for (unsigned i = 0; i < 4096; ++i) {
    auto hi = static_cast<std::uint8_t>(kAlphabet[i >> 6]);
    auto lo = static_cast<std::uint8_t>(kAlphabet[i & 63]);
    // Stored in memory order: first character at the lower address.
    table[i] = static_cast<std::uint16_t>(hi | (lo << 8));
  }
  return table;
}
constexpr auto kPairs = MakePairTable();

constexpr std::array<std::uint8_t, 256> MakeDecodeTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& v : table) v = kInvalid;
  for (unsigned i = 0; i < 64; ++i) table[static_cast<std::uint8_t>(kAlphabet[i])] = static_cast<std::uint8_t>(i);
  return table;
}
constexpr auto kDecode = MakeDecodeTable();

// Tables of each character's six bits already shifted into place for its
// position in a group; an invalid character sets bit 31 in any position.
constexpr std::array<std::uint32_t, 256> MakeShiftedTable(int shift) {
  std::array<std::uint32_t, 256> table{};
  for (unsigned c = 0; c < 256; ++c) {
    table[c] = kDecode[c] == kInvalid ? 0x80000000u : std::uint32_t{kDecode[c]} << shift;
  }
  return table;
}
constexpr auto kDecode0 = MakeShiftedTable(18);
constexpr auto kDecode1 = MakeShiftedTable(12);
constexpr auto kDecode2 = MakeShiftedTable(6);
constexpr auto kDecode3 = MakeShiftedTable(0);

Error Illegal(std::size_t position) {
  return Error("illegal base64 data at input byte " + std::to_string(position));
}

bool IsLineBreak(std::uint8_t c) { return c == '\n' || c == '\r'; }

// Decodes whole groups of four alphabet characters while there are any;
// stops at the first group that holds anything else.
void DecodeCleanGroups(const std::uint8_t* in, std::size_t size, std::size_t& si,
                       std::uint8_t* out, std::size_t& n) {
  while (size - si >= 4) {
    std::uint32_t v = kDecode0[in[si]] | kDecode1[in[si + 1]] | kDecode2[in[si + 2]] |
                      kDecode3[in[si + 3]];
    if (v & 0x80000000u) return;
    out[n] = static_cast<std::uint8_t>(v >> 16);
    out[n + 1] = static_cast<std::uint8_t>(v >> 8);
    out[n + 2] = static_cast<std::uint8_t>(v);
    si += 4;
    n += 3;
  }
}

struct Group {
  std::size_t next;      // where the text goes on after this group
  std::size_t produced;  // bytes written
  bool failed;
  std::size_t errorAt;
};

// The exact rules, one group at a time: line breaks are skipped, padding
// ends the text, and the position of any fault is reported.
Group DecodeGroup(ByteSpan src, std::size_t si, std::uint8_t* out) {
  std::uint8_t sextets[4] = {0, 0, 0, 0};
  std::size_t count = 4;
  bool trailing = false;
  std::size_t trailingAt = 0;
  for (std::size_t j = 0; j < 4;) {
    if (si == src.size()) {
      if (j == 0) return {si, 0, false, 0};
      return {si, 0, true, si - j};
    }
    std::uint8_t c = src[si++];
    std::uint8_t v = kDecode[c];
    if (v != kInvalid) {
      sextets[j++] = v;
      continue;
    }
    if (IsLineBreak(c)) continue;
    if (c != '=' || j < 2) return {si, 0, true, si - 1};
    if (j == 2) {  // a second "=" must follow, line breaks aside
      while (si < src.size() && IsLineBreak(src[si])) ++si;
      if (si == src.size()) return {si, 0, true, src.size()};
      if (src[si] != '=') return {si, 0, true, si - 1};
      ++si;
    }
    while (si < src.size() && IsLineBreak(src[si])) ++si;
    if (si < src.size()) {
      trailing = true;
      trailingAt = si;
    }
    count = j;
    break;
  }
  std::uint32_t v = std::uint32_t{sextets[0]} << 18 | std::uint32_t{sextets[1]} << 12 |
                    std::uint32_t{sextets[2]} << 6 | sextets[3];
  const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
                                 static_cast<std::uint8_t>(v)};
  std::memcpy(out, bytes, count - 1);
  return {si, count - 1, trailing, trailingAt};
}

}  // namespace

void EncodeTo(ByteSpan in, std::uint8_t* out) {
  const std::uint8_t* p = in.data();
  std::size_t full = in.size() / 3;
  for (std::size_t i = 0; i < full; ++i, p += 3, out += 4) {
    std::uint32_t v = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
    std::uint16_t first = kPairs[v >> 12];
    std::uint16_t second = kPairs[v & 0xfff];
    std::memcpy(out, &first, 2);
    std::memcpy(out + 2, &second, 2);
  }
  std::size_t rest = in.size() - full * 3;
  if (rest == 0) return;
  std::uint32_t v = std::uint32_t{p[0]} << 16 | (rest == 2 ? std::uint32_t{p[1]} << 8 : 0);
  out[0] = static_cast<std::uint8_t>(kAlphabet[v >> 18]);
  out[1] = static_cast<std::uint8_t>(kAlphabet[(v >> 12) & 63]);
  out[2] = rest == 2 ? static_cast<std::uint8_t>(kAlphabet[(v >> 6) & 63]) : '=';
  out[3] = '=';
}

Bytes Encode(ByteSpan in) {
  Bytes out;
  out.resize(EncodedLength(in.size()));  // no zero fill: every byte is written
  EncodeTo(in, out.data());
  return out;
}

Result<Bytes> Decode(ByteSpan text) {
  Bytes out;
  if (auto status = DecodeInto(text, out); !status) return status.GetError();
  return out;
}

Status DecodeInto(ByteSpan text, Bytes& out) {
  out.resize(text.size() / 4 * 3 + 3);  // room for a last group; shrunk below
  std::size_t si = 0;
  std::size_t n = 0;
  while (si < text.size()) {
    DecodeCleanGroups(text.data(), text.size(), si, out.data(), n);
    if (si == text.size()) break;
    Group group = DecodeGroup(text, si, out.data() + n);
    if (group.failed) {
      out.resize(n);
      return Illegal(group.errorAt);
    }
    si = group.next;
    n += group.produced;
  }
  out.resize(n);
  return Success();
}

}  // namespace sm2::base64
