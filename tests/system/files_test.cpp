// SPDX-License-Identifier: MIT
// The whole-file writer and reader: under a failed allocation, the
// unnamed new file, owners and groups, leftovers (the sizes a buffer for a
// file may take are buffer_size_test.cpp's).
#include "system/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/support.h"
#include "system/descriptor.h"
#include "system/files_testing.h"
#include "system/new_file.h"

namespace sm2 {
namespace {

// The bits a test gives an owner-only file, as the private key's; no bound
// on a new file of the other kinds.
mode_t OwnerOnlyBits(files::Access access) {
  return access == files::Access::kOwnerOnly ? 0600 : 07777;
}

// Puts write(2) and the unnamed files back at the end of a test.
struct WriterReset {
  ~WriterReset() {
    files::SetWriteCallForTesting(nullptr);
    files::SetUnnamedNewFilesForTesting(true);
  }
};

ssize_t WriteThatCannotAllocate(const std::string&, int, const void*, std::size_t) {
  throw std::bad_alloc();
}

// A failed allocation while the new file is written leaves the old one as
// it was and no new one beside it.
TEST(FilesWholeFileWrite, FailedAllocationMidWriteLeavesTheOldFileAlone) {
  testing::ScratchDir dir;
  testing::WriteFileText("file", "old");
  files::SetWriteCallForTesting(WriteThatCannotAllocate);
  EXPECT_THROW(static_cast<void>(files::WriteWholeFile("file", AsBytes("new"))), std::bad_alloc);
  files::SetWriteCallForTesting(nullptr);
  EXPECT_EQ(testing::ReadFileBytes("file"), ToBytes(AsBytes("old")));
  EXPECT_EQ(testing::DirectoryListing(), std::vector<std::string>{"file"});
}

// A replacement written piece by piece: the name keeps its old content
// until the commit, which puts the pieces in place in their order; one
// dropped uncommitted leaves the name as it was and nothing beside it.
TEST(FilesReplacement, PiecesReplaceTheNameOnlyAtTheCommit) {
  testing::ScratchDir dir;
  testing::WriteFileText("file", "old");
  {
    auto dropped = files::Replacement::Begin("file");
    ASSERT_TRUE(dropped) << dropped.GetError().Message();
    ASSERT_TRUE(dropped->Append(AsBytes("lost")));
  }
  EXPECT_EQ(testing::ReadFileBytes("file"), ToBytes(AsBytes("old")));
  EXPECT_EQ(testing::DirectoryListing(), std::vector<std::string>{"file"});

  auto replacement = files::Replacement::Begin("file");
  ASSERT_TRUE(replacement) << replacement.GetError().Message();
  for (const char* piece : {"ne", "", "w"}) ASSERT_TRUE(replacement->Append(AsBytes(piece)));
  EXPECT_EQ(testing::ReadFileBytes("file"), ToBytes(AsBytes("old")));
  ASSERT_TRUE(replacement->Commit());
  EXPECT_EQ(testing::ReadFileBytes("file"), ToBytes(AsBytes("new")));
  EXPECT_EQ(testing::DirectoryListing(), std::vector<std::string>{"file"});
}

// Counts what reaches the new file, and when.
std::size_t bytesWritten = 0;

ssize_t CountingWrite(const std::string&, int fd, const void* data, std::size_t size) {
  ssize_t n = ::write(fd, data, size);
  if (n > 0) bytesWritten += static_cast<std::size_t>(n);
  return n;
}

// Each piece goes to the new file as it comes, nothing is held back for the
// commit, and the new file is there from the beginning: unnamed, or under
// its hidden name, which holds the pieces so far.
TEST(FilesReplacement, EachPieceIsWrittenThroughAsItComes) {
  testing::ScratchDir dir;
  WriterReset reset;
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    testing::WriteFileText("file", "old");
    files::SetUnnamedNewFilesForTesting(unnamed);
    files::SetWriteCallForTesting(CountingWrite);
    bytesWritten = 0;
    auto replacement = files::Replacement::Begin("file");
    ASSERT_TRUE(replacement) << replacement.GetError().Message();
    std::string expected;
    for (std::size_t size :
         {std::size_t{1}, std::size_t{5000}, std::size_t{0}, std::size_t{70000}}) {
      std::string piece(size, static_cast<char>('a' + expected.size() % 26));
      ASSERT_TRUE(replacement->Append(AsBytes(piece)));
      expected += piece;
      EXPECT_EQ(bytesWritten, expected.size());
      std::vector<std::string> entries = testing::AllEntries();
      if (unnamed) {
        EXPECT_EQ(entries, std::vector<std::string>{"file"});
      } else {
        ASSERT_EQ(entries.size(), 2u);
        std::string hidden = entries[0] == "file" ? entries[1] : entries[0];
        EXPECT_EQ(testing::ReadFileText(hidden), expected);
      }
    }
    ASSERT_TRUE(replacement->Commit());
    EXPECT_EQ(bytesWritten, expected.size()) << "the commit writes nothing more";
    files::SetWriteCallForTesting(nullptr);
    files::SetUnnamedNewFilesForTesting(true);
    EXPECT_EQ(testing::ReadFileText("file"), expected);
    EXPECT_EQ(testing::DirectoryListing(), std::vector<std::string>{"file"});
  }
}

// Takes the first piece, then the disk is full.
ssize_t FirstPieceThenNoSpace(const std::string&, int fd, const void* data, std::size_t size) {
  if (bytesWritten++ == 0) return ::write(fd, data, size);
  errno = ENOSPC;
  return -1;
}

// A failed piece removes the new file at once, and its error is what every
// later call returns: no piece after it and no commit can succeed.
TEST(FilesReplacement, FirstFailureStaysAndTheNameKeepsItsFile) {
  testing::ScratchDir dir;
  WriterReset reset;
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    testing::WriteFileText("file", "old");
    files::SetUnnamedNewFilesForTesting(unnamed);
    files::SetWriteCallForTesting(FirstPieceThenNoSpace);
    bytesWritten = 0;
    auto replacement = files::Replacement::Begin("file");
    ASSERT_TRUE(replacement) << replacement.GetError().Message();
    ASSERT_TRUE(replacement->Append(AsBytes("first")));
    auto failed = replacement->Append(AsBytes("second"));
    files::SetWriteCallForTesting(nullptr);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.GetError().Message(), "write file: no space left on device");
    EXPECT_EQ(testing::DirectoryListing(), std::vector<std::string>{"file"});
    auto later = replacement->Append(AsBytes("third"));
    ASSERT_FALSE(later);
    EXPECT_EQ(later.GetError().Message(), "write file: no space left on device");
    auto committed = replacement->Commit();
    ASSERT_FALSE(committed);
    EXPECT_EQ(committed.GetError().Message(), "write file: no space left on device");
    files::SetUnnamedNewFilesForTesting(true);
    EXPECT_EQ(testing::ReadFileText("file"), "old");
    EXPECT_EQ(testing::DirectoryListing(), std::vector<std::string>{"file"});
  }
}

