// SPDX-License-Identifier: MIT
// The built program with a heap that runs dry as one of its steps begins
// (shims/out_of_memory/shim.cpp, preloaded): the run ends in that step's own
// out-of-memory line and exit status 1, after the progress lines of the
// steps before it, and with only their files written. A step that named
// another's line, or two steps whose lines were swapped, fail here.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "support/interface.h"
#include "support/support.h"

namespace sm2 {
namespace {

using testing::LogLinePattern;
using testing::RunCommand;
using testing::ScratchDir;

// The lines a whole run logs before "done", as patterns.
const std::vector<std::string> kProgressLines = {
    LogLinePattern("generate key pairs finished"),
    LogLinePattern("clipher base64 text = ") + "[A-Za-z0-9+/]+=*",
    LogLinePattern("clear text = Hello World"),
    LogLinePattern("test text encrypt and decrypt finished"),
    LogLinePattern("test image encrypt finished"),
    LogLinePattern("test image decrypt finished"),
    LogLinePattern("raw image and decrypted image md5 check finished"),
};

const std::vector<std::string> kKeyFiles = {testing::kPrivateKeyFile, testing::kPublicKeyFile,
                                            testing::kPictureFile};
const std::vector<std::string> kEncrypted = {testing::kPrivateKeyFile, testing::kPublicKeyFile,
                                             testing::kPictureFile, testing::kEncryptedFile};
const std::vector<std::string> kAllFiles = {testing::kPrivateKeyFile, testing::kPublicKeyFile,
                                            testing::kPictureFile, testing::kDecryptedFile,
                                            testing::kEncryptedFile};

struct DryHeap {
  const char* name;
  const char* from;      // SM2_FAIL_ALLOCATIONS: when the heap runs dry
  std::size_t earlier;   // how many of kProgressLines come first
  const char* lastLine;  // the run's last message
  int status;
  std::vector<std::string> files;  // the directory afterwards
};

void PrintTo(const DryHeap& heap, std::ostream* os) { *os << heap.name; }

const DryHeap kDryHeaps[] = {
    {"self_tests",
     "setup",
     0,
     "self test failed, err: cannot allocate memory",
     1,
     {testing::kPictureFile}},
    // The first look into the directory is step 1's, as it clears what an
    // interrupted run left behind.
    {"key_pairs",
     "directory",
     0,
     "generate private key failed, err: cannot allocate memory",
     1,
     {testing::kPictureFile}},
    {"text", "1", 1, "sm2 encrypt failed, err: cannot allocate memory", 1, kKeyFiles},
    // After the record's line, before its opening.
    {"text_opening", "2", 2, "sm2 encrypt failed, err: cannot allocate memory", 1, kKeyFiles},
    {"image_encrypt", "4", 4, "encrypt image failed, err: cannot allocate memory", 1, kKeyFiles},
    {"image_decrypt", "5", 5, "decrypt image failed, err: cannot allocate memory", 1, kEncrypted},
    {"image_check", "6", 6, "read image file failed, err: cannot allocate memory", 1, kAllFiles},
    // The last progress line and "done" need no memory.
    {"after_the_steps", "7", 7, "done", 0, kAllFiles},
};

class OutOfMemoryTest : public ::testing::TestWithParam<DryHeap> {};

TEST_P(OutOfMemoryTest, EndsInTheLineOfTheStepThatRanOut) {
  if (testing::kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer's allocator cannot be wrapped by a preloaded one";
  if (testing::kCoverageBuild)
    GTEST_SKIP() << "the coverage build cannot write its counters from a dry heap";
  ScratchDir outside;
  std::string log = outside.Path() + "/log";
  ScratchDir dir;
  testing::WriteFileBytes(testing::kPictureFile,
                          testing::ReadFileBytes(testing::ExamplePicturePath()));
  auto run = RunCommand("LD_PRELOAD='" SM2_OUT_OF_MEMORY "' SM2_FAIL_ALLOCATIONS='" +
                        std::string(GetParam().from) + "' '" + testing::SelftestBinaryPath() +
                        "' 2>'" + log + "'");
  std::string text = testing::ReadFileText(log);
  std::string expected = "^";
  for (std::size_t i = 0; i < GetParam().earlier; ++i) expected += kProgressLines[i] + "\n";
  expected += LogLinePattern(GetParam().lastLine) + "\n$";
  EXPECT_TRUE(std::regex_match(text, std::regex(expected, std::regex::extended))) << text;
  EXPECT_EQ(run.status, GetParam().status) << text;
  EXPECT_EQ(run.output, "");
  EXPECT_EQ(testing::DirectoryListing(), GetParam().files);
}

INSTANTIATE_TEST_SUITE_P(, OutOfMemoryTest, ::testing::ValuesIn(kDryHeaps),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace sm2
