// SPDX-License-Identifier: MIT
// Timing two implementations of one job side by side, one call of each per
// iteration, so that both see the same machine state. The benchmark's own
// time is ours; the other's time and the ratio come out as counters. The
// other is libcrypto unless named.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace sm2::bench {

class PairedTimer {
 public:
  template <typename F>
  void TimeOurs(F&& f) {
    ours_ += Time(f);
  }
  template <typename F>
  void TimeTheirs(F&& f) {
    theirs_ += Time(f);
  }
  double LastOurs() const { return last_; }

  // ours_over_<other>: our time divided by the other's (lower is better);
  // <other>_us: the other's mean time per call.
  void Report(benchmark::State& state, const std::string& other = "openssl") const {
    auto n = static_cast<double>(state.iterations());
    state.counters[other + "_us"] = theirs_ / n * 1e6;
    state.counters["ours_over_" + other] = ours_ / theirs_;
  }

 private:
  template <typename F>
  double Time(F& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    last_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return last_;
  }

  double ours_ = 0;
  double theirs_ = 0;
  double last_ = 0;
};

// The benchmark loop for a pair: `ours` then `theirs` once per iteration,
// the benchmark's time being ours.
template <typename Ours, typename Theirs>
PairedTimer RunPaired(benchmark::State& state, Ours&& ours, Theirs&& theirs) {
  PairedTimer timer;
  for (auto _ : state) {
    timer.TimeOurs(ours);
    state.SetIterationTime(timer.LastOurs());
    timer.TimeTheirs(theirs);
  }
  return timer;
}

}  // namespace sm2::bench
