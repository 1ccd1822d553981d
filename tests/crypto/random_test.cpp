// SPDX-License-Identifier: MIT
// getrandom(2) as the kernel gives it, but for the tests of this file,
// which make it fail: the kernel's pool does not fail on demand.
#include "crypto/random.h"

#include <gtest/gtest.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "steps/steps.h"
#include "support/support.h"
#include "system/files.h"
#include "system/files_testing.h"

namespace {

// Whether every draw fails, as on a kernel without the call.
bool failing = false;

}  // namespace

extern "C" ssize_t getrandom(void* buffer, std::size_t size, unsigned int flags) {
  if (failing) {
    errno = ENOSYS;
    return -1;
  }
  return ::syscall(SYS_getrandom, buffer, size, flags);
}

namespace sm2 {
namespace {

// No name can be drawn: the write fails naming the file, and leaves
// nothing behind.
TEST(RandomNewFileName, FailedDrawFailsTheWrite) {
  for (bool unnamed : {false, true}) {
    SCOPED_TRACE(unnamed ? "unnamed new file" : "named new file");
    testing::ScratchDir dir;
    files::SetUnnamedNewFilesForTesting(unnamed);
    failing = true;
    auto written = files::WriteWholeFile("file", AsBytes("new"));
    failing = false;
    files::SetUnnamedNewFilesForTesting(true);
    ASSERT_FALSE(written.Ok());
    EXPECT_EQ(written.GetError().Message(), "open file: function not implemented");
    EXPECT_EQ(testing::DirectoryListing(), std::vector<std::string>{});
  }
}

// A failed draw of d or k names the call and the system's text; in step 1
// it is the step's fatal line.
TEST(Random, FailedDrawNamesTheCall) {
  std::array<std::uint8_t, 32> bytes{};
  failing = true;
  auto drawn = crypto::OsRandom(bytes);
  failing = false;
  ASSERT_FALSE(drawn.Ok());
  EXPECT_EQ(drawn.GetError().Message(), "getrandom: function not implemented");
}

TEST(RandomDeathTest, FailedDrawOfDEndsStepOne) {
  testing::ScratchDir dir;
  EXPECT_EXIT(
      {
        failing = true;
        steps::GenerateKeyPairs();
      },
      ::testing::ExitedWithCode(1),
      testing::OnlyLine("generate private key failed, err: getrandom: function not implemented"));
  EXPECT_EQ(testing::DirectoryListing(), std::vector<std::string>{});
}

}  // namespace
}  // namespace sm2
