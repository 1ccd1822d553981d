// SPDX-License-Identifier: MIT
#include "fuzz_support.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/endian.h"
#include "crypto/curve.h"
#include "crypto/digest.h"

namespace sm2::fuzz {
namespace {

// Changing a byte here changes FixedKey, so the generated records and containers must then be
// written again to open under it.
constexpr std::array<std::uint8_t, 32> kFixedScalar = {
    0x39, 0x45, 0x20, 0x8f, 0x7b, 0x21, 0x44, 0xb1, 0x3f, 0x36, 0xe3, 0x8a, 0xc6, 0xd3, 0x9f, 0x95,
    0x88, 0x93, 0x93, 0x69, 0x28, 0x60, 0xb5, 0x1a, 0x42, 0xfb, 0x81, 0xef, 0x4d, 0xf7, 0xc5, 0xb8};

// `used` counts pool bytes and derived bytes alike; `block` is raised before each digest, so the
// first derived block has number 1.
struct Stream {
  Bytes pool;
  std::size_t used = 0;
  std::uint32_t block = 0;
  crypto::Sm3Digest digest{};
};

void Fill(Stream& stream, std::span<std::uint8_t> out) {
  for (std::uint8_t& byte : out) {
    if (stream.used < stream.pool.size()) {
      byte = stream.pool[stream.used++];
      continue;
    }
    // Past the pool: SM3(pool || block number), one digest at a time.
    std::size_t at = (stream.used++ - stream.pool.size()) % stream.digest.size();
    // True for the first derived byte and each 32nd after it, so the digest is filled before it is
    // read. With a 32-byte pool, `used` 32 starts block 1 and `used` 64 starts block 2.
    if (at == 0) {
      ++stream.block;
      std::array<std::uint8_t, 4> number{};
      StoreBigEndian(stream.block, number);
      stream.digest = crypto::Sm3({stream.pool, number});
    }
    byte = stream.digest[at];
  }
}

}  // namespace

bool IsKeyScalar(ByteSpan d) {
  return d.size() == kFixedScalar.size() && !crypto::IsZero(d) &&
         crypto::LessThan(d, crypto::Order());
}

crypto::KeyPair KeyFromScalar(ByteSpan d) {
  Require(IsKeyScalar(d), "a key is made from 0 < d < n only");
  crypto::Scalar scalar;
  // The copy has no bound of its own; the check above has fixed the length at 32.
  std::ranges::copy(d, scalar->begin());
  auto point = crypto::MultiplyBase(scalar);
  Require(point.Ok(), "d*G can be computed for 0 < d < n");
  return crypto::KeyPair{crypto::PrivateKey{scalar}, crypto::PublicKey{*point}};
}

const crypto::KeyPair& FixedKey() {
  // Computed on the first call, then shared by reference for the rest of the run.
  static const crypto::KeyPair key = KeyFromScalar(kFixedScalar);
  return key;
}

crypto::RandomSource StreamRandom(ByteSpan pool) {
  // Copies of the returned source share this one position, so they go on with the sequence instead
  // of restarting it.
  auto stream = std::make_shared<Stream>();
  stream->pool = ToBytes(pool);
  return [stream](std::span<std::uint8_t> out) -> Status {
    Fill(*stream, out);
    return Success();
  };
}

void Require(bool holds, std::string_view property) {
  if (holds) return;
  // A string_view need not end in a null byte, hence the explicit length.
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(property.size()),
               property.data());
  std::abort();
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

bool Equal(ByteSpan a, ByteSpan b) { return std::ranges::equal(a, b); }

}  // namespace sm2::fuzz
