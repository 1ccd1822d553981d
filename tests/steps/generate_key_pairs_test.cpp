// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/hex.h"
#include "keyfile/key_file.h"
#include "steps/steps.h"
#include "support/interface.h"
#include "support/support.h"

namespace sm2 {
namespace {

using crypto::RandomSource;
using keyfile::EncodePrivateKeyFile;
using keyfile::EncodePublicKeyFile;
using keyfile::GenerateKey;
using steps::GenerateKeyPairs;
using steps::GetSM2KeyPair;

using testing::FixedRandom;
using testing::FromHex;
using testing::OnlyLine;
using testing::ReadFileText;
using testing::ScratchDir;

constexpr const char* kD32 = "8a1c57f3e4b2d960117e2f8c9d0a6b5c4e3f2a1b0c9d8e7f6a5b4c3d2e1f0a9b";
constexpr const char* kD31 = "00f1e2d3c4b5a69788796a5b4c3d2e1f1021324354657687a9bacbdcedfe0f1e";
constexpr const char* kD1 = "0000000000000000000000000000000000000000000000000000000000000001";

RandomSource Draws(const char* d) { return FixedRandom({FromHex(d)}); }

// The two file texts for the key that the draw `d` gives.
struct ExpectedFiles {
  std::string privateText;
  std::string publicText;
};

ExpectedFiles FilesFor(const char* d) {
  auto key = GenerateKey(Draws(d));
  if (!key) return {};
  auto privateText = EncodePrivateKeyFile(*key);
  auto publicText = EncodePublicKeyFile(key->publicKey);
  if (!privateText || !publicText) return {};
  return {std::string(AsText(*privateText)), std::string(AsText(*publicText))};
}

mode_t ModeOf(const char* name) {
  struct stat info {};
  if (::stat(name, &info) != 0) return 0;
  return info.st_mode & 07777;
}

// Sets the file-creation mask for one test.
class Umask {
 public:
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t previous_;
};

// The checks after a death read what the dying step left in the scratch
// directory, so the child must be a fork of this very process (sharing
// that directory), not a fresh run of the test that makes a directory of
// its own.
void DieInThisDirectory() { GTEST_FLAG_SET(death_test_style, "fast"); }

class GenerateKeyPairsFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(GenerateKeyPairsFiles, WritesTheEncodedKeyToBothFiles) {
  ScratchDir dir;
  GenerateKeyPairs(Draws(GetParam()));
  ExpectedFiles expected = FilesFor(GetParam());
  ASSERT_FALSE(expected.privateText.empty());
  EXPECT_EQ(ReadFileText(testing::kPrivateKeyFile), expected.privateText);
  EXPECT_EQ(ReadFileText(testing::kPublicKeyFile), expected.publicText);
  EXPECT_EQ(ReadFileText(testing::kPublicKeyFile).size(), 178u);

