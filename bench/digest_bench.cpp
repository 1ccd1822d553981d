// MD5 and SM3 through our wrappers.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "base/digest.h"
#include "base/random.h"

namespace sm2::bench {
namespace {

Bytes Data(std::size_t size) {
  Bytes bytes(size);
  if (!OsRandom(bytes).Ok()) std::abort();
  return bytes;
}

void BM_Md5(benchmark::State& state) {
  Bytes data = Data(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Md5(data));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Md5)->Arg(1024)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);

void BM_Sm3(benchmark::State& state) {
  Bytes data = Data(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(Sm3({data}));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
// 68 bytes is one KDF block: x2 || y2 || counter.
BENCHMARK(BM_Sm3)->Arg(68)->Arg(1024)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sm2::bench
