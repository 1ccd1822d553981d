// SPDX-License-Identifier: MIT
#include "openssl_sm2.h"

#include <openssl/core_names.h>
#include <openssl/param_build.h>

#include <cstdlib>

#include "keyfile/key_file.h"

namespace sm2::bench {
namespace {

using ParamBldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM_free>>;

void Require(bool ok) {
  if (!ok) std::abort();  // a benchmark without its yardstick is no use
}

PkeyPtr ToEvpKey(const crypto::KeyPair& key) {
  const crypto::Scalar& scalar = key.privateKey.d;
  BignumPtr d(BN_bin2bn(scalar->data(), static_cast<int>(scalar->size()), nullptr));
  crypto::PointOctets point = crypto::ToOctets(key.publicKey.point);
  ParamBldPtr build(OSSL_PARAM_BLD_new());
  // The chain stops at the first failure, so the null tests on d and build guard the pushes after
  // them.
  Require(d && build &&
          OSSL_PARAM_BLD_push_utf8_string(build.get(), OSSL_PKEY_PARAM_GROUP_NAME, "SM2", 0) == 1 &&
          OSSL_PARAM_BLD_push_BN(build.get(), OSSL_PKEY_PARAM_PRIV_KEY, d.get()) == 1 &&
          OSSL_PARAM_BLD_push_octet_string(build.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(),
                                           point.size()) == 1);
  // The builder keeps pointers to the pushed number and octets and copies them only here, so d and
  // point must live until this call.
  ParamPtr params(OSSL_PARAM_BLD_to_param(build.get()));
  PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "SM2", nullptr));
  // Starting from null makes EVP_PKEY_fromdata allocate the key, which the returned PkeyPtr then
  // owns.
  EVP_PKEY* made = nullptr;
  Require(params && ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1 &&
          EVP_PKEY_fromdata(ctx.get(), &made, EVP_PKEY_KEYPAIR, params.get()) == 1);
  return PkeyPtr(made);
}

}  // namespace

BenchKeys MakeKeys() {
  auto key = keyfile::GenerateKey(crypto::OsRandom);
  Require(key.Ok());
  // The libcrypto key is built from *key before the return statement moves *key away.
  PkeyPtr pkey = ToEvpKey(*key);
  return {std::move(*key), std::move(pkey)};
}

OpenSslSm2::OpenSslSm2(EVP_PKEY* key)
    : encrypt_(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr)),
      decrypt_(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr)) {
  // An init call fixes a context to one operation, hence one context for each direction. Done
  // here, it stays out of every later call.
  Require(encrypt_ && decrypt_ && EVP_PKEY_encrypt_init(encrypt_.get()) == 1 &&
          EVP_PKEY_decrypt_init(decrypt_.get()) == 1);
}

void OpenSslSm2::Encrypt(ByteSpan message, Bytes& out) {
  out.resize(message.size() + 256);  // room for any record of the message
  // size goes in as the room available and comes back as the length written: an 11-byte message
  // offers 267 bytes, and out is then cut to the record's real length.
  std::size_t size = out.size();
  Require(EVP_PKEY_encrypt(encrypt_.get(), out.data(), &size, message.data(), message.size()) == 1);
  out.resize(size);
}

void OpenSslSm2::Decrypt(ByteSpan record, Bytes& out) {
  // A record holds a point and a digest besides the text, so its own length is always room enough
  // for the message.
  out.resize(record.size());
  std::size_t size = out.size();
  Require(EVP_PKEY_decrypt(decrypt_.get(), out.data(), &size, record.data(), record.size()) == 1);
  out.resize(size);
}

}  // namespace sm2::bench
