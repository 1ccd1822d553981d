/*
 * Checks that loading the key pair without a private key file ends the process with status 1 and
 * the expected log lines.
 */
#include <gtest/gtest.h>

#include "base/log.h"
#include "steps/steps.h"
#include "support/support.h"

namespace sm2 {
namespace {

using testing::KeyLoadFailurePattern;
using testing::ScratchDir;

TEST(KeyLoadingDeathTest, MissingPrivateKeyFileLogsTwoLines) {
  ScratchDir dir;
  // The load exits, so it runs in a child process.
  EXPECT_EXIT((void)GetSM2KeyPair(), ::testing::ExitedWithCode(1),
              KeyLoadFailurePattern("files read file failed, err: ",
                                    "read private key from file failed, err: ",
                                    "open private_key.pem: no such file or directory"));
}

}  // namespace
}  // namespace sm2
