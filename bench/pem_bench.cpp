// SPDX-License-Identifier: MIT
// The PEM block search over 16 MiB, the size limit of a key file, of each
// hostile kind of text, beside a scan of the same bytes for line feeds (the
// least any search must do). Bytes per second count the text. And the
// private key file's own PEM, written and read, in nanoseconds per file.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "codec/pem.h"
#include "crypto/curve.h"
#include "keyfile/key_file.h"
#include "support/hostile_pem.h"

namespace sm2::bench {
namespace {

constexpr std::size_t kSize = 16u << 20;

void SetBytes(benchmark::State& state, std::size_t size) {
  auto bytes = static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size);
  state.SetBytesProcessed(bytes);
}

void BM_PemSearch(benchmark::State& state, testing::HostilePem kind) {
  const std::string text = kind.make(kSize);
  for (auto _ : state) {
    auto block = pem::FindFirstBlock(AsBytes(text));
    benchmark::DoNotOptimize(block);
  }
  SetBytes(state, text.size());
}

void BM_LineFeedScan(benchmark::State& state) {
  const std::string text = testing::HostilePemKinds().front().make(kSize);
  for (auto _ : state) {
    std::size_t lines = 0;
    const char* end = text.data() + text.size();
    for (const char* at = text.data(); at < end; ++at) {
      at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
      if (at == nullptr) break;
      ++lines;
    }
    benchmark::DoNotOptimize(lines);
  }
  SetBytes(state, text.size());
}
BENCHMARK(BM_LineFeedScan)->Unit(benchmark::kMillisecond);

// The private key file's PEM, written and read: the text of a key with d
// of 32 bytes, 150 bytes of DER in four lines.
std::string PrivateKeyFileText() {
  crypto::Scalar d;
  for (std::size_t i = 0; i < d->size(); ++i) (*d)[i] = static_cast<std::uint8_t>(0x8a + 7 * i);
  auto point = crypto::MultiplyBase(d);
  auto text = keyfile::EncodePrivateKeyFile(
      crypto::KeyPair{crypto::PrivateKey{d}, crypto::PublicKey{*point}});
  return std::string(AsText(*text));
}

// The key file is written and read by the constant-time coders; the
// table-driven ones beside them are the cost of the same text as public
// data.
template <auto encode>
void BM_PrivateKeyPemWrite(benchmark::State& state) {
  auto block = pem::FindFirstBlock(AsBytes(PrivateKeyFileText()));
  for (auto _ : state) {
    SecretBytes text = encode("PRIVATE KEY", block->bytes);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_PrivateKeyPemWrite<pem::EncodeSecret>)->Name("BM_PrivateKeyPemWrite/constant_time");
BENCHMARK(BM_PrivateKeyPemWrite<pem::Encode>)->Name("BM_PrivateKeyPemWrite/tables");

template <auto find>
void BM_PrivateKeyPemRead(benchmark::State& state) {
  const std::string text = PrivateKeyFileText();
  for (auto _ : state) {
    auto block = find(AsBytes(text));
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(BM_PrivateKeyPemRead<pem::FindFirstSecretBlock>)
    ->Name("BM_PrivateKeyPemRead/constant_time");
BENCHMARK(BM_PrivateKeyPemRead<pem::FindFirstBlock>)->Name("BM_PrivateKeyPemRead/tables");

const bool kRegistered = [] {
  for (const auto& kind : testing::HostilePemKinds()) {
    std::string name = std::string("BM_PemSearch/") + kind.name;
    benchmark::RegisterBenchmark(name.c_str(), BM_PemSearch, kind)->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
}  // namespace sm2::bench