  auto pair = GetSM2KeyPair();
  ASSERT_OK(pair);
  EXPECT_EQ(Hex(*pair->privateKey.d), GetParam());
  EXPECT_EQ(testing::OwnPointHex(pair->privateKey), Hex(crypto::ToOctets(pair->publicKey.point)));
}

INSTANTIATE_TEST_SUITE_P(, GenerateKeyPairsFiles, ::testing::Values(kD32, kD31, kD1));

TEST(GenerateKeyPairsDeathTest, LogsNothingOnSuccess) {
  ScratchDir dir;
  EXPECT_EXIT((GenerateKeyPairs(), std::exit(0)), ::testing::ExitedWithCode(0), "^$");
}

TEST(GenerateKeyPairs, EachRunReplacesBothFilesWithANewPair) {
  ScratchDir dir;
  GenerateKeyPairs();
  std::string firstPrivate = ReadFileText(testing::kPrivateKeyFile);
  std::string firstPublic = ReadFileText(testing::kPublicKeyFile);
  GenerateKeyPairs();
  EXPECT_NE(ReadFileText(testing::kPrivateKeyFile), firstPrivate);
  EXPECT_NE(ReadFileText(testing::kPublicKeyFile), firstPublic);
  auto pair = GetSM2KeyPair();
  ASSERT_OK(pair);
  EXPECT_EQ(testing::OwnPointHex(pair->privateKey), Hex(crypto::ToOctets(pair->publicKey.point)));
}

TEST(GenerateKeyPairs, LongerFilesFromAnEarlierRunAreTruncated) {
  ScratchDir dir;
  testing::WriteFileText(testing::kPrivateKeyFile, std::string(4000, 'x'));
  testing::WriteFileText(testing::kPublicKeyFile, std::string(4000, 'y'));
  GenerateKeyPairs(Draws(kD1));
  ExpectedFiles expected = FilesFor(kD1);
  EXPECT_EQ(ReadFileText(testing::kPrivateKeyFile), expected.privateText);
  EXPECT_EQ(ReadFileText(testing::kPublicKeyFile), expected.publicText);
}

// The private key file holds d in the clear: it is made for its owner
// only, and readable and writable by the owner whatever the umask, so that
// the later steps and the next run may use it.
TEST(GenerateKeyPairs, CreatedFilesGetTheirModesLessTheUmask) {
  const struct {
    mode_t umask;
    mode_t privateMode;
    mode_t publicMode;
  } cases[] = {{022, 0600, 0644}, {027, 0600, 0640},  {0, 0600, 0644},
               {077, 0600, 0600}, {0277, 0600, 0400}, {0777, 0600, 0000}};
  for (const auto& c : cases) {
    ScratchDir dir;
    Umask mask(c.umask);
    GenerateKeyPairs(Draws(kD32));
    EXPECT_EQ(ModeOf(testing::kPrivateKeyFile), c.privateMode) << std::oct << c.umask;
    EXPECT_EQ(ModeOf(testing::kPublicKeyFile), c.publicMode) << std::oct << c.umask;
  }
}

// The public key file keeps the bits of the file it replaces; the private
// key file is always a new one, for the owner alone.
TEST(GenerateKeyPairs, ThePublicKeyFileKeepsItsModeThePrivateKeyFileIsOwnerOnly) {
  ScratchDir dir;
  Umask mask(022);
  testing::WriteFileText(testing::kPrivateKeyFile, "old");
  testing::WriteFileText(testing::kPublicKeyFile, "old");
  ASSERT_EQ(::chmod(testing::kPrivateKeyFile, 0640), 0);
  ASSERT_EQ(::chmod(testing::kPublicKeyFile, 0604), 0);
  GenerateKeyPairs(Draws(kD32));
  EXPECT_EQ(ModeOf(testing::kPrivateKeyFile), 0600u);
  EXPECT_EQ(ModeOf(testing::kPublicKeyFile), 0604u);
  EXPECT_EQ(ReadFileText(testing::kPrivateKeyFile), FilesFor(kD32).privateText);
}

// The step stops at the private key file and leaves the public key file
// as it was, whether an earlier one is there or none.
TEST(GenerateKeyPairsDeathTest, PrivateKeyFileThatIsADirectory) {
  DieInThisDirectory();
  for (bool earlierPublicKeyFile : {true, false}) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir(testing::kPrivateKeyFile, 0755), 0);
    if (earlierPublicKeyFile) testing::WriteFileText(testing::kPublicKeyFile, "earlier public key");
    EXPECT_EXIT(
        GenerateKeyPairs(Draws(kD32)), ::testing::ExitedWithCode(1),
        OnlyLine("write private key to file failed, err: open private_key.pem: is a directory"));
    EXPECT_TRUE(std::filesystem::is_directory(testing::kPrivateKeyFile));
    EXPECT_TRUE(std::filesystem::is_empty(testing::kPrivateKeyFile));
    if (earlierPublicKeyFile) {
      EXPECT_EQ(ReadFileText(testing::kPublicKeyFile), "earlier public key");
    } else {
      EXPECT_FALSE(std::filesystem::exists(testing::kPublicKeyFile));
    }
  }
}

