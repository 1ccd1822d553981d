#include "fuzz_support.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "crypto/curve.h"
#include "crypto/digest.h"

namespace sm2::fuzz {
namespace {

constexpr std::array<std::uint8_t, 32> kFixedScalar = {
    0x39, 0x45, 0x20, 0x8f, 0x7b, 0x21, 0x44, 0xb1, 0x3f, 0x36, 0xe3, 0x8a, 0xc6, 0xd3, 0x9f, 0x95,
    0x88, 0x93, 0x93, 0x69, 0x28, 0x60, 0xb5, 0x1a, 0x42, 0xfb, 0x81, 0xef, 0x4d, 0xf7, 0xc5, 0xb8};

crypto::PrivateKey MakeFixedKey() {
  crypto::Scalar d(kFixedScalar);
  auto point = crypto::MultiplyBase(d);
  Require(point.Ok(), "the fixed key's point can be computed");
  return crypto::PrivateKey{d, crypto::PublicKey{*point}};
}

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
    if (at == 0) {
      ++stream.block;
      const std::array<std::uint8_t, 4> number = {static_cast<std::uint8_t>(stream.block >> 24),
                                                  static_cast<std::uint8_t>(stream.block >> 16),
                                                  static_cast<std::uint8_t>(stream.block >> 8),
                                                  static_cast<std::uint8_t>(stream.block)};
      stream.digest = crypto::Sm3({stream.pool, number});
    }
    byte = stream.digest[at];
  }
}

}  // namespace

const crypto::PrivateKey& FixedKey() {
  static const crypto::PrivateKey key = MakeFixedKey();
  return key;
}

crypto::RandomSource StreamRandom(ByteSpan pool) {
  auto stream = std::make_shared<Stream>();
  stream->pool = ToBytes(pool);
  return [stream](std::span<std::uint8_t> out) -> Status {
    Fill(*stream, out);
    return Success();
  };
}

void Require(bool holds, std::string_view property) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %.*s\n", static_cast<int>(property.size()),
               property.data());
  std::abort();
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

bool Equal(ByteSpan a, ByteSpan b) { return std::ranges::equal(a, b); }

}  // namespace sm2::fuzz
