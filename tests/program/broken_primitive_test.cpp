// SPDX-License-Identifier: MIT
// Platforms whose SM2 is wrong in a way that sealing and opening still
// agree on: a libcrypto broken in one primitive (shims/broken_primitives/shim.cpp)
// preloaded into a run. The round trip of the five steps alone passes on
// each of them; the run, with its known-answer tests first, ends in the
// line that names the broken primitive, before it writes a file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/interface.h"
#include "support/support.h"

namespace sm2 {
namespace {

using testing::ReadFileBytes;
using testing::RunCommand;
using testing::ScratchDir;

struct BrokenPrimitive {
  const char* name;            // as the shim is told it
  const char* knownAnswer;     // as the fatal line names it
  bool breaksTheRecords;       // whether a correct SM2 can no longer open the records
  bool usedByTheSteps = true;  // whether the five steps call on what is broken
};

void PrintTo(const BrokenPrimitive& primitive, std::ostream* os) { *os << primitive.name; }

constexpr BrokenPrimitive kBrokenPrimitives[] = {
    {"SM3", "SM3", true},
    // Right on "abc", wrong from a whole block on: the second vector.
    {"SM3_BLOCK", "SM3", true},
    // Wrong on "abc", right from a whole block on: the first vector. The
    // steps hash no message that short (C3 hashes the 64 bytes of the
    // shared point with the message), yet the platform's SM3 is wrong.
    {"SM3_SHORT", "SM3", false, false},
    // Right wherever the 33rd byte hashed has its bit 0 set, as in both
    // vectors, the key stream's Z and the example's message (x2 || M ||
    // y2): only the record whose C2, and so M, has that bit changed opens.
    {"SM3_BIT", "SM2 decryption", true},
    {"MD5", "MD5", false},
    // The same two for MD5: the second vector has 80 bytes; the steps only
    // digest pictures of 1024 bytes or more.
    {"MD5_BLOCK", "MD5", false},
    {"MD5_SHORT", "MD5", false, false},
    // Wrong in the digest's last byte only: each answer is compared whole.
    {"MD5_LAST_BYTE", "MD5", false},
    {"KDF", "KDF", true},
    {"MUL", "SM2 curve", true},
    // d·G right, k·P and d·C1 both doubled: the key pair checks out, the
    // shared point of every record is wrong.
    {"MUL_POINT", "SM2 encryption", true},
    // x of d·G right, y wrong.
    {"NEG", "SM2 curve", true},
    // Every record opens, the right ones to their message, and so would a
    // tampered one: the records with a bit of C3 or of C2 changed each
    // catch it.
    {"MEMCMP_EQUAL", "SM2 decryption", false},
    // A comparison that stops short of the last byte: only the record
    // whose C3 differs in its last byte catches it, a changed C2 changes
    // the whole hash.
    {"MEMCMP_SHORT", "SM2 decryption", false},
};

// A libcrypto whose CRYPTO_memcmp finds every C3 different: sealing is
// right and every record fails to open, so the round trip alone fails too,
// only later and with another line.
constexpr BrokenPrimitive kBrokenChecks[] = {
    {"MEMCMP", "SM2 decryption", false},
};

// A libcrypto that opens a record to another message than it sealed: its
// key streams are wrong from the second on, and its comparison finds every
// C3 equal. Step 2's text opens, to another text.
constexpr BrokenPrimitive kBrokenOpenings[] = {
    {"OPENS_OTHER", "SM2 encryption", false},
};

// The hidden name of an earlier run's new private key file.
constexpr const char* kLeftover = ".private_key.pem.0123456789abcdef";

struct BrokenRun {
  int status;
  std::string stdoutText;
  std::string log;
  std::uintmax_t brokenAnswers;  // how often the shim broke an answer
};

class BrokenPrimitiveTest : public ::testing::TestWithParam<BrokenPrimitive> {
 protected:
  void SetUp() override {
    picture_ = ReadFileBytes(testing::ExamplePicturePath());
    testing::WriteFileBytes(testing::kPictureFile, picture_);
  }

  // Runs the binary in the working directory with the broken libcrypto
  // preloaded; the log and the shim's count stay outside the directory.
  BrokenRun RunBroken(const std::string& binary) {
    std::string log = outside_ + "/log", hits = outside_ + "/hits";
    std::filesystem::remove(hits);
    auto result = RunCommand("LD_PRELOAD='" SM2_BROKEN_PRIMITIVES "' SM2_BROKEN_PRIMITIVE='" +
                             std::string(GetParam().name) + "' SM2_BROKEN_PRIMITIVE_HITS='" + hits +
                             "' '" + binary + "' 2>'" + log + "'");
    return {result.status, result.output, testing::ReadFileText(log),
            std::filesystem::exists(hits) ? std::filesystem::file_size(hits) : 0};
  }

