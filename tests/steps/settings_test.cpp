// SPDX-License-Identifier: MIT
// The program's names of its five files are the interface's: the one
// place where the tests compare src/'s constants with their own copy.
#include "steps/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "support/interface.h"

namespace sm2 {
namespace {

TEST(Settings, FileNamesAreTheInterfaces) {
  EXPECT_EQ(std::string(steps::PrivateKeyFile), testing::kPrivateKeyFile);
  EXPECT_EQ(std::string(steps::PublicKeyFile), testing::kPublicKeyFile);
  EXPECT_EQ(std::string(steps::TestImageName), testing::kPictureFile);
  EXPECT_EQ(std::string(steps::TestEncryptedImageName), testing::kEncryptedFile);
  EXPECT_EQ(std::string(steps::TestDecryptedImageName), testing::kDecryptedFile);
}

}  // namespace
}  // namespace sm2
