// getrandom(2) as the kernel gives it, but for the tests of this file,
// which fix its draws or make them fail: a new file's hidden name is drawn
// at random, so a file planted at it is otherwise met only by chance, and
// the kernel's pool does not fail on demand.
#include <gtest/gtest.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "crypto/random.h"
#include "steps/steps.h"
#include "support/support.h"
#include "system/files.h"
#include "system/files_testing.h"

namespace {

// How many draws of a new file's name (its 8 random bytes) still come out
// as eight bytes of 0x11.
int fixedNameDraws = 0;
// Whether every draw fails as on a kernel without the call.
bool failing = false;

}  // namespace

extern "C" ssize_t getrandom(void* buffer, std::size_t size, unsigned int flags) {
  if (failing) {
    errno = ENOSYS;
    return -1;
  }
  if (size == 8 && fixedNameDraws > 0) {
    --fixedNameDraws;
    std::memset(buffer, 0x11, size);
    return static_cast<ssize_t>(size);
  }
  return ::syscall(SYS_getrandom, buffer, size, flags);
}

namespace sm2 {
namespace {

constexpr const char* kFirstName = ".file.1111111111111111";

// A hard link to another file planted at the first name drawn: the writer
// passes over it for a fresh name, named new file or unnamed, and the other
// file keeps its content.
TEST(NewFileName, PlantedLinkAtTheFirstNameIsPassedOver) {
  for (bool unnamed : {false, true}) {
    SCOPED_TRACE(unnamed ? "unnamed new file" : "named new file");
    testing::ScratchDir dir;
    testing::WriteFileText("other", "keep");
    ASSERT_EQ(::link("other", kFirstName), 0);
    files::SetUnnamedNewFilesForTesting(unnamed);
    fixedNameDraws = 1;
    auto written = files::WriteWholeFile("file", AsBytes("new"));
    fixedNameDraws = 0;
    files::SetUnnamedNewFilesForTesting(true);
    EXPECT_OK(written);
    EXPECT_EQ(testing::ReadFileText("other"), "keep");
    EXPECT_EQ(testing::ReadFileText(kFirstName), "keep");
    EXPECT_EQ(testing::ReadFileText("file"), "new");
  }
}

// No name can be drawn: the write fails naming the file, and leaves
// nothing behind.
TEST(NewFileName, FailedDrawFailsTheWrite) {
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
TEST(KernelRandom, FailedDrawNamesTheCall) {
  std::array<std::uint8_t, 32> bytes{};
  failing = true;
  auto drawn = crypto::OsRandom(bytes);
  failing = false;
  ASSERT_FALSE(drawn.Ok());
  EXPECT_EQ(drawn.GetError().Message(), "getrandom: function not implemented");
}

TEST(KernelRandomDeathTest, FailedDrawOfDEndsStepOne) {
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