// The step stops at the public key file, and the private key file stays as
// it was too, whether an earlier one is there or none: the pair is
// replaced whole or not at all.
TEST(GenerateKeyPairsDeathTest, PublicKeyFileThatIsADirectory) {
  DieInThisDirectory();
  for (bool earlierPrivateKeyFile : {true, false}) {
    SCOPED_TRACE(earlierPrivateKeyFile ? "earlier private key file" : "none");
    ScratchDir dir;
    ASSERT_EQ(::mkdir(testing::kPublicKeyFile, 0755), 0);
    testing::WriteFileText("public_key.pem/inside", "kept");
    if (earlierPrivateKeyFile)
      testing::WriteFileText(testing::kPrivateKeyFile, "earlier private key");
    EXPECT_EXIT(
        GenerateKeyPairs(Draws(kD32)), ::testing::ExitedWithCode(1),
        OnlyLine("write public key to file failed, err: open public_key.pem: is a directory"));
    if (earlierPrivateKeyFile) {
      EXPECT_EQ(ReadFileText(testing::kPrivateKeyFile), "earlier private key");
    } else {
      EXPECT_FALSE(std::filesystem::exists(testing::kPrivateKeyFile));
    }
    EXPECT_EQ(testing::DirectoryListing().size(), earlierPrivateKeyFile ? 1u : 0u);
    EXPECT_TRUE(std::filesystem::is_directory(testing::kPublicKeyFile));
    EXPECT_EQ(ReadFileText("public_key.pem/inside"), "kept");
  }
}

// A private key that does not encode is logged, not fatal: the step
// returns without touching either key file, and the run goes on.
TEST(GenerateKeyPairsDeathTest, PrivateKeyEncodingFailureIsLoggedAndWritesNoFile) {
  DieInThisDirectory();
  const steps::PrivateKeyEncoder failing = [](const crypto::KeyPair&) -> Result<SecretBytes> {
    return Error("pem: encoding refused");
  };
  for (bool earlierKeyFiles : {true, false}) {
    SCOPED_TRACE(earlierKeyFiles ? "earlier key files" : "no key files");
    ScratchDir dir;
    if (earlierKeyFiles) {
      testing::WriteFileText(testing::kPrivateKeyFile, "earlier private key");
      testing::WriteFileText(testing::kPublicKeyFile, "earlier public key");
    }
    EXPECT_EXIT((GenerateKeyPairs(Draws(kD32), failing), std::exit(0)),
                ::testing::ExitedWithCode(0),
                OnlyLine("write private key to pem failed, err: pem: encoding refused"));
    if (earlierKeyFiles) {
      EXPECT_EQ(ReadFileText(testing::kPrivateKeyFile), "earlier private key");
      EXPECT_EQ(ReadFileText(testing::kPublicKeyFile), "earlier public key");
    }
    EXPECT_EQ(testing::DirectoryListing().size(), earlierKeyFiles ? 2u : 0u);
  }
}

TEST(GenerateKeyPairsDeathTest, KeyGenerationFailureTouchesNoFile) {
  DieInThisDirectory();
  ScratchDir dir;
  testing::WriteFileText(testing::kPrivateKeyFile, "earlier private key");
  EXPECT_EXIT(GenerateKeyPairs(FixedRandom({})), ::testing::ExitedWithCode(1),
              OnlyLine("generate private key failed, err: random: exhausted"));
  EXPECT_EQ(ReadFileText(testing::kPrivateKeyFile), "earlier private key");
  EXPECT_FALSE(std::filesystem::exists(testing::kPublicKeyFile));
}

// Loading after a step that died half-way: the new private key loads, the
// public key file is missing.
TEST(GenerateKeyPairsDeathTest, MissingPublicKeyFileAfterAGoodPrivateKey) {
  ScratchDir dir;
  GenerateKeyPairs(Draws(kD32));
  std::filesystem::remove(testing::kPublicKeyFile);
  EXPECT_EXIT(static_cast<void>(GetSM2KeyPair()), ::testing::ExitedWithCode(1),
              testing::KeyLoadFailurePattern(testing::kFilesReadLine, testing::kPublicReadLine,
                                             "open public_key.pem: no such file or directory"));
}

}  // namespace
}  // namespace sm2
