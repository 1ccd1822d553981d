// SPDX-License-Identifier: MIT
// Step 2: "Hello World" sealed, logged in base64, opened and logged again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>

#include "steps/steps.h"
#include "support/interface.h"
#include "support/support.h"

namespace sm2 {
namespace {

using steps::GenerateKeyPairs;
using steps::TestTextEncryptAndDecrypt;

using testing::KeyLoadFailurePattern;
using testing::LogLinePattern;
using testing::ReadFileBytes;
using testing::ScratchDir;
using testing::WriteFileBytes;

const std::string kBase64Line = LogLinePattern("clipher base64 text = ") + "[A-Za-z0-9+/]+={0,2}\n";

// Replaces one key file with its namesake of another key pair.
void TakeFromAnotherPair(const char* name) {
  Bytes other;
  {
    ScratchDir elsewhere;
    GenerateKeyPairs(testing::TestRandom());
    other = ReadFileBytes(name);
  }
  WriteFileBytes(name, other);
}

struct TextCase {
  const char* name;
  std::function<void()> arrange;  // after a fresh key pair
  int exitCode;
  std::string log;  // the whole of the step's log
};

// Test names carry the case name in place of a dump of its bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TextRoundTripTest : public ::testing::TestWithParam<TextCase> {
 protected:
  ScratchDir dir_;
};

TEST_P(TextRoundTripTest, LogsItsLines) {
  const TextCase& c = GetParam();
  GenerateKeyPairs(testing::TestRandom());
  c.arrange();
  EXPECT_EXIT(
      {
        TestTextEncryptAndDecrypt();
        std::exit(0);
      },
      ::testing::ExitedWithCode(c.exitCode), c.log);
}

INSTANTIATE_TEST_SUITE_P(
    , TextRoundTripTest,
    ::testing::Values(
        TextCase{"Succeeds", [] {}, 0,
                 "^" + kBase64Line + LogLinePattern("clear text = Hello World\n") + "$"},
        TextCase{"PublicKeyOfAnotherPair", [] { TakeFromAnotherPair(testing::kPublicKeyFile); }, 1,
                 "^" + kBase64Line +
                     LogLinePattern("sm2 decrypt failed, err: Decrypt: failed to decrypt\n") + "$"},
        TextCase{"PrivateKeyOfAnotherPair", [] { TakeFromAnotherPair(testing::kPrivateKeyFile); },
                 1,
                 "^" + kBase64Line +
                     LogLinePattern("sm2 decrypt failed, err: Decrypt: failed to decrypt\n") + "$"},
        TextCase{"MissingPublicKeyFile", [] { std::remove(testing::kPublicKeyFile); }, 1,
                 KeyLoadFailurePattern(testing::kFilesReadLine, testing::kPublicReadLine,
                                       "open public_key.pem: no such file or directory")}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace sm2
