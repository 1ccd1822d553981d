// SPDX-License-Identifier: MIT
// The thirteen scalar multiplications of one self-test run and nothing else,
// straight on libcrypto: six in the known-answer tests (d·G of the example
// key, k·G and k·P of its sealing, d·C1 of its opening and of the two
// records altered in C3 and in C2, which must be refused), one in key
// generation, two in each of the two sealings (k·G, k·P) and one in each of
// the two openings (d·C1). The three key loads compute no point. Its
// instruction count is the floor a whole run is measured against.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <sys/random.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/ossl.h"

namespace {

using sm2::BnCtxPtr;
using GroupPtr = sm2::EcGroupPtr;
using PointPtr = sm2::EcPointPtr;
using BignumPtr = sm2::SecretBignumPtr;
using Octets = std::array<unsigned char, 65>;

void Require(bool ok) {
  if (!ok) std::abort();
}

class Curve {
 public:
  Curve() { Require(group_ && ctx_); }

  // A scalar 1 <= k < n from the system's random source.
  BignumPtr Draw() {
    std::array<unsigned char, 32> bytes{};
    for (;;) {
      Require(getrandom(bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
      BignumPtr k(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
      Require(k != nullptr);
      if (!BN_is_zero(k.get()) && BN_cmp(k.get(), EC_GROUP_get0_order(group_.get())) < 0) {
        BN_set_flags(k.get(), BN_FLG_CONSTTIME);
        return k;
      }
    }
  }

  // k·G, or k·P when `base` holds P's octets; the product as octets.
  Octets Multiply(const BIGNUM* k, const Octets* base = nullptr) {
    PointPtr product(EC_POINT_new(group_.get()));
    Require(product != nullptr);
    int ok;
    if (base == nullptr) {
      ok = EC_POINT_mul(group_.get(), product.get(), k, nullptr, nullptr, ctx_.get());
    } else {
      PointPtr p(EC_POINT_new(group_.get()));
      Require(p && EC_POINT_oct2point(group_.get(), p.get(), base->data(), base->size(),
                                      ctx_.get()) == 1);
      ok = EC_POINT_mul(group_.get(), product.get(), nullptr, p.get(), k, ctx_.get());
    }
    Octets out{};
    Require(ok == 1 &&
            EC_POINT_point2oct(group_.get(), product.get(), POINT_CONVERSION_UNCOMPRESSED,
                               out.data(), out.size(), ctx_.get()) == out.size());
    return out;
  }

 private:
  GroupPtr group_{EC_GROUP_new_by_curve_name(NID_sm2)};
  BnCtxPtr ctx_{BN_CTX_new()};
};

// Sealings of one message under one key pair, each opened `openings`
// times: the known-answer tests seal once and open three records of the
// one C1 (the example and its two altered copies), the run seals twice and
// opens each once.
void SealAndOpen(Curve& curve, const BIGNUM* d, const Octets& publicKey, int times, int openings) {
  for (int i = 0; i < times; ++i) {
    BignumPtr k = curve.Draw();
    Octets c1 = curve.Multiply(k.get());
    Require(curve.Multiply(k.get(), &publicKey)[0] == 0x04);
    for (int j = 0; j < openings; ++j) Require(curve.Multiply(d, &c1)[0] == 0x04);
  }
}

}  // namespace

int main() {
  Curve curve;
  BignumPtr example = curve.Draw();
  Octets examplePoint = curve.Multiply(example.get());    // 1: the known answer of d·G
  SealAndOpen(curve, example.get(), examplePoint, 1, 3);  // 2-6: the cipher's known answers
  BignumPtr d = curve.Draw();
  Octets publicKey = curve.Multiply(d.get());    // 7: key generation
  SealAndOpen(curve, d.get(), publicKey, 2, 1);  // 8-13: two sealings and their openings
  std::puts("thirteen multiplications done");
  return 0;
}
