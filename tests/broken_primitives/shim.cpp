// A libcrypto that is wrong in one primitive, and wrong the same way each
// time, so that sealing and opening still agree: preloaded into a run, it
// stands for a platform whose SM2 no other implementation can read.
//
//   SM2_BROKEN_PRIMITIVE  SM3: each SM3 digest with one bit flipped
//                         MD5: each MD5 digest with one bit flipped
//                         KDF: each X9.63 key stream with one bit flipped
//                         MUL: each scalar multiplication gives twice the point
//                         MUL_POINT: so does each multiplication of a given
//                           point, while those of the base point stay right
//                         anything else: nothing broken
//   SM2_BROKEN_PRIMITIVE_HITS  a file that gets one byte for each answer
//                         broken, written at once (a fatal line ends the
//                         process without running destructors)
//
// Each wrapper calls the real function, found with dlsym(RTLD_NEXT), and
// then breaks its answer. They wrap the entry points the program calls.
#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

template <typename Function>
Function* Real(const char* name) {
  void* real = ::dlsym(RTLD_NEXT, name);
  if (real == nullptr) std::abort();
  return reinterpret_cast<Function*>(real);
}

bool Breaks(const char* primitive) {
  const char* broken = std::getenv("SM2_BROKEN_PRIMITIVE");
  return broken != nullptr && std::strcmp(broken, primitive) == 0;
}

void CountHit() {
  const char* path = std::getenv("SM2_BROKEN_PRIMITIVE_HITS");
  if (path == nullptr) return;
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  static_cast<void>(::write(fd, "x", 1));
  ::close(fd);
}

void FlipOneBit(unsigned char* bytes) {
  bytes[0] ^= 0x01;
  CountHit();
}

}  // namespace

extern "C" {

// Sm3 hashes through Init, Update and Final.
int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* size) {
  static auto* const real = Real<decltype(EVP_DigestFinal_ex)>("EVP_DigestFinal_ex");
  const EVP_MD* type = EVP_MD_CTX_get0_md(ctx);
  int ok = real(ctx, md, size);
  if (ok == 1 && Breaks("SM3") && type != nullptr && EVP_MD_is_a(type, "SM3")) FlipOneBit(md);
  return ok;
}

// Md5 hashes in one call.
int EVP_Digest(const void* data, std::size_t count, unsigned char* md, unsigned int* size,
               const EVP_MD* type, ENGINE* impl) {
  static auto* const real = Real<decltype(EVP_Digest)>("EVP_Digest");
  int ok = real(data, count, md, size, type, impl);
  if (ok == 1 && Breaks("MD5") && EVP_MD_is_a(type, "MD5")) FlipOneBit(md);
  return ok;
}

int EVP_KDF_derive(EVP_KDF_CTX* ctx, unsigned char* key, std::size_t keylen,
                   const OSSL_PARAM params[]) {
  static auto* const real = Real<decltype(EVP_KDF_derive)>("EVP_KDF_derive");
  int ok = real(ctx, key, keylen, params);
  if (ok == 1 && keylen > 0 && Breaks("KDF")) FlipOneBit(key);
  return ok;
}

int EC_POINT_mul(const EC_GROUP* group, EC_POINT* r, const BIGNUM* n, const EC_POINT* q,
                 const BIGNUM* m, BN_CTX* ctx) {
  static auto* const real = Real<decltype(EC_POINT_mul)>("EC_POINT_mul");
  int ok = real(group, r, n, q, m, ctx);
  if (ok == 1 && (Breaks("MUL") || (Breaks("MUL_POINT") && q != nullptr))) {
    ok = EC_POINT_dbl(group, r, r, ctx);
    CountHit();
  }
  return ok;
}

}  // extern "C"
