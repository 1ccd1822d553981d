// SPDX-License-Identifier: MIT
// The tests' seeded randomness: a failed test names the run seed, and that
// seed, given back in SM2_TEST_SEED, replays the test's draws.
#include "support/seeded_random.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include "base/hex.h"
#include "support/support.h"

namespace sm2 {
namespace {

using testing::kSeedVariable;

constexpr const char* kProbe = "SeededRandomProbe.DISABLED_FailsShowingItsDraws";

// Run only by the tests below, in a child process of their own: fails on
// purpose and shows what it drew, bytes and a random source's draw alike.
TEST(SeededRandomProbe, DISABLED_FailsShowingItsDraws) {
  Bytes k(32);
  ASSERT_OK(testing::TestRandom()(k));
  ADD_FAILURE() << "draws " << Hex(testing::PseudorandomBytes(16)) << " " << Hex(k) << ";";
}

struct ProbeRun {
  std::string draws;  // empty when the probe printed none
  std::string seed;   // as the failure names it; empty when it does not
  int status;
  std::string output;
};

// The probe in a child of this binary, with SM2_TEST_SEED set to `seed`,
// or unset when there is none.
ProbeRun RunProbe(const std::optional<std::string>& seed) {
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string command = (seed ? std::string(kSeedVariable) + "='" + *seed + "' "
                              : std::string("env -u ") + kSeedVariable + " ") +
                        "'" + self + "' --gtest_also_run_disabled_tests --gtest_filter=" + kProbe;
  testing::CommandResult run = testing::RunCommand(command, true);
  ProbeRun probe{"", "", run.status, run.output};
  std::smatch match;
  if (std::regex_search(run.output, match, std::regex("draws ([0-9a-f]+ [0-9a-f]+);"))) {
    probe.draws = match[1];
  }
  std::regex seedLine(std::string("\\[   SEED   \\] ") + kSeedVariable +
                      "=(0x[0-9a-f]{16}) replays the random inputs of " + kProbe + "\n");
  if (std::regex_search(run.output, match, seedLine)) probe.seed = match[1];
  return probe;
}

TEST(SeededRandom, AFailureNamesTheSeedThatReplaysIt) {
  ProbeRun fresh = RunProbe(std::nullopt);
  ASSERT_EQ(fresh.status, 1) << fresh.output;
  ASSERT_NE(fresh.seed, "") << fresh.output;
  ASSERT_NE(fresh.draws, "") << fresh.output;

  ProbeRun replayed = RunProbe(fresh.seed);
  EXPECT_EQ(replayed.draws, fresh.draws) << replayed.output;
  EXPECT_EQ(replayed.seed, fresh.seed) << replayed.output;

  ProbeRun another = RunProbe(std::nullopt);
  EXPECT_NE(another.seed, fresh.seed) << "each run draws a fresh seed";
  EXPECT_NE(another.draws, fresh.draws);
}

TEST(SeededRandom, TheVariableTakesDecimalOrHexAndChoosesTheDraws) {
  ProbeRun decimal = RunProbe("42");
  ProbeRun hex = RunProbe("0x2a");
  ProbeRun next = RunProbe("43");
  EXPECT_EQ(decimal.seed, "0x000000000000002a") << decimal.output;
  EXPECT_EQ(hex.seed, decimal.seed);
  EXPECT_EQ(hex.draws, decimal.draws);
  EXPECT_EQ(next.seed, "0x000000000000002b") << next.output;
  EXPECT_NE(next.draws, decimal.draws);
  EXPECT_NE(decimal.draws, "");
}

TEST(SeededRandom, ASeedThatIsNotANumberStopsTheRun) {
  for (const char* bad : {"", "seed", "12x", "-1", "0x10000000000000000"}) {
    ProbeRun run = RunProbe(bad);
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_EQ(run.output, std::string(kSeedVariable) + "=" + bad + " is not a number of 64 bits\n");
  }
}

// A death test of the "threadsafe" style re-runs the test in a new process,
// which must draw what its parent drew before the statement.
TEST(SeededRandomDeathTest, AChildThatReRunsTheTestDrawsTheSame) {
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string drawn = Hex(testing::PseudorandomBytes(16));
  EXPECT_EXIT(
      {
        std::fputs(drawn.c_str(), stderr);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^" + drawn + "$");
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace sm2