// Two replacements begun and filled; the first name taken by a directory
// before the commit, as another process may: the exchange that would put
// the first in place is undone, and the directory stays with its content.
TEST(FilesReplacement, PairWhoseFirstNameBecameADirectoryIsRefused) {
  testing::ScratchDir dir;
  WriterReset reset;
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    files::SetUnnamedNewFilesForTesting(unnamed);
    testing::WriteFileText("first", "old first");
    testing::WriteFileText("second", "old second");
    auto first = files::Replacement::Begin("first");
    auto second = files::Replacement::Begin("second");
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(first->Append(AsBytes("new first")));
    ASSERT_TRUE(second->Append(AsBytes("new second")));
    std::filesystem::remove("first");
    std::filesystem::create_directory("first");
    testing::WriteFileText("first/kept", "kept");
    auto committed = files::Replacement::CommitPair(*first, *second);
    ASSERT_FALSE(committed);
    EXPECT_FALSE(committed.GetError().second);
    EXPECT_EQ(committed.GetError().error.Message(), "open first: is a directory");
    EXPECT_EQ(testing::ReadFileText("first/kept"), "kept");
    EXPECT_EQ(testing::ReadFileText("second"), "old second");
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      entries.push_back(entry.path().filename().string());
    }
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"first", "second"}));
    std::filesystem::remove_all("first");
  }
}

// What the writer refuses it refuses at the beginning, before any piece.
TEST(FilesReplacement, BeginRefusesADirectoryAsTheWriterDoes) {
  testing::ScratchDir dir;
  ASSERT_EQ(::mkdir("directory", 0755), 0);
  auto replacement = files::Replacement::Begin("directory");
  ASSERT_FALSE(replacement);
  EXPECT_EQ(replacement.GetError().Message(), "open directory: is a directory");
}

// ---------------------------------------------------------------------------
// A file read a piece at a time.

