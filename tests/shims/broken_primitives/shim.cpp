// SPDX-License-Identifier: MIT
// A libcrypto that is wrong in one primitive, and wrong the same way each
// time, so that sealing and opening still agree: preloaded into a run, it
// stands for a platform whose SM2 no other implementation can read.
//
//   SM2_BROKEN_PRIMITIVE  SM3: each SM3 digest with one bit flipped
//                         SM3_BLOCK: the same, for messages of a block (64
//                           bytes) or more only: short ones hash right
//                         SM3_SHORT: the same, for messages shorter than a
//                           block only
//                         SM3_BIT: bit 0 of the 33rd byte hashed reads as
//                           one: in C3's x2 || M || y2, that of M's first byte
//                         MD5, MD5_BLOCK, MD5_SHORT: the same three for MD5
//                         MD5_LAST_BYTE: each MD5 digest with one bit of its
//                           last byte flipped
//                         KDF: each X9.63 key stream with one bit flipped
//                         MUL: each scalar multiplication gives twice the point
//                         MUL_POINT: so does each multiplication of a given
//                           point, while those of the base point stay right
//                         NEG: each scalar multiplication gives the point's
//                           negative, -P: x right, y wrong
//                         MEMCMP: CRYPTO_memcmp finds every pair of buffers
//                           different
//                         MEMCMP_EQUAL: it finds every pair equal
//                         MEMCMP_SHORT: it stops one byte short, so that
//                           buffers that differ in their last byte alone
//                           are equal
//                         OPENS_OTHER: each key stream but the first with one
//                           bit flipped, and every pair of buffers equal: a
//                           record opens, to another message than it sealed
//                         anything else: nothing broken
//   SM2_MULTIPLICATIONS   a file that gets a line for each scalar
//                         multiplication, "scalar S T context C", S and C 1
//                         where the scalar and the context's temporaries are
//                         secure bignums (BN_FLG_SECURE: limbs in the secure
//                         heap), else 0, and T 1 where the scalar asks for
//                         constant-time arithmetic (BN_FLG_CONSTTIME)
//   SM2_BROKEN_PRIMITIVE_HITS  a file that gets one byte for each answer
//                         broken (for CRYPTO_memcmp, each answer it gives),
//                         written at once (a fatal line ends the process
//                         without running destructors)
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
#include <string>
#include <vector>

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

constexpr std::size_t kBlockBytes = 64;  // of SM3 and of MD5 alike

// Whether a digest of `name` is to be broken: always, or from a whole block
// on, or below one, as SM2_BROKEN_PRIMITIVE asks. The last two need the
// count of bytes hashed, `counted` says whether it is known.
bool BreaksDigest(const std::string& name, bool counted, std::size_t count) {
  if (Breaks(name.c_str())) return true;
  if (!counted) return false;
  return count >= kBlockBytes ? Breaks((name + "_BLOCK").c_str())
                              : Breaks((name + "_SHORT").c_str());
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
  bool constantTime = scalar != nullptr && BN_get_flags(scalar, BN_FLG_CONSTTIME) != 0;
  char line[] = "scalar 0 0 context 0\n";
  line[7] = secureScalar ? '1' : '0';
  line[9] = constantTime ? '1' : '0';
  line[19] = secureContext ? '1' : '0';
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

// The byte whose bit 0 SM3_BIT holds at one.
constexpr std::size_t kStuckByte = 32;

int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* data, std::size_t count) {
  static auto* const real = Real<decltype(EVP_DigestUpdate)>("EVP_DigestUpdate");
  if (ctx != countedContext) return real(ctx, data, count);
  std::size_t at = kStuckByte - countedBytes;  // where in `data`, if at all
  bool stuck = countedBytes <= kStuckByte && at < count && Breaks("SM3_BIT") &&
               EVP_MD_is_a(EVP_MD_CTX_get0_md(ctx), "SM3") &&
               (static_cast<const unsigned char*>(data)[at] & 0x01) == 0;
  countedBytes += count;
  if (!stuck) return real(ctx, data, count);
  std::vector<unsigned char> changed(static_cast<const unsigned char*>(data),
                                     static_cast<const unsigned char*>(data) + count);
  changed[at] |= 0x01;
  CountHit();
  return real(ctx, changed.data(), count);
}

int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* size) {
  static auto* const real = Real<decltype(EVP_DigestFinal_ex)>("EVP_DigestFinal_ex");
  const EVP_MD* type = EVP_MD_CTX_get0_md(ctx);
  bool counted = ctx == countedContext;
  int ok = real(ctx, md, size);
  bool sm3 = type != nullptr && EVP_MD_is_a(type, "SM3");
  bool md5 = type != nullptr && EVP_MD_is_a(type, "MD5");
  if (ok == 1 && sm3 && BreaksDigest("SM3", counted, countedBytes)) FlipOneBit(md);
  if (ok == 1 && md5 && BreaksDigest("MD5", counted, countedBytes)) FlipOneBit(md);
  if (ok == 1 && md5 && Breaks("MD5_LAST_BYTE")) FlipOneBit(md + EVP_MD_get_size(type) - 1);
  return ok;
}

int EVP_KDF_derive(EVP_KDF_CTX* ctx, unsigned char* key, std::size_t keylen,
                   const OSSL_PARAM params[]) {
  static auto* const real = Real<decltype(EVP_KDF_derive)>("EVP_KDF_derive");
  static std::size_t derived = 0;
  int ok = real(ctx, key, keylen, params);
  bool later = derived++ > 0;
  if (ok == 1 && keylen > 0 && (Breaks("KDF") || (later && Breaks("OPENS_OTHER")))) FlipOneBit(key);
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
  if (Breaks("MEMCMP")) {
    CountHit();
    return 1;
  }
  if (Breaks("MEMCMP_EQUAL") || Breaks("OPENS_OTHER")) {
    CountHit();
    return 0;
  }
  if (Breaks("MEMCMP_SHORT") && size > 0) {
    CountHit();
    return real(a, b, size - 1);
  }
  return real(a, b, size);
}

}  // extern "C"
