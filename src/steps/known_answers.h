// SPDX-License-Identifier: MIT
// The published vectors the self-tests check each primitive against, before
// the run uses it. Hex as the documents print it; every value below was also
// worked out once with libcrypto (EVP SM3 and MD5, EC_POINT_mul, its X9.63
// KDF) and the record opened with `openssl pkeyutl -decrypt` under a key
// file of dB, so no value rests on our own code alone.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace sm2::steps::known_answers {

namespace detail {

consteval std::uint8_t HexDigit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  throw "not a hex digit";  // not a constant expression: the build stops
}

// Bytes from hex digits without separators, at compile time.
template <std::size_t N>
consteval std::array<std::uint8_t, (N - 1) / 2> HexBytes(const char (&hex)[N]) {
  static_assert(N % 2 == 1, "an even number of hex digits");
  std::array<std::uint8_t, (N - 1) / 2> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(HexDigit(hex[2 * i]) << 4 | HexDigit(hex[2 * i + 1]));
  }
  return out;
}

template <std::size_t N>
consteval std::array<std::uint8_t, N> Xor(const std::array<std::uint8_t, N>& a,
                                          std::string_view b) {
  std::array<std::uint8_t, N> out{};
  for (std::size_t i = 0; i < N; ++i) out[i] = a[i] ^ static_cast<std::uint8_t>(b[i]);
  return out;
}

template <std::size_t... N>
consteval std::array<std::uint8_t, (N + ...)> Concat(const std::array<std::uint8_t, N>&... parts) {
  std::array<std::uint8_t, (N + ...)> out{};
  auto at = out.begin();
  ((at = std::copy(parts.begin(), parts.end(), at)), ...);
  return out;
}

// The bytes with the lowest bit of bytes[index] changed.
template <std::size_t N>
consteval std::array<std::uint8_t, N> FlipBit(std::array<std::uint8_t, N> bytes,
                                              std::size_t index) {
  bytes.at(index) ^= 0x01;
  return bytes;
}

}  // namespace detail

using detail::HexBytes;

// GB/T 32905-2016, Annex A, examples 1 and 2: SM3 of "abc" and of "abcd"
// sixteen times (64 bytes, a whole block before the padding).
inline constexpr std::string_view kSm3Message1 = "abc";
inline constexpr auto kSm3Digest1 = HexBytes(
    "66c7f0f462eeedd9d1f2d46bdc10e4e2"
    "4167c4875cf2f7a2297da02b8f4ba8e0");
inline constexpr std::string_view kSm3Message2 =
    "abcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcdabcd";
inline constexpr auto kSm3Digest2 = HexBytes(
    "debe9ff92275b8a138604889c18e5a4d"
    "6fdb70e5387e5765293dcba39c0c5732");

// RFC 1321, appendix A.5 (the test suite): MD5 of "abc" and of "1234567890"
// eight times (80 bytes, past one block).
inline constexpr std::string_view kMd5Message1 = "abc";
inline constexpr auto kMd5Digest1 = HexBytes("900150983cd24fb0d6963f7d28e17f72");
inline constexpr std::string_view kMd5Message2 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
inline constexpr auto kMd5Digest2 = HexBytes("57edf4a22be3c955ac49da2e2107b67a");

// GB/T 32918.5-2017 (GM/T 0003.5-2012), Annex C, the example of public-key
// encryption on the recommended curve: B's key pair, the message M
// (klen = 152 bits), A's random k, and what encryption works out from them.
inline constexpr auto kD = HexBytes(
    "3945208F7B2144B13F36E38AC6D39F95"
    "889393692860B51A42FB81EF4DF7C5B8");
inline constexpr auto kPublicX = HexBytes(
    "09F9DF311E5421A150DD7D161E4BC5C6"
    "72179FAD1833FC076BB08FF356F35020");
inline constexpr auto kPublicY = HexBytes(
    "CCEA490CE26775A52DC6EA718CC1AA60"
    "0AED05FBF35E084A6632F6072DA9AD13");
inline constexpr std::string_view kMessage = "encryption standard";
inline constexpr auto kK = HexBytes(
    "59276E27D506861A16680F3AD9C02DCC"
    "EF3CC1FA3CDBE4CE6D54B80DEAC1BC21");
// (x2, y2) = k·PB, the KDF's input Z = x2 || y2.
inline constexpr auto kSharedPoint = HexBytes(
    "335E18D751E51F040E27D468138B7AB1"
    "DC86AD7F981D7D416222FD6AB3ED230D"
    "AB743EBCFB22D64F7B6AB791F70658F2"
    "5B48FA93E54064FDBFBED3F0BD847AC9");
inline constexpr auto kX1 = HexBytes(
    "04EBFC718E8D1798620432268E77FEB6"
    "415E2EDE0E073C0F4F640ECD2E149A73");
inline constexpr auto kY1 = HexBytes(
    "E858F9D81E5430A57B36DAAB8F950A3C"
    "64E6EE6A63094D99283AFF767E124DF0");
// C3 = SM3(x2 || M || y2).
inline constexpr auto kC3 = HexBytes(
    "59983C18F809E262923C53AEC295D303"
    "83B54E39D609D160AFCB1908D0BD8766");
// C2 = M xor t.
inline constexpr auto kC2 = HexBytes("21886CA989CA9C7D58087307CA93092D651EFA");
// t = KDF(x2 || y2, 152), as C2 xor M.
inline constexpr auto kKeyStream = detail::Xor(kC2, kMessage);

namespace detail {

// C1 = (x1, y1), C3 and C2 as our SM2Cipher record, DER: x1 begins 04 and
// takes no leading zero, y1 begins E8 and takes one.
consteval auto ExampleRecord(const decltype(kC3)& c3, const decltype(kC2)& c2) {
  return Concat(HexBytes("307c0220"), kX1, HexBytes("022100"), kY1, HexBytes("0420"), c3,
                HexBytes("0413"), c2);
}

}  // namespace detail

inline constexpr auto kRecord = detail::ExampleRecord(kC3, kC2);

// The record with one bit changed, which must not open. In C3's last byte:
// a comparison that stops short of it opens this record; one that passes
// whatever it is shown opens both. In C2's first byte: the message opened
// is another, and so is its hash.
inline constexpr auto kRecordC3Changed =
    detail::ExampleRecord(detail::FlipBit(kC3, kC3.size() - 1), kC2);
inline constexpr auto kRecordC2Changed = detail::ExampleRecord(kC3, detail::FlipBit(kC2, 0));

static_assert(kSm3Message2.size() == 64 && kMd5Message2.size() == 80);
static_assert(kMessage.size() == kC2.size() && kRecord.size() == 2 + 0x7c);

}  // namespace sm2::steps::known_answers
