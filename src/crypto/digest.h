// Hashes through libcrypto's EVP interface.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>

#include "base/bytes.h"
#include "base/ossl.h"

namespace sm2::crypto {

using Sm3Digest = std::array<std::uint8_t, 32>;
using Md5Digest = std::array<std::uint8_t, 16>;

// SM3 of the concatenation of the parts, without joining them first.
Sm3Digest Sm3(std::initializer_list<ByteSpan> parts);

Md5Digest Md5(ByteSpan data);

// SM3 of one fixed prefix followed by each of many suffixes, as the KDF
// needs: the prefix is hashed once, and its state copied for each suffix.
// The states are wiped when freed, as the prefix may be a secret.
class Sm3Prefix {
 public:
  explicit Sm3Prefix(ByteSpan prefix);
  // SM3(prefix || suffix).
  Sm3Digest With(ByteSpan suffix);

 private:
  MdCtxPtr prefix_;
  MdCtxPtr scratch_;
};

}  // namespace sm2::crypto