  ScratchDir outsideDir_;
  std::string outside_ = outsideDir_.Path();
  ScratchDir dir_;
  Bytes picture_;
};

TEST_P(BrokenPrimitiveTest, TheRoundTripAloneStillPasses) {
  BrokenRun run = RunBroken(SM2_STEPS_WITHOUT_SELF_TESTS);
  EXPECT_EQ(run.status, 0) << run.log;
  if (GetParam().usedByTheSteps) {
    EXPECT_GT(run.brokenAnswers, 0u) << "the shim broke nothing";
  } else {
    EXPECT_EQ(run.brokenAnswers, 0u) << "the steps use what the shim breaks";
  }
  EXPECT_NE(run.log.find(" clear text = Hello World\n"), std::string::npos) << run.log;
  EXPECT_TRUE(run.log.ends_with(" done\n")) << run.log;
  EXPECT_EQ(ReadFileBytes(testing::kDecryptedFile), picture_);
  if (!GetParam().breaksTheRecords) return;
  // Yet the text record does not open with a correct SM2 (the openssl
  // command, not preloaded).
  std::string prefix = "clipher base64 text = ";
  std::size_t at = run.log.find(prefix);
  ASSERT_NE(at, std::string::npos) << run.log;
  std::string text =
      run.log.substr(at + prefix.size(), run.log.find('\n', at) - at - prefix.size());
  auto opened = RunCommand("echo '" + text +
                           "' | base64 -d > text.der && openssl pkeyutl -decrypt -inkey "
                           "private_key.pem -in text.der 2>/dev/null");
  EXPECT_NE(opened.status, 0) << opened.output;
  EXPECT_NE(opened.output, "Hello World");
}

void ExpectTheKnownAnswerLineAlone(const BrokenRun& run, const BrokenPrimitive& primitive) {
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.stdoutText, "");
  EXPECT_GT(run.brokenAnswers, 0u) << "the shim broke nothing";
  EXPECT_TRUE(std::regex_match(
      run.log,
      std::regex(testing::OnlyLine("self test failed, err: " + std::string(primitive.knownAnswer) +
                                   " known answer differs"),
                 std::regex::extended)))
      << run.log;
  EXPECT_EQ(testing::DirectoryListing(), std::vector<std::string>{testing::kPictureFile});
}

TEST_P(BrokenPrimitiveTest, TheRunEndsInTheKnownAnswerLineBeforeWritingAFile) {
  ExpectTheKnownAnswerLineAlone(RunBroken(testing::SelftestBinaryPath()), GetParam());
}

// Nor does it remove one: a leftover of an earlier run stays where the
// known answers fail.
TEST_P(BrokenPrimitiveTest, TheRunEndsBeforeRemovingALeftover) {
  testing::WriteFileText(kLeftover, "left by a killed run");
  BrokenRun run = RunBroken(testing::SelftestBinaryPath());
  EXPECT_EQ(run.status, 1) << run.log;
  EXPECT_EQ(testing::DirectoryListing(),
            (std::vector<std::string>{kLeftover, testing::kPictureFile}));
}

INSTANTIATE_TEST_SUITE_P(, BrokenPrimitiveTest, ::testing::ValuesIn(kBrokenPrimitives),
                         [](const auto& param) { return std::string(param.param.name); });

class BrokenPrimitiveCheckTest : public BrokenPrimitiveTest {};

TEST_P(BrokenPrimitiveCheckTest, TheRoundTripAloneFailsInStepTwo) {
  BrokenRun run = RunBroken(SM2_STEPS_WITHOUT_SELF_TESTS);
  EXPECT_EQ(run.status, 1);
  EXPECT_GT(run.brokenAnswers, 0u) << "the shim broke nothing";
  EXPECT_TRUE(run.log.ends_with(" sm2 decrypt failed, err: Decrypt: failed to decrypt\n"))
      << run.log;
}

TEST_P(BrokenPrimitiveCheckTest, TheRunEndsInTheKnownAnswerLineBeforeWritingAFile) {
  ExpectTheKnownAnswerLineAlone(RunBroken(testing::SelftestBinaryPath()), GetParam());
}

INSTANTIATE_TEST_SUITE_P(, BrokenPrimitiveCheckTest, ::testing::ValuesIn(kBrokenChecks),
                         [](const auto& param) { return std::string(param.param.name); });

class BrokenPrimitiveOpeningTest : public BrokenPrimitiveTest {};

// The opened text is compared with the one sealed, not only opened.
TEST_P(BrokenPrimitiveOpeningTest, TheRoundTripAloneEndsInStepTwosComparison) {
  BrokenRun run = RunBroken(SM2_STEPS_WITHOUT_SELF_TESTS);
  EXPECT_EQ(run.status, 1);
  EXPECT_GT(run.brokenAnswers, 0u) << "the shim broke nothing";
  EXPECT_TRUE(run.log.ends_with(" sm2 decrypt text failed, Hello World != Iello World\n"))
      << run.log;
}

TEST_P(BrokenPrimitiveOpeningTest, TheRunEndsInTheKnownAnswerLineBeforeWritingAFile) {
  ExpectTheKnownAnswerLineAlone(RunBroken(testing::SelftestBinaryPath()), GetParam());
}

INSTANTIATE_TEST_SUITE_P(, BrokenPrimitiveOpeningTest, ::testing::ValuesIn(kBrokenOpenings),
                         [](const auto& param) { return std::string(param.param.name); });

// d and k reach libcrypto's ladder as secure bignums that ask for
// constant-time arithmetic, with a context whose temporaries (the ladder's
// copies of the scalar) are secure too, in every multiplication of a run:
// the self-tests', step 1's and each record's.
TEST(BrokenPrimitiveSecureBignumsTest, EveryMultiplicationOfARunTakesSecureOnes) {
  ScratchDir outside;
  ScratchDir dir;
  testing::WriteFileBytes(testing::kPictureFile, ReadFileBytes(testing::ExamplePicturePath()));
  std::string watched = outside.Path() + "/multiplications";
  auto run = RunCommand("LD_PRELOAD='" SM2_BROKEN_PRIMITIVES "' SM2_MULTIPLICATIONS='" + watched +
                        "' '" + testing::SelftestBinaryPath() + "' 2>/dev/null");
  ASSERT_EQ(run.status, 0);
  std::string lines = testing::ReadFileText(watched);
  ASSERT_FALSE(lines.empty()) << "the shim saw no multiplication";
  std::string expected;
  for (auto n = std::ranges::count(lines, '\n'); n > 0; --n) expected += "scalar 1 1 context 1\n";
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace sm2
