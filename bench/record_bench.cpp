// SPDX-License-Identifier: MIT
// Sealing and opening a cipher record, beside libcrypto's own SM2
// encryption of the same message with the same key.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "openssl_sm2.h"
#include "paired.h"
#include "record/cipher_record.h"

namespace sm2::bench {
namespace {

Bytes Message(std::size_t size) {
  Bytes message(size);
  if (!crypto::OsRandom(message).Ok()) std::abort();
  return message;
}

void BM_EncryptToRecord(benchmark::State& state) {
  BenchKeys keys = MakeKeys();
  OpenSslSm2 openssl(keys.theirs.get());
  Bytes message = Message(static_cast<std::size_t>(state.range(0)));
  Bytes theirs;
  PairedTimer timer;
  for (auto _ : state) {
    // The record is created and destroyed inside the lambda, so our time includes allocating and
    // releasing it, while their result goes into the one buffer kept outside the loop.
    timer.TimeOurs([&] {
      auto record = record::EncryptToRecord(keys.ours.publicKey, message, crypto::OsRandom);
      benchmark::DoNotOptimize(record);
    });
    state.SetIterationTime(timer.LastOurs());
    timer.TimeTheirs([&] { openssl.Encrypt(message, theirs); });
  }
  timer.Report(state);
}
BENCHMARK(BM_EncryptToRecord)->Arg(11)->Arg(1024)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_DecryptFromRecord(benchmark::State& state) {
  BenchKeys keys = MakeKeys();
  OpenSslSm2 openssl(keys.theirs.get());
  Bytes message = Message(static_cast<std::size_t>(state.range(0)));
  // The record is sealed once, outside the timing, and both sides then open this same record in
  // every iteration.
  auto record = record::EncryptToRecord(keys.ours.publicKey, message, crypto::OsRandom);
  if (!record) std::abort();
  Bytes theirs;
  openssl.Decrypt(*record, theirs);  // libcrypto opens our record too
  // Decrypt has already aborted if libcrypto refused the record; this comparison catches one that
  // opens to different bytes.
  if (theirs != message) {
    state.SkipWithError("libcrypto does not open our record");
    // SkipWithError does not leave the function. Without the return the loop body would be skipped
    // and Report would divide one zero total by another.
    return;
  }
  PairedTimer timer;
  for (auto _ : state) {
    timer.TimeOurs([&] {
      auto opened = record::DecryptFromRecord(keys.ours.privateKey, *record);
      benchmark::DoNotOptimize(opened);
    });
    state.SetIterationTime(timer.LastOurs());
    timer.TimeTheirs([&] { openssl.Decrypt(*record, theirs); });
  }
  timer.Report(state);
}
// The arguments are message lengths in bytes, read through state.range(0), so each length runs as
// a benchmark with its own keys and record.
BENCHMARK(BM_DecryptFromRecord)->Arg(11)->Arg(1024)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace sm2::bench
