#include "crypto/digest.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <memory>

#include "base/ossl.h"

namespace sm2::crypto {
namespace {

// Each method is fetched once: an implicit fetch on every hash costs a
// lookup in the provider store. They live as long as the process.
const EVP_MD* Fetch(const char* name) {
  EVP_MD* fetched = EVP_MD_fetch(nullptr, name, nullptr);
  if (fetched == nullptr) std::abort();  // libcrypto without the digest
  return fetched;
}

const EVP_MD* Sm3Method() {
  static const EVP_MD* md = Fetch("SM3");
  return md;
}

const EVP_MD* Md5Method() {
  static const EVP_MD* md = Fetch("MD5");
  return md;
}

// These calls fail only when libcrypto cannot allocate, where nothing
// sensible is left to do.
void Require(bool ok) {
  if (!ok) std::abort();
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

Md5Digest Md5(ByteSpan data) {
  Md5Digest out{};
  Require(EVP_Digest(data.data(), data.size(), out.data(), nullptr, Md5Method(), nullptr) == 1);
  return out;
}

Sm3Prefix::Sm3Prefix(ByteSpan prefix) : prefix_(EVP_MD_CTX_new()), scratch_(EVP_MD_CTX_new()) {
  Require(prefix_ != nullptr && scratch_ != nullptr &&
          EVP_DigestInit_ex(prefix_.get(), Sm3Method(), nullptr) == 1 &&
          EVP_DigestUpdate(prefix_.get(), prefix.data(), prefix.size()) == 1);
}

Sm3Digest Sm3Prefix::With(ByteSpan suffix) {
  Sm3Digest out{};
  Require(EVP_MD_CTX_copy_ex(scratch_.get(), prefix_.get()) == 1 &&
          EVP_DigestUpdate(scratch_.get(), suffix.data(), suffix.size()) == 1 &&
          EVP_DigestFinal_ex(scratch_.get(), out.data(), nullptr) == 1);
  return out;
}

}  // namespace sm2::crypto
