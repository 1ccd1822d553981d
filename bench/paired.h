// Timing two implementations of one job side by side, one call of each per
// iteration, so that both see the same machine state. The benchmark's own
// time is ours; the other's time and the ratio come out as counters.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>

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

  // ours_over_openssl: our time divided by libcrypto's (lower is better);
  // openssl_us: libcrypto's mean time per call.
  void Report(benchmark::State& state) const {
    auto n = static_cast<double>(state.iterations());
    state.counters["openssl_us"] = theirs_ / n * 1e6;
    state.counters["ours_over_openssl"] = ours_ / theirs_;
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

}  // namespace sm2::bench
