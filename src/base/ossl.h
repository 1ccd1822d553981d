// SPDX-License-Identifier: MIT
// Owning handles for libcrypto objects.
#pragma once

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include <memory>

namespace sm2 {

template <auto FreeFunction>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    FreeFunction(p);
  }
};

using BignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_free>>;
// For bignums that held a secret: the limbs are wiped before they are freed.
using SecretBignumPtr = std::unique_ptr<BIGNUM, Deleter<BN_clear_free>>;
using BnCtxPtr = std::unique_ptr<BN_CTX, Deleter<BN_CTX_free>>;
using EcGroupPtr = std::unique_ptr<EC_GROUP, Deleter<EC_GROUP_free>>;
using EcPointPtr = std::unique_ptr<EC_POINT, Deleter<EC_POINT_clear_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX_free>>;

}  // namespace sm2
