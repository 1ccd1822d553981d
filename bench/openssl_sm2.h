// SPDX-License-Identifier: MIT
// libcrypto's own SM2 encryption, the yardstick for ours. Only the
// benchmarks use it: the program itself never goes through EVP_PKEY.
#pragma once

#include <openssl/evp.h>

#include <memory>

#include "base/bytes.h"
#include "base/ossl.h"
#include "crypto/keys.h"

namespace sm2::bench {

using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX_free>>;

// A freshly drawn key pair, for us and as an SM2 EVP_PKEY.
struct BenchKeys {
  crypto::KeyPair ours;
  PkeyPtr theirs;
};
BenchKeys MakeKeys();

// Contexts set up once, as the fastest use of EVP_PKEY_encrypt/_decrypt.
class OpenSslSm2 {
 public:
  explicit OpenSslSm2(EVP_PKEY* key);
  // Writes into `out`, which is resized to the result.
  void Encrypt(ByteSpan message, Bytes& out);
  void Decrypt(ByteSpan record, Bytes& out);

 private:
  PkeyCtxPtr encrypt_;
  PkeyCtxPtr decrypt_;
};

}  // namespace sm2::bench
