// SPDX-License-Identifier: MIT
#include "support/seeded_random.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <string_view>

namespace sm2::testing {
namespace {

// SplitMix64's finaliser: every bit of the input reaches every bit of the
// output, so neighbouring seeds give unrelated engines.
std::uint64_t Mix(std::uint64_t x) {
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9u;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebu;
  return x ^ (x >> 31);
}

// FNV-1a, folded into the run seed to tell the tests apart.
std::uint64_t NameHash(std::string_view name) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3u;
  return hash;
}

std::uint64_t ParsedOrExit(const char* text) {
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(text, &end, 0);
  if (errno != 0 || end == text || *end != '\0' || *text == '-') {
    std::fprintf(stderr, "%s=%s is not a number of 64 bits\n", kSeedVariable, text);
    std::exit(2);
  }
  return value;
}

std::uint64_t FreshSeed() {
  std::random_device device;
  std::uint64_t high = device();
  return high << 32 | device();
}

std::string SeedText(std::uint64_t seed) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%016" PRIx64, seed);
  return text;
}

std::mt19937 EngineFor(std::string_view testName) {
  std::uint64_t seed = Mix(RunSeed() ^ NameHash(testName));
  std::seed_seq sequence{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32)};
  return std::mt19937(sequence);
}

std::string FullName(const ::testing::TestInfo& test) {
  return std::string(test.test_suite_name()) + "." + test.name();
}

// The engine and the test it was last seeded for. It is seeded on the
// test's first draw, not by the listener alone: a death test's child runs
// the test without calling any listener.
struct EngineState {
  std::mt19937 engine;
  const ::testing::TestInfo* seededFor = nullptr;
  bool seeded = false;
};

EngineState& State() {
  static EngineState state;
  return state;
}

class SeedListener : public ::testing::EmptyTestEventListener {
  // A test repeated (--gtest_repeat) draws its bytes again from the start.
  void OnTestStart(const ::testing::TestInfo&) override { State().seeded = false; }
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (!test.result()->Failed()) return;
    std::printf("[   SEED   ] %s=%s replays the random inputs of %s\n", kSeedVariable,
                SeedText(RunSeed()).c_str(), FullName(test).c_str());
    std::fflush(stdout);
  }
};

// Before main: the seed is fixed (and exported) before any test, or any
// death test's child, can draw.
[[maybe_unused]] const bool kListening = [] {
  RunSeed();
  ::testing::UnitTest::GetInstance()->listeners().Append(new SeedListener);
  return true;
}();

}  // namespace

std::uint64_t RunSeed() {
  static const std::uint64_t seed = [] {
    if (const char* text = std::getenv(kSeedVariable)) return ParsedOrExit(text);
    std::uint64_t fresh = FreshSeed();
    ::setenv(kSeedVariable, SeedText(fresh).c_str(), 1);
    return fresh;
  }();
  return seed;
}

std::mt19937& TestEngine() {
  EngineState& state = State();
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!state.seeded || state.seededFor != test) {
    // Draws outside any test (while the tests register) come from the run
    // seed alone.
    state.engine = EngineFor(test == nullptr ? "" : FullName(*test));
    state.seededFor = test;
    state.seeded = true;
  }
  return state.engine;
}

crypto::RandomSource TestRandom() {
  return [](std::span<std::uint8_t> out) -> Status {
    std::mt19937& engine = TestEngine();
    for (auto& b : out) b = static_cast<std::uint8_t>(engine());
    return Success();
  };
}

Bytes PseudorandomBytes(std::mt19937& engine, std::size_t size) {
  Bytes out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(engine());
  return out;
}

}  // namespace sm2::testing
