// SPDX-License-Identifier: MIT
// Our base64 codec over 64 MiB, beside EVP_EncodeBlock/EVP_DecodeBlock and
// beside our own reference path (base64::exact). Every output buffer is
// made once, of the same kind, and written over before timing starts, so
// that only the coding is timed. Bytes per second count the binary side
// (64 MiB) in both directions.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/base64.h"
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

const Bytes& Text() {
  static const Bytes text = base64::Encode(Data());
  return text;
}

// A buffer of `size` bytes whose pages are all touched already.
Bytes Faulted(std::size_t size) {
  Bytes bytes(size);
  std::memset(bytes.data(), 0x5a, bytes.size());
  return bytes;
}

void CountBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kSize));
}

// Ours beside `theirs`, each writing into a buffer of its own, faulted in
// and with room for `outSize` bytes (one more for theirs: EVP_EncodeBlock
// adds a NUL). Both must write the same bytes; `other` names theirs in
// the counters.
template <typename Ours, typename Theirs>
void Paired(benchmark::State& state, std::size_t outSize, const Ours& ours, const Theirs& theirs,
            const std::string& other) {
  Bytes ourOut = Faulted(outSize);
  Bytes theirOut = Faulted(outSize + 1);
  PairedTimer timer = RunPaired(
      state, [&] { ours(ourOut); }, [&] { theirs(theirOut); });
  if (!std::equal(ourOut.begin(), ourOut.end(), theirOut.begin()))
    state.SkipWithError("the two disagree");
  timer.Report(state, other);
  if (other == "openssl") {
    // Their time over ours: above 1 means we are faster.
    state.counters["speedup_vs_openssl"] = 1.0 / state.counters["ours_over_openssl"];
  }
  CountBytes(state);
}

void EncodeOurs(Bytes& out) { base64::EncodeTo(Data(), out.data()); }

void DecodeOurs(Bytes& out) {
  if (!base64::DecodeInto(Text(), out).Ok()) std::abort();
}

void BM_Base64Encode(benchmark::State& state) {
  Paired(
      state, base64::EncodedLength(kSize), EncodeOurs,
      [](Bytes& out) {
        benchmark::DoNotOptimize(
            EVP_EncodeBlock(out.data(), Data().data(), static_cast<int>(kSize)));
      },
      "openssl");
}
BENCHMARK(BM_Base64Encode)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Base64Decode(benchmark::State& state) {
  Paired(
      state, kSize + 3, DecodeOurs,
      [](Bytes& out) {
        benchmark::DoNotOptimize(
            EVP_DecodeBlock(out.data(), Text().data(), static_cast<int>(Text().size())));
      },
      "openssl");
}
BENCHMARK(BM_Base64Decode)->UseManualTime()->Unit(benchmark::kMillisecond);

// The fast path beside the reference path it must agree with: a fast path
// is kept only where it pays for itself.
void BM_Base64EncodeFastOverExact(benchmark::State& state) {
  Paired(
      state, base64::EncodedLength(kSize), EncodeOurs,
      [](Bytes& out) { base64::exact::EncodeTo(Data(), out.data()); }, "exact");
}
BENCHMARK(BM_Base64EncodeFastOverExact)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Base64DecodeFastOverExact(benchmark::State& state) {
  Paired(
      state, kSize + 3, DecodeOurs,
      [](Bytes& out) {
        if (!base64::exact::DecodeInto(Text(), out).Ok()) std::abort();
      },
      "exact");
}
BENCHMARK(BM_Base64DecodeFastOverExact)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace sm2::bench
