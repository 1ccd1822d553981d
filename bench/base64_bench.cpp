// Our base64 codec over 64 MiB beside EVP_EncodeBlock/EVP_DecodeBlock.
// Both write into buffers made once, so that only the coding is timed.
// Bytes per second count the binary side (64 MiB) in both directions.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>

#include "base/base64.h"
#include "crypto/random.h"
#include "paired.h"

namespace sm2::bench {
namespace {

constexpr std::size_t kSize = 64u << 20;

const Bytes& Data() {
  static const Bytes data = [] {
    Bytes bytes(kSize);
    if (!crypto::OsRandom(bytes).Ok()) std::abort();
    return bytes;
  }();
  return data;
}

void ReportSpeedup(benchmark::State& state) {
  // Their time over ours: above 1 means we are faster.
  state.counters["speedup_vs_openssl"] = 1.0 / state.counters["ours_over_openssl"];
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kSize));
}

void BM_Base64Encode(benchmark::State& state) {
  const Bytes& data = Data();
  Bytes ours(base64::EncodedLength(kSize));
  Bytes theirs(base64::EncodedLength(kSize) + 1);  // EVP_EncodeBlock adds a NUL
  PairedTimer timer;
  for (auto _ : state) {
    timer.TimeOurs([&] { base64::EncodeTo(data, ours.data()); });
    state.SetIterationTime(timer.LastOurs());
    timer.TimeTheirs([&] {
      benchmark::DoNotOptimize(EVP_EncodeBlock(theirs.data(), data.data(), static_cast<int>(kSize)));
    });
  }
  if (!std::equal(ours.begin(), ours.end(), theirs.begin())) state.SkipWithError("encoders disagree");
  timer.Report(state);
  ReportSpeedup(state);
}
BENCHMARK(BM_Base64Encode)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Base64Decode(benchmark::State& state) {
  const Bytes text = base64::Encode(Data());
  Bytes ours;
  ours.reserve(kSize + 3);
  Bytes theirs(kSize + 3);
  PairedTimer timer;
  for (auto _ : state) {
    timer.TimeOurs([&] {
      if (!base64::DecodeInto(text, ours).Ok()) std::abort();
    });
    state.SetIterationTime(timer.LastOurs());
    timer.TimeTheirs([&] {
      benchmark::DoNotOptimize(EVP_DecodeBlock(theirs.data(), text.data(), static_cast<int>(text.size())));
    });
  }
  if (ours != Data() || !std::equal(ours.begin(), ours.end(), theirs.begin())) {
    state.SkipWithError("decoders disagree");
  }
  timer.Report(state);
  ReportSpeedup(state);
}
BENCHMARK(BM_Base64Decode)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sm2::bench
