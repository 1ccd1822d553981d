// SPDX-License-Identifier: MIT
#include "record/kdf.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>
#include <new>

#include "base/ct.h"
#include "base/ossl.h"

namespace sm2::record {
namespace {

using KdfPtr = std::unique_ptr<EVP_KDF, Deleter<EVP_KDF_free>>;
using KdfCtxPtr = std::unique_ptr<EVP_KDF_CTX, Deleter<EVP_KDF_CTX_free>>;

// Fetched once: an implicit fetch on every derivation costs a lookup in the
// provider store. It lives as long as the process. The default provider
// always has the KDF, so a failed fetch is a failed allocation; thrown, it
// leaves the static unset and ends the step like any other.
KdfPtr FetchX963Kdf() {
  KdfPtr kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_X963KDF, nullptr));
  if (kdf == nullptr) throw std::bad_alloc();
  return kdf;
}

// Not const: EVP_KDF_CTX_new takes the method as mutable, though it only
// counts a reference to it.
EVP_KDF* X963Kdf() {
  static const KdfPtr kdf = FetchX963Kdf();
  return kdf.get();
}

}  // namespace

void Kdf(ByteSpan z, std::span<std::uint8_t> out) {
  if (out.empty()) return;
  ct::LentToLibcrypto lent(z);
  // The context copies Z and wipes its copy when freed.
  KdfCtxPtr ctx(EVP_KDF_CTX_new(X963Kdf()));
  char digest[] = "SM3";
  const OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<std::uint8_t*>(z.data()),
                                        z.size()),
      OSSL_PARAM_construct_end()};
  // Fails only when libcrypto cannot allocate: the step ends on it as on
  // any failed allocation.
  if (ctx == nullptr || EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
    throw std::bad_alloc();
  }
  ct::Classify(out);  // a key stream
}

const OSSL_PROVIDER* KdfProvider() { return EVP_KDF_get0_provider(X963Kdf()); }

}  // namespace sm2::record
