// SM2 keys as the program holds them.
#pragma once

#include "base/secret.h"
#include "base/sm2_curve.h"

namespace sm2 {

struct PublicKey {
  curve::Point point;
};

// The secret scalar d with its own public point d·G.
struct PrivateKey {
  Scalar d;
  PublicKey publicKey;
};

}  // namespace sm2
