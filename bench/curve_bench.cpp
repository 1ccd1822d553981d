// SPDX-License-Identifier: MIT
// k·G and k·P through the curve layer, beside a bare EC_POINT_mul on a
// group, context and points made once (the least libcrypto can do).
#include <benchmark/benchmark.h>
#include <openssl/obj_mac.h>

#include <cstdlib>

#include "base/ossl.h"
#include "crypto/curve.h"
#include "paired.h"

namespace sm2::bench {
namespace {

crypto::Scalar DrawScalar() {
  auto k = crypto::DrawScalar(crypto::OsRandom, crypto::Order());
  if (!k) std::abort();
  return *k;
}

// A bare libcrypto multiplication: k·G when `base` is null, else k·base.
struct BareMultiplier {
  // The members are built in the order they are declared, and product is made on group, so group
  // has to stay ahead of it.
  EcGroupPtr group{EC_GROUP_new_by_curve_name(NID_sm2)};
  BnCtxPtr ctx{BN_CTX_new()};
  EcPointPtr product{EC_POINT_new(group.get())};

  void Run(const EC_POINT* base, const BIGNUM* k) {
    // EC_POINT_mul adds two terms: its third argument times G, and the point times the scalar
    // after it. Passing null for one term leaves only the other.
    int ok = base == nullptr
                 ? EC_POINT_mul(group.get(), product.get(), k, nullptr, nullptr, ctx.get())
                 : EC_POINT_mul(group.get(), product.get(), nullptr, base, k, ctx.get());
    // Writing the product out as octets is part of the timed work. The length check also rejects
    // the point at infinity, which encodes to a single octet.
    crypto::PointOctets octets{};
    if (ok != 1 || EC_POINT_point2oct(group.get(), product.get(), POINT_CONVERSION_UNCOMPRESSED,
                                      octets.data(), octets.size(), ctx.get()) != octets.size()) {
      std::abort();
    }
    benchmark::DoNotOptimize(octets);
  }
};

BignumPtr ToBignum(const crypto::Scalar& k) {
  BignumPtr bn(BN_bin2bn(k->data(), static_cast<int>(k->size()), nullptr));
  // The flag asks libcrypto for its constant-time routines wherever it looks at it, as fits a
  // secret scalar.
  BN_set_flags(bn.get(), BN_FLG_CONSTTIME);
  return bn;
}

void BM_MultiplyBase(benchmark::State& state) {
  crypto::Scalar k = DrawScalar();
  BareMultiplier bare;
  BignumPtr kBn = ToBignum(k);
  PairedTimer timer;
  for (auto _ : state) {
    timer.TimeOurs([&] { benchmark::DoNotOptimize(crypto::MultiplyBase(k)); });
    // Both timing calls overwrite the value LastOurs returns, so it must be read before TimeTheirs
    // runs; otherwise their time would be reported as ours.
    state.SetIterationTime(timer.LastOurs());
    timer.TimeTheirs([&] { bare.Run(nullptr, kBn.get()); });
  }
  timer.Report(state);
}
BENCHMARK(BM_MultiplyBase)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_Multiply(benchmark::State& state) {
  crypto::Scalar k = DrawScalar();
  auto p = crypto::MultiplyBase(DrawScalar());
  if (!p) std::abort();
  BareMultiplier bare;
  BignumPtr kBn = ToBignum(k);
  // P crosses to libcrypto as octets, once and before the loop, so neither the conversion nor its
  // check that the point lies on the curve is timed.
  crypto::PointOctets octets = crypto::ToOctets(*p);
  EcPointPtr base(EC_POINT_new(bare.group.get()));
  if (EC_POINT_oct2point(bare.group.get(), base.get(), octets.data(), octets.size(), nullptr) !=
      1) {
    std::abort();
  }
  PairedTimer timer;
  for (auto _ : state) {
    timer.TimeOurs([&] { benchmark::DoNotOptimize(crypto::Multiply(*p, k)); });
    state.SetIterationTime(timer.LastOurs());
    timer.TimeTheirs([&] { bare.Run(base.get(), kBn.get()); });
  }
  timer.Report(state);
}
BENCHMARK(BM_Multiply)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sm2::bench
