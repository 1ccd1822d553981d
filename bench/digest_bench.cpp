// SPDX-License-Identifier: MIT
// MD5 and SM3 through our wrappers, and the KDF built on SM3.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "crypto/digest.h"
#include "crypto/random.h"
#include "record/kdf.h"

namespace sm2::bench {
namespace {

Bytes Data(std::size_t size) {
  Bytes bytes(size);
  if (!crypto::OsRandom(bytes).Ok()) std::abort();
  return bytes;
}

void BM_Md5(benchmark::State& state) {
  Bytes data = Data(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(crypto::Md5(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Md5)->Arg(1024)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);

void BM_Sm3(benchmark::State& state) {
  Bytes data = Data(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(crypto::Sm3({data}));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// 68 bytes is one KDF block: x2 || y2 || counter.
BENCHMARK(BM_Sm3)->Arg(68)->Arg(1024)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);

// The key stream of an 11-byte text and of a 1024-byte picture head.
void BM_Kdf(benchmark::State& state) {
  Bytes z = Data(64);
  Bytes out(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    record::Kdf(z, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Kdf)->Arg(11)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sm2::bench
