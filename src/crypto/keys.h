// SPDX-License-Identifier: MIT
// SM2 keys as the program holds them.
#pragma once

#include "base/secret.h"
#include "crypto/curve.h"

namespace sm2::crypto {

struct PublicKey {
  Point point;
};

// The secret scalar d with its own public point d·G.
struct PrivateKey {
  Scalar d;
  PublicKey publicKey;
};

}  // namespace sm2::crypto
