// SPDX-License-Identifier: MIT
// SM2 keys as the program holds them.
#pragma once

#include "base/secret.h"
#include "crypto/curve.h"

namespace sm2::crypto {

struct PublicKey {
  Point point;
};

// The secret scalar d. Its own public point d·G is not part of it: a key
// that is used is used through d alone, and the point is computed only
// where it is stored, in the files of a new key (KeyPair).
struct PrivateKey {
  Scalar d;
};

// A new private key with its own public point d·G.
struct KeyPair {
  PrivateKey privateKey;
  PublicKey publicKey;
};

}  // namespace sm2::crypto
