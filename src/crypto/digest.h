// SPDX-License-Identifier: MIT
// Hashes through libcrypto's EVP interface.
#pragma once

#include <openssl/types.h>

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

// MD5 of bytes that come piece by piece: what Md5 gives for all of them.
class Md5Stream {
 public:
  Md5Stream();
  void Add(ByteSpan piece);
  // The digest; the stream is done with.
  Md5Digest Finish();

 private:
  MdCtxPtr ctx_;
};

// The providers the two methods above come from.
const OSSL_PROVIDER* Sm3Provider();
const OSSL_PROVIDER* Md5Provider();

}  // namespace sm2::crypto
