// The whole-file writer under a failed allocation.
#include "system/files.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "support/support.h"
#include "system/files_testing.h"

namespace sm2 {
namespace {

ssize_t WriteThatCannotAllocate(int, const void*, std::size_t) { throw std::bad_alloc(); }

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
