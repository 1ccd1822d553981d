// The hidden name of a new file is drawn at random, so a file planted at
// it beforehand is met only by chance: here the draws are fixed, to plant
// one where the writer will look first.
#include <gtest/gtest.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "support/support.h"
#include "system/files.h"
#include "system/files_testing.h"

namespace {

// How many draws of a new file's name (its 8 random bytes) still come out
// as eight bytes of 0x11; while it is 0 every draw is the kernel's.
int fixedNameDraws = 0;

}  // namespace

// The kernel's getrandom(2) for every caller in this test binary, but for
// the draws fixed above.
extern "C" ssize_t getrandom(void* buffer, std::size_t size, unsigned int flags) {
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

}  // namespace
}  // namespace sm2
