#include "record/kdf.h"

#include <array>
#include <cstring>

#include "base/secret.h"
#include "crypto/digest.h"

namespace sm2::record {

void Kdf(ByteSpan z, std::span<std::uint8_t> out) {
  Secret<crypto::Sm3Digest> block;
  crypto::Sm3Prefix hashOfZ(z);  // Z is hashed once, not once per counter
  std::uint32_t counter = 1;
  for (std::size_t at = 0; at < out.size(); at += block->size(), ++counter) {
    const std::array<std::uint8_t, 4> ct = {
        static_cast<std::uint8_t>(counter >> 24), static_cast<std::uint8_t>(counter >> 16),
        static_cast<std::uint8_t>(counter >> 8), static_cast<std::uint8_t>(counter)};
    *block = hashOfZ.With(ct);
    std::memcpy(out.data() + at, block->data(), std::min(block->size(), out.size() - at));
  }
}

}  // namespace sm2::record
