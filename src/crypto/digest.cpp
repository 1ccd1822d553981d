// SPDX-License-Identifier: MIT
#include "crypto/digest.h"

#include <openssl/evp.h>

#include <memory>
#include <new>

#include "base/ossl.h"

namespace sm2::crypto {
namespace {

using MdPtr = std::unique_ptr<EVP_MD, Deleter<EVP_MD_free>>;

// Each method is fetched once: an implicit fetch on every hash costs a
// lookup in the provider store. They live as long as the process.
// The default provider always has both digests, so a failed fetch is a
// failed allocation; thrown, it leaves the static unset.
MdPtr Fetch(const char* name) {
  MdPtr fetched(EVP_MD_fetch(nullptr, name, nullptr));
  if (fetched == nullptr) throw std::bad_alloc();
  return fetched;
}

const EVP_MD* Sm3Method() {
  static const MdPtr md = Fetch("SM3");
  return md.get();
}

const EVP_MD* Md5Method() {
  static const MdPtr md = Fetch("MD5");
  return md.get();
}

// These calls fail only when libcrypto cannot allocate: the step ends on
// it as on any failed allocation.
void Require(bool ok) {
  if (!ok) throw std::bad_alloc();
}

}  // namespace

Sm3Digest Sm3(std::initializer_list<ByteSpan> parts) {
  MdCtxPtr ctx(EVP_MD_CTX_new());
  Sm3Digest out{};
  bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx.get(), Sm3Method(), nullptr) == 1;
  for (ByteSpan part : parts) ok = ok && EVP_DigestUpdate(ctx.get(), part.data(), part.size()) == 1;
  ok = ok && EVP_DigestFinal_ex(ctx.get(), out.data(), nullptr) == 1;
  Require(ok);
  return out;
}

// The known-answer test of MD5 goes through the stream that step 5 uses.
Md5Digest Md5(ByteSpan data) {
  Md5Stream md5;
  md5.Add(data);
  return md5.Finish();
}

Md5Stream::Md5Stream() : ctx_(EVP_MD_CTX_new()) {
  Require(ctx_ != nullptr && EVP_DigestInit_ex(ctx_.get(), Md5Method(), nullptr) == 1);
}

void Md5Stream::Add(ByteSpan piece) {
  Require(EVP_DigestUpdate(ctx_.get(), piece.data(), piece.size()) == 1);
}

Md5Digest Md5Stream::Finish() {
  Md5Digest out{};
  Require(EVP_DigestFinal_ex(ctx_.get(), out.data(), nullptr) == 1);
  return out;
}

const OSSL_PROVIDER* Sm3Provider() { return EVP_MD_get0_provider(Sm3Method()); }

const OSSL_PROVIDER* Md5Provider() { return EVP_MD_get0_provider(Md5Method()); }

}  // namespace sm2::crypto
