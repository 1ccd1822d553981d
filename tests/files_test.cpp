// The system's text for an error number, as file errors print it.
#include "system/files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "support/support.h"

namespace sm2 {
namespace {

TEST(SystemErrorText, LowerCaseSystemTextOrTheNumber) {
  const struct {
    int number;
    const char* text;
  } cases[] = {
      {ENOENT, "no such file or directory"},
      {EACCES, "permission denied"},
      {EISDIR, "is a directory"},
      // Numbers the system has no text for.
      {4095, "errno 4095"},
      {-1, "errno -1"},
  };
  for (const auto& c : cases) EXPECT_EQ(files::SystemErrorText(c.number), c.text) << c.number;
}

ssize_t WriteThatCannotAllocate(const std::string&, int, const void*, std::size_t) {
  throw std::bad_alloc();
}

// A failed allocation while the new file is written leaves the old one as
// it was and no new one beside it.
TEST(WholeFileWrite, FailedAllocationMidWriteLeavesTheOldFileAlone) {
  testing::ScratchDir dir;
  testing::WriteFileText("file", "old");
  files::SetWriteCallForTesting(WriteThatCannotAllocate);
  EXPECT_THROW(static_cast<void>(files::WriteWholeFile("file", AsBytes("new"))), std::bad_alloc);
  files::SetWriteCallForTesting(nullptr);
  EXPECT_EQ(testing::ReadFileBytes("file"), ToBytes(AsBytes("old")));
  EXPECT_EQ(testing::DirectoryListing(), std::vector<std::string>{"file"});
}

}  // namespace
}  // namespace sm2