// Everything the reader gives, in buffers of `piece` bytes, or its error.
Result<Bytes> ReadInPieces(const std::string& name, std::size_t piece) {
  ASSIGN_OR_RETURN(files::Reader reader, files::Reader::Open(name));
  Bytes all, buffer(piece);
  for (;;) {
    ASSIGN_OR_RETURN(std::size_t n, reader.Read(buffer));
    all.insert(all.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
    if (n < piece) break;
  }
  RETURN_IF_ERROR(reader.Close());
  return all;
}

TEST(FilesReader, GivesTheWholeFileInPieces) {
  testing::ScratchDir dir;
  for (std::size_t size : {0u, 1u, 999u, 1000u, 1001u, 5000u}) {
    SCOPED_TRACE(size);
    Bytes content = testing::PseudorandomBytes(size);
    testing::WriteFileBytes("file", content);
    auto read = ReadInPieces("file", 1000);
    ASSERT_OK(read);
    EXPECT_EQ(*read, content);
  }
}

TEST(FilesReader, NamesTheFileInItsErrors) {
  testing::ScratchDir dir;
  auto missing = files::Reader::Open("missing");
  ASSERT_FALSE(missing.Ok());
  EXPECT_EQ(missing.GetError().Message(), "open missing: no such file or directory");
  std::filesystem::create_directory("directory");
  auto directory = ReadInPieces("directory", 1000);
  ASSERT_FALSE(directory.Ok());
  EXPECT_EQ(directory.GetError().Message(), "read directory: is a directory");
}

// A file that shows no size is read up to the limit and not one byte
// more; a regular file has no limit.
TEST(FilesReader, LimitsOnlyFilesWithoutSize) {
  testing::ScratchDir dir;
  constexpr std::size_t kLimit = 5000;
  files::SetUnsizedLimitForTesting(kLimit);
  // Buffers that end before the limit, at it, one past it and far past it.
  for (std::size_t size : {kLimit, kLimit + 1})
    for (std::size_t piece : {std::size_t{999}, kLimit, kLimit + 1, 3 * kLimit}) {
      SCOPED_TRACE(std::to_string(size) + " bytes in pieces of " + std::to_string(piece));
      int fds[2];
      ASSERT_EQ(::pipe(fds), 0);
      Bytes content = testing::PseudorandomBytes(size);
      ASSERT_EQ(::write(fds[1], content.data(), size), static_cast<ssize_t>(size));
      ::close(fds[1]);
      const std::string name = "/dev/fd/" + std::to_string(fds[0]);
      auto read = ReadInPieces(name, piece);
      ::close(fds[0]);
      if (size == kLimit) {
        ASSERT_OK(read);
        EXPECT_EQ(*read, content);
      } else {
        ASSERT_FALSE(read.Ok());
        EXPECT_EQ(read.GetError().Message(), "read " + name + ": file too large");
      }
    }
  Bytes regular = testing::PseudorandomBytes(3 * kLimit);
  testing::WriteFileBytes("regular", regular);
  auto read = ReadInPieces("regular", 1000);
  files::SetUnsizedLimitForTesting(0);
  ASSERT_OK(read);
  EXPECT_EQ(*read, regular);
}

// A file far past the limit is refused as too large, having had no more
// room than the limit: room for the size it shows (a sparse terabyte) would
// fail as memory running out, or take it.
TEST(FilesWholeFileRead, SparseFileFarPastTheLimitIsTooLargeNotOutOfMemory) {
  testing::ScratchDir dir;
  constexpr std::size_t kLimit = 1 << 20;
  {
    files::Descriptor fd(::open("sparse", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_GE(fd.Get(), 0);
    if (::ftruncate(fd.Get(), off_t{1} << 40) != 0) GTEST_SKIP() << "no sparse terabyte here";
  }
  auto plain = files::ReadWholeFile("sparse", kLimit);
  ASSERT_FALSE(plain.Ok());
  EXPECT_EQ(plain.GetError().Message(), "read sparse: file too large");
  auto secret = files::ReadSecretFile("sparse", kLimit);
  ASSERT_FALSE(secret.Ok());
  EXPECT_EQ(secret.GetError().Message(), "read sparse: file too large");
}

// A file that passes the limit is refused before the buffer grows for its
// bytes past the limit: the room the limit's bytes took is all a read
// takes. Shown in a child whose address space holds the limit's bytes and
// half as many again, not twice the limit.
TEST(FilesWholeFileRead, FileOnePastTheLimitIsTooLargeWithoutGrowingTheBuffer) {
  if (testing::kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves far more";
  testing::ScratchDir dir;
  constexpr std::size_t kLimit = std::size_t{64} << 20;
  {
    files::Descriptor fd(::open("long", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_GE(fd.Get(), 0);
    ASSERT_EQ(::ftruncate(fd.Get(), static_cast<off_t>(kLimit + 1)), 0);
  }
  EXPECT_EXIT(
      {
        std::size_t pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
          if (std::fscanf(statm, "%zu", &pages) != 1) pages = 0;
          std::fclose(statm);
        }
        if (pages == 0) std::_Exit(2);
        rlim_t room =
            pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)) + kLimit + kLimit / 2;
        struct rlimit limit {};
        limit.rlim_cur = limit.rlim_max = room;
        if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
        auto plain = files::ReadWholeFile("long", kLimit);
        auto secret = files::ReadSecretFile("long", kLimit);
        std::fprintf(stderr, "%s\n%s\n", plain ? "read" : plain.GetError().Message().c_str(),
                     secret ? "read" : secret.GetError().Message().c_str());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "^read long: file too large\nread long: file too large\n$");
}

// ---------------------------------------------------------------------------
// The new file while it is written.

// Whether the file system of the working directory makes unnamed files.
bool MakesUnnamedFiles() {
  int fd = ::open(".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::vector<std::string> listingMidWrite;

ssize_t ListingThenWrite(const std::string&, int fd, const void* data, std::size_t size) {
  listingMidWrite = testing::DirectoryListing();
  return ::write(fd, data, size);
}

// Where the system allows it the new file has no name while it is being
// written, so that nothing is left when the process is killed; else a
// hidden one beside the name.
TEST(FilesWholeFileWrite, NewFileHasNoNameWhileItIsWrittenWhereTheSystemAllows) {
  testing::ScratchDir dir;
  if (!MakesUnnamedFiles()) GTEST_SKIP() << "no O_TMPFILE on the file system of " << dir.Path();
  WriterReset reset;
  for (bool unnamed : {true, false}) {  // the writer's default first
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    testing::WriteFileText("file", "old");
    if (!unnamed) files::SetUnnamedNewFilesForTesting(false);
    files::SetWriteCallForTesting(ListingThenWrite);
    ASSERT_OK(files::WriteWholeFile("file", AsBytes("new")));
    if (unnamed) {
      EXPECT_EQ(listingMidWrite, std::vector<std::string>{"file"});
    } else {
      ASSERT_EQ(listingMidWrite.size(), 2u);
      EXPECT_TRUE(std::regex_match(listingMidWrite[0], std::regex(R"(\.file\.[0-9a-f]{16})")))
          << listingMidWrite[0];
    }
    EXPECT_EQ(testing::ReadFileText("file"), "new");
    EXPECT_EQ(testing::DirectoryListing(), std::vector<std::string>{"file"});
  }
}

// The write fails, and the new file cannot be removed: a directory has
// taken its hidden name.
ssize_t HiddenNameTakenThenNoSpace(const std::string&, int, const void*, std::size_t) {
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(".file.")) {
      std::filesystem::remove(name);
      std::filesystem::create_directory(name);
    }
  }
  errno = ENOSPC;
  return -1;
}

TEST(FilesWholeFileWrite, FailedRemovalOfTheNewFileIsReported) {
  testing::ScratchDir dir;
  WriterReset reset;
  testing::WriteFileText("file", "old");
  files::SetUnnamedNewFilesForTesting(false);
  files::SetWriteCallForTesting(HiddenNameTakenThenNoSpace);
  auto written = files::WriteWholeFile("file", AsBytes("new"));
  ASSERT_FALSE(written.Ok());
  EXPECT_TRUE(std::regex_match(
      written.GetError().Message(),
      std::regex(
          R"(write file: no space left on device; remove \.file\.[0-9a-f]{16}: is a directory)")))
      << written.GetError().Message();
  EXPECT_EQ(testing::ReadFileText("file"), "old");
}

struct stat StatOf(const char* name) {
  struct stat info {};
  EXPECT_EQ(::stat(name, &info), 0) << name;
  return info;
}

// An owner-only file holds a secret: whatever bound it is given, it gets
// no execute bit and nothing for the group or others, in either scheme.
TEST(FilesWholeFileWrite, OwnerOnlyFileGetsReadAndWriteAtMost) {
  testing::ScratchDir dir;
  WriterReset reset;
  for (bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    files::SetUnnamedNewFilesForTesting(unnamed);
    for (mode_t bound : {mode_t{07777}, mode_t{0700}, mode_t{0400}}) {
      ASSERT_OK(files::WriteWholeFile("key", AsBytes("secret"), files::Access::kOwnerOnly, bound));
      EXPECT_EQ(StatOf("key").st_mode & 07777, bound & 0600) << std::oct << bound;
      ASSERT_EQ(::chmod("key", 0600), 0);  // writable for the next round
    }
  }
}

// Every entry of the working directory, hidden ones, links and directories
// included, sorted.
std::vector<std::string> AllEntries(const std::string& directory = ".") {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

constexpr bool kBothSchemes[] = {true, false};  // unnamed, named

// A symbolic link to a directory at the name: the link is replaced by the
// file; the directory keeps its content and gets no file of that name.
TEST(FilesWholeFileWrite, SymbolicLinkToADirectoryIsReplaced) {
  testing::ScratchDir dir;
  WriterReset reset;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  for (bool unnamed : kBothSchemes) {
    for (const char* target : {"dir", "dir/", "."}) {
      for (files::Access access : {files::Access::kKeepBits, files::Access::kOwnerOnly}) {
        SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + ", link to " + target);
        files::SetUnnamedNewFilesForTesting(unnamed);
        std::filesystem::create_directory("dir");
        testing::WriteFileText("dir/kept", "kept");
        std::filesystem::create_symlink(target, "file");
        ASSERT_OK(files::WriteWholeFile("file", AsBytes("new"), access, OwnerOnlyBits(access)));
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status("file")));
        EXPECT_EQ(testing::ReadFileText("file"), "new");
        // The bits of a new file, not those of the directory.
        EXPECT_EQ(StatOf("file").st_mode & 07777,
                  access == files::Access::kOwnerOnly ? 0600u : 0644u & ~mask);
        EXPECT_EQ(AllEntries(), (std::vector<std::string>{"dir", "file"}));
        EXPECT_EQ(AllEntries("dir"), std::vector<std::string>{"kept"});
        EXPECT_EQ(testing::ReadFileText("dir/kept"), "kept");
        std::filesystem::remove_all("dir");
        std::filesystem::remove("file");
      }
    }
  }
}

// A replaced file hands on its permission bits, not its set-user-ID,
// set-group-ID or sticky bits: the new content is not the program those
// were given to.
TEST(FilesWholeFileWrite, ReplacedFileKeepsItsPermissionBitsAndNoSpecialOnes) {
  testing::ScratchDir dir;
  testing::WriteFileText("file", "old");
  ASSERT_EQ(::chmod("file", 07640), 0);
  struct stat before {};
  ASSERT_EQ(::stat("file", &before), 0);
  ASSERT_NE(before.st_mode & 07000, 0u) << "no special bit could be set";
  ASSERT_OK(files::WriteWholeFile("file", AsBytes("new")));
  struct stat after {};
  ASSERT_EQ(::stat("file", &after), 0);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(testing::ReadFileText("file"), "new");
}

// A symbolic link to a file at the name is replaced by a new file of its
// own, with the bits of a new file (0644 less the umask): it lends it
// neither its own bits (0777) nor its target's, and the target keeps its
// content.
TEST(FilesWholeFileWrite, SymbolicLinkToAFileIsReplacedByANewOne) {
  testing::ScratchDir dir;
  testing::WriteFileText("target", "old");
  ASSERT_EQ(::chmod("target", 0600), 0);
  ASSERT_EQ(::symlink("target", "file"), 0);
  mode_t umask = ::umask(022);
  auto written = files::WriteWholeFile("file", AsBytes("new"));
  ::umask(umask);
  ASSERT_OK(written);
  struct stat info {};
  ASSERT_EQ(::lstat("file", &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(testing::ReadFileText("file"), "new");
  EXPECT_EQ(testing::ReadFileText("target"), "old");
}

// A write interrupted by a signal before it took a byte is tried again.
ssize_t InterruptedOnceThenWrite(const std::string&, int fd, const void* data, std::size_t size) {
  static bool interrupted = false;
  if (!std::exchange(interrupted, true)) {
    errno = EINTR;
    return -1;
  }
  return ::write(fd, data, size);
}

TEST(FilesWholeFileWrite, InterruptedWriteIsTriedAgain) {
  testing::ScratchDir dir;
  WriterReset reset;
  files::SetWriteCallForTesting(InterruptedOnceThenWrite);
  ASSERT_OK(files::WriteWholeFile("file", AsBytes("new")));
  EXPECT_EQ(testing::ReadFileText("file"), "new");
}

// What a write's own path refuses before any file is made: a component
// that is not a directory.
TEST(FilesWholeFileWrite, PathThroughAFileFailsAsNotADirectory) {
  testing::ScratchDir dir;
  testing::WriteFileText("plain", "plain");
  auto written = files::WriteWholeFile("plain/file", AsBytes("new"));
  ASSERT_FALSE(written.Ok());
  EXPECT_EQ(written.GetError().Message(), "open plain/file: not a directory");
  EXPECT_EQ(AllEntries(), std::vector<std::string>{"plain"});
}

// Changes the surroundings of the name while the new file is written, as
// another process may: what the rename or the link then meets.
void (*changeMidWrite)() = nullptr;

ssize_t ChangeThenWrite(const std::string&, int fd, const void* data, std::size_t size) {
  if (auto change = std::exchange(changeMidWrite, nullptr)) change();
  return ::write(fd, data, size);
}

// The name taken by a directory while the file is written: the rename
// fails, the directory is left as it is, and the new file goes.
TEST(FilesWholeFileWrite, DirectoryTakingTheNameMidWriteFailsTheRename) {
  testing::ScratchDir dir;
  WriterReset reset;
  for (bool unnamed : kBothSchemes) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    testing::WriteFileText("file", "old");
    files::SetUnnamedNewFilesForTesting(unnamed);
    files::SetWriteCallForTesting(ChangeThenWrite);
    changeMidWrite = [] {
      std::filesystem::remove("file");
      std::filesystem::create_directory("file");
      testing::WriteFileText("file/kept", "kept");
    };
    auto written = files::WriteWholeFile("file", AsBytes("new"));
    ASSERT_FALSE(written.Ok());
    EXPECT_EQ(written.GetError().Message(), "open file: is a directory");
    EXPECT_EQ(AllEntries(), std::vector<std::string>{"file"});
    EXPECT_EQ(AllEntries("file"), std::vector<std::string>{"kept"});
    std::filesystem::remove_all("file");
  }
}

// The name's directory removed while the file is written: the link of the
// unnamed file, or the rename of the named one, finds no directory.
TEST(FilesWholeFileWrite, DirectoryRemovedMidWriteFailsAsNoSuchFile) {
  testing::ScratchDir dir;
  WriterReset reset;
  for (bool unnamed : kBothSchemes) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    std::filesystem::create_directory("sub");
    testing::WriteFileText("sub/file", "old");
    files::SetUnnamedNewFilesForTesting(unnamed);
    files::SetWriteCallForTesting(ChangeThenWrite);
    changeMidWrite = [] { std::filesystem::remove_all("sub"); };
    auto written = files::WriteWholeFile("sub/file", AsBytes("new"));
    ASSERT_FALSE(written.Ok());
    EXPECT_EQ(written.GetError().Message(), "open sub/file: no such file or directory");
    EXPECT_TRUE(AllEntries().empty());
  }
}

// A working directory removed under the process: every name in it fails
// to open, with a system text that says nothing of why (EPERM for an
// unnamed new file, ENOENT for a named one or a read); the error says why.
TEST(FilesWholeFile, RemovedWorkingDirectoryIsNamedAsTheCause) {
  testing::ScratchDir dir;
  WriterReset reset;
  std::filesystem::create_directory("gone");
  std::filesystem::current_path("gone");
  std::filesystem::remove("../gone");
  for (bool unnamed : kBothSchemes) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named");
    files::SetUnnamedNewFilesForTesting(unnamed);
    auto written = files::WriteWholeFile("file", AsBytes("new"));
    ASSERT_FALSE(written.Ok());
    EXPECT_EQ(written.GetError().Message(), "open file: the working directory no longer exists");
  }
  auto read = files::ReadWholeFile("file");
  ASSERT_FALSE(read.Ok());
  EXPECT_EQ(read.GetError().Message(), "open file: the working directory no longer exists");
  // A name outside it says what the system says.
  auto absolute = files::ReadWholeFile(dir.Path() + "/missing");
  ASSERT_FALSE(absolute.Ok());
  EXPECT_EQ(absolute.GetError().Message(),
            "open " + dir.Path() + "/missing: no such file or directory");
  std::filesystem::current_path(dir.Path());
}

// ---------------------------------------------------------------------------
// A FIFO read whole.

// A FIFO whose writer is there at the open but writes only later, in two
// pieces with a pause between: the reads wait for its bytes and take them
// all, as reads of a FIFO do, though the open did not wait.
TEST(FilesWholeFileRead, FifoWhoseWriterWritesLateIsReadWhole) {
  testing::ScratchDir dir;
  ASSERT_EQ(::mkfifo("fifo", 0600), 0);
  Bytes content(200 * 1024);  // beyond a pipe's buffer
  for (std::size_t i = 0; i < content.size(); ++i)
    content[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  for (bool secret : {false, true}) {
    SCOPED_TRACE(secret ? "secret" : "plain");
    // Opened for writing before the reader comes (a FIFO without a writer
    // reads as empty), without waiting for it.
    int writerEnd = ::open("fifo", O_RDWR | O_CLOEXEC);
    ASSERT_GE(writerEnd, 0);
    pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    // A reader that gave up leaves the writer blocked on a full FIFO: it
    // goes with the test.
    struct Reaped {
      pid_t pid;
      ~Reaped() {
        if (pid > 0 && ::waitpid(pid, nullptr, WNOHANG) == 0) {
          ::kill(pid, SIGKILL);
          ::waitpid(pid, nullptr, 0);
        }
      }
    } reaped{writer};
    if (writer == 0) {
      ::alarm(60);
      auto writeAll = [&](ByteSpan bytes) {
        while (!bytes.empty()) {
          ssize_t n = ::write(writerEnd, bytes.data(), bytes.size());
          if (n <= 0) ::_exit(3);
          bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
      };
      ::usleep(200 * 1000);  // the reader has opened it and waits
      writeAll(ByteSpan(content).first(1000));
      ::usleep(200 * 1000);  // the reader has taken the first piece and waits
      writeAll(ByteSpan(content).subspan(1000));
      ::_exit(0);
    }
    ::close(writerEnd);
    Bytes read;
    if (secret) {
      auto got = files::ReadSecretFile("fifo", SIZE_MAX);
      ASSERT_OK(got);
      read.assign(got->begin(), got->end());
    } else {
      auto got = files::ReadWholeFile("fifo");
      ASSERT_OK(got);
      read = *got;
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    reaped.pid = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read, content);
  }
}

// ---------------------------------------------------------------------------
// Owners and groups.

// A group of the running user other than its own; any group for root.
std::optional<gid_t> OtherGroupOfTheUser() {
  if (::geteuid() == 0) return gid_t{65534};
  std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
  int n = ::getgroups(static_cast<int>(groups.size()), groups.data());
  for (int i = 0; i < n; ++i) {
    if (groups[static_cast<std::size_t>(i)] != ::getegid())
      return groups[static_cast<std::size_t>(i)];
  }
  return std::nullopt;
}

// An ordinary user may give a file any group it is a member of: the
// replaced file's group is kept; the owner-only file is the user's own.
TEST(FilesWholeFileWrite, ReplacedFileKeepsItsGroupWhereTheUserIsAMember) {
  auto group = OtherGroupOfTheUser();
  if (!group) GTEST_SKIP() << "the user is a member of no group besides its own";
  testing::ScratchDir dir;
  for (files::Access access : {files::Access::kKeepBits, files::Access::kOwnerOnly}) {
    testing::WriteFileText("file", "old");
    ASSERT_EQ(::chown("file", static_cast<uid_t>(-1), *group), 0);
    ASSERT_OK(files::WriteWholeFile("file", AsBytes("new"), access, OwnerOnlyBits(access)));
    struct stat info = StatOf("file");
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_gid, access == files::Access::kKeepBits ? *group : ::getegid());
  }
}

// Root may give a file any owner: the replaced file keeps both, but for the
// private key's kind, which stays the running user's.
TEST(FilesWholeFileWrite, RootKeepsTheOwnerOfTheReplacedFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give a file to another user";
  testing::ScratchDir dir;
  for (files::Access access : {files::Access::kKeepBits, files::Access::kOwnerOnly}) {
    testing::WriteFileText("file", "old");
    ASSERT_EQ(::chown("file", 65534, 65534), 0);
    ASSERT_EQ(::chmod("file", 0640), 0);
    ASSERT_OK(files::WriteWholeFile("file", AsBytes("new"), access, OwnerOnlyBits(access)));
    struct stat info = StatOf("file");
    bool kept = access == files::Access::kKeepBits;
    EXPECT_EQ(info.st_uid, kept ? 65534u : 0u);
    EXPECT_EQ(info.st_gid, kept ? 65534u : ::getegid());
    EXPECT_EQ(info.st_mode & 07777, kept ? 0640u : 0600u);
  }
}

// ---------------------------------------------------------------------------
// What a killed earlier write left beside a name.

TEST(FilesLeftoverNewFiles, OnlyTheUsersRegularFilesOfTheHiddenNamesGo) {
  testing::ScratchDir dir;
  const bool root = ::geteuid() == 0;
  std::filesystem::create_directory("sub");
  struct Entry {
    const char* name;
    bool removed;
  };
  const Entry entries[] = {
      {".file.0123456789abcdef", true},      {".file.fedcba9876543210", true},
      {".file.0123456789ABCDEF", false},   // upper case
      {".file.0123456789abcde", false},    // 15 digits
      {".file.0123456789abcdef0", false},  // 17
      {".file.0123456789abcdeg", false},     {".file0123456789abcdef0", false},
      {"file.0123456789abcdef", false},      {".fil.0123456789abcdef", false},
      {".files.0123456789abcdef", false},    {".other.0123456789abcdef", false},
      {"sub/.file.0123456789abcdef", false},  // beside another name
  };
  for (const Entry& e : entries) testing::WriteFileText(e.name, "leftover");
  // Of the right shape, but not a regular file of the user.
  std::filesystem::create_symlink("target", ".file.1111111111111111");
  testing::WriteFileText("target", "target");
  std::filesystem::create_directory(".file.2222222222222222");
  ASSERT_EQ(::mkfifo(".file.3333333333333333", 0600), 0);
  // Another user's file, where root can make one; else the user's own.
  testing::WriteFileText(".file.4444444444444444", "another user's");
  if (root) {
    ASSERT_EQ(::chown(".file.4444444444444444", 65534, 65534), 0);
  }
  // A second name of a file, and a hidden name that shares its file with
  // another of the same shape: no new file the writer made has two.
  testing::WriteFileText("kept", "kept");
  std::filesystem::create_hard_link("kept", ".file.5555555555555555");
  testing::WriteFileText(".file.6666666666666666", "twice");
  std::filesystem::create_hard_link(".file.6666666666666666", ".file.7777777777777777");

  files::RemoveLeftoverNewFiles("file");

  for (const Entry& e : entries) EXPECT_EQ(!std::filesystem::exists(e.name), e.removed) << e.name;
  EXPECT_TRUE(std::filesystem::is_symlink(".file.1111111111111111"));
  EXPECT_EQ(testing::ReadFileText("target"), "target");
  EXPECT_TRUE(std::filesystem::is_directory(".file.2222222222222222"));
  EXPECT_TRUE(std::filesystem::is_fifo(".file.3333333333333333"));
  EXPECT_EQ(std::filesystem::exists(".file.4444444444444444"), root) << "another user's file";
  for (const char* name :
       {".file.5555555555555555", ".file.6666666666666666", ".file.7777777777777777", "kept"}) {
    EXPECT_TRUE(std::filesystem::exists(name)) << name;
  }
  EXPECT_EQ(std::filesystem::hard_link_count("kept"), 2u);

  // The name's own directory is searched, and no other.
  files::RemoveLeftoverNewFiles("sub/file");
  EXPECT_FALSE(std::filesystem::exists("sub/.file.0123456789abcdef"));
  EXPECT_TRUE(std::filesystem::exists(".file.0123456789ABCDEF"));
}

// ---------------------------------------------------------------------------
// The ending signals held, and the handler's slots.

sigset_t CurrentMask() {
  sigset_t mask;
  ::sigprocmask(SIG_SETMASK, nullptr, &mask);
  return mask;
}

// A hold blocks every ending signal, real-time ones included, and nested
// holds keep them blocked until the outer ends; its end gives back the mask
// it found, in both directions: what was blocked before stays blocked, the
// ending signals are free again.
TEST(FilesEndingSignalsHeld, BlocksEveryEndingSignalAndPutsBackTheMaskItFound) {
  sigset_t before;
  sigemptyset(&before);
  sigaddset(&before, SIGUSR1);
  sigaddset(&before, SIGCHLD);
  sigset_t saved;
  ASSERT_EQ(::sigprocmask(SIG_SETMASK, &before, &saved), 0);
  std::vector<int> notHeld, notHeldAfterInner;
  {
    files::EndingSignalsHeld held;
    sigset_t mask = CurrentMask();
    files::ForEachEndingSignal([&](int s) {
      if (sigismember(&mask, s) != 1) notHeld.push_back(s);
    });
    { files::EndingSignalsHeld inner; }
    mask = CurrentMask();
    files::ForEachEndingSignal([&](int s) {
      if (sigismember(&mask, s) != 1) notHeldAfterInner.push_back(s);
    });
  }
  sigset_t after = CurrentMask();
  ::sigprocmask(SIG_SETMASK, &saved, nullptr);
  EXPECT_EQ(notHeld, std::vector<int>{});
  EXPECT_EQ(notHeldAfterInner, std::vector<int>{});
  EXPECT_EQ(sigismember(&after, SIGUSR1), 1);
  EXPECT_EQ(sigismember(&after, SIGCHLD), 1);
  for (int s : {SIGTERM, SIGINT, SIGHUP, SIGRTMIN}) EXPECT_EQ(sigismember(&after, s), 0) << s;
}

// A write makes no hidden name that the handler could not find: where every
// slot is taken, it fails before any file is made.
TEST(FilesPendingNewFiles, WriteWithEverySlotTakenMakesNoFile) {
  testing::ScratchDir dir;
  WriterReset reset;
  files::SetUnnamedNewFilesForTesting(false);
  std::vector<int> slots;
  for (int i = 0; i < files::kMaxPendingNewFiles; ++i) {
    slots.push_back(files::SetPendingNewFile("./.taken." + std::to_string(i)));
  }
  auto written = files::WriteWholeFile("file", Bytes(10, 'x'));
  for (int slot : slots) files::ClearPendingNewFile(slot);
  EXPECT_EQ(std::count(slots.begin(), slots.end(), -1), 0);
  ASSERT_FALSE(written.Ok());
  EXPECT_EQ(written.GetError().Message(), "open file: too many open files");
  EXPECT_EQ(testing::DirectoryListing(), std::vector<std::string>{});
  // Freed, the slots serve again.
  EXPECT_OK(files::WriteWholeFile("file", Bytes(10, 'x')));
}

}  // namespace
}  // namespace sm2
