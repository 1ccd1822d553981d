// SPDX-License-Identifier: MIT
// What the fuzzers and the corpus generator share: the fixed key pair the
// corpus records were sealed under, a random source fed from bytes, and a
// check that stops the run on a broken property.
#pragma once

#include <string_view>

#include "base/bytes.h"
#include "crypto/keys.h"
#include "crypto/random.h"

namespace sm2::fuzz {

// The key pair whose public key sealed every record and container in the
// corpus, so that mutations of them reach the decryption.
const crypto::KeyPair& FixedKey();

// 0 < d < n: the 32 bytes name a private key.
bool IsKeyScalar(ByteSpan d);

// The key pair of d, which must name a private key.
crypto::KeyPair KeyFromScalar(ByteSpan d);

// Serves `pool` first, byte for byte, so that an input can choose k
// itself; after that an endless stream derived from the pool, so that the
// draws never run dry and a rejected k is simply drawn again.
crypto::RandomSource StreamRandom(ByteSpan pool);

// Aborts with the property's name when it does not hold; libFuzzer then
// keeps the input as a crash.
void Require(bool holds, std::string_view property);

bool StartsWith(std::string_view text, std::string_view prefix);
bool Equal(ByteSpan a, ByteSpan b);

}  // namespace sm2::fuzz
