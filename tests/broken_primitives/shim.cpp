// A libcrypto that is wrong in one primitive, and wrong the same way each
// time, so that sealing and opening still agree: preloaded into a run, it
// stands for a platform whose SM2 no other implementation can read.
//
//   SM2_BROKEN_PRIMITIVE  SM3: each SM3 digest with one bit flipped
//                         SM3_BLOCK: the same, for messages of a block (64
//                           bytes) or more only: short ones hash right
//                         MD5: each MD5 digest with one bit flipped
//                         KDF: each X9.63 key stream with one bit flipped
//                         MUL: each scalar multiplication gives twice the point
//                         MUL_POINT: so does each multiplication of a given
//                           point, while those of the base point stay right
//                         NEG: each scalar multiplication gives the point's
//                           negative, -P: x right, y wrong
//                         MEMCMP: CRYPTO_memcmp finds every pair of buffers
//                           different
//                         anything else: nothing broken
//   SM2_MULTIPLICATIONS   a file that gets a line for each scalar
//                         multiplication, "scalar S context C", S and C 1
//                         where the scalar and the context's temporaries are
//                         secure bignums (BN_FLG_SECURE: limbs in the secure
//                         heap), else 0
//   SM2_BROKEN_PRIMITIVE_HITS  a file that gets one byte for each answer
//                         broken, written at once (a fatal line ends the
//                         process without running destructors)
//
// Each wrapper calls the real function, found with dlsym(RTLD_NEXT), and
// then breaks its answer. They wrap the entry points the program calls.
#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "support/real_function.h"

namespace {

using sm2::testing::Real;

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

// The context's temporaries are secure when the context is: one is taken
// and handed back, as libcrypto's own code does.
void WatchMultiplication(const BIGNUM* scalar, BN_CTX* ctx) {
  const char* path = std::getenv("SM2_MULTIPLICATIONS");
  if (path == nullptr) return;
  bool secureContext = false;
  if (ctx != nullptr) {
    BN_CTX_start(ctx);
    const BIGNUM* temporary = BN_CTX_get(ctx);
    secureContext = temporary != nullptr && BN_get_flags(temporary, BN_FLG_SECURE) != 0;
    BN_CTX_end(ctx);
  }
  bool secureScalar = scalar != nullptr && BN_get_flags(scalar, BN_FLG_SECURE) != 0;
  char line[] = "scalar 0 context 0\n";
  line[7] = secureScalar ? '1' : '0';
  line[17] = secureContext ? '1' : '0';
  int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return;
  static_cast<void>(::write(fd, line, sizeof line - 1));
  ::close(fd);
}

}  // namespace

extern "C" {

// Sm3 and Md5 hash through Init, Update and Final. The bytes hashed are counted
// for the context last initialised: the program hashes one message at a time.
const EVP_MD_CTX* countedContext = nullptr;
std::size_t countedBytes = 0;

int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) {
  static auto* const real = Real<decltype(EVP_DigestInit_ex)>("EVP_DigestInit_ex");
  countedContext = ctx;
  countedBytes = 0;
  return real(ctx, type, impl);
}

int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, std::size_t count) {
  static auto* const real = Real<decltype(EVP_DigestUpdate)>("EVP_DigestUpdate");
  if (ctx == countedContext) countedBytes += count;
  return real(ctx, data, count);
}

int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* size) {
  static auto* const real = Real<decltype(EVP_DigestFinal_ex)>("EVP_DigestFinal_ex");
  const EVP_MD* type = EVP_MD_CTX_get0_md(ctx);
  bool wholeBlock = ctx == countedContext && countedBytes >= 64;
  int ok = real(ctx, md, size);
  bool sm3 = type != nullptr && EVP_MD_is_a(type, "SM3");
  bool md5 = type != nullptr && EVP_MD_is_a(type, "MD5");
  if (ok == 1 && sm3 && (Breaks("SM3") || (Breaks("SM3_BLOCK") && wholeBlock))) FlipOneBit(md);
  if (ok == 1 && md5 && Breaks("MD5")) FlipOneBit(md);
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
  WatchMultiplication(n != nullptr ? n : m, ctx);
  int ok = real(group, r, n, q, m, ctx);
  if (ok == 1 && (Breaks("MUL") || (Breaks("MUL_POINT") && q != nullptr))) {
    ok = EC_POINT_dbl(group, r, r, ctx);
    CountHit();
  }
  if (ok == 1 && Breaks("NEG")) {
    ok = EC_POINT_invert(group, r, ctx);
    CountHit();
  }
  return ok;
}

int CRYPTO_memcmp(const void* a, const void* b, std::size_t size) {
  static auto* const real = Real<decltype(CRYPTO_memcmp)>("CRYPTO_memcmp");
  int difference = real(a, b, size);
  if (!Breaks("MEMCMP")) return difference;
  CountHit();
  return 1;
}

}  // extern "C"
