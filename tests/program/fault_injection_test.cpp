// SPDX-License-Identifier: MIT
// Hostile surroundings: files the run writes that cannot be written, files
// it reads that are directories, cut short or far too big, and a working
// directory the process may not create files in.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "codec/base64.h"
#include "steps/steps.h"
#include "support/hostile_pem.h"
#include "support/interface.h"
#include "support/support.h"
#include "system/files.h"
#include "system/files_testing.h"

namespace sm2 {
namespace {

using steps::CheckImage;
using steps::GenerateKeyPairs;
using steps::GetSM2KeyPair;
using steps::TestImageDecrypt;
using steps::TestImageEncrypt;
using steps::TestTextEncryptAndDecrypt;

namespace fs = std::filesystem;
using testing::DirectoryListing;
using testing::KeyLoadFailurePattern;
using testing::LogLinePattern;
using testing::OnlyLine;
using testing::ReadFileBytes;
using testing::ScratchDir;
using testing::WriteFileBytes;
using testing::WriteFileText;

constexpr uid_t kNobody = 65534;
constexpr std::size_t kMegabyte = 1 << 20;

// The bytes of the named files, by name.
std::map<std::string, Bytes> Snapshot(const std::vector<std::string>& names) {
  std::map<std::string, Bytes> files;
  for (const auto& name : names) files[name] = ReadFileBytes(name);
  return files;
}

// Gives up root for the unprivileged user, for good. False if that fails.
bool DropToNobody() {
  if (::geteuid() != 0) return true;  // unprivileged already
  return ::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0;
}

// Whether a child can run unprivileged, tried in a child of its own.
bool CanRunUnprivileged() {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(DropToNobody() && ::geteuid() != 0 ? 0 : 1);
  int status = 0;
  return pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// Makes the unprivileged user the owner of the directory and its files.
void GiveAllToNobody() {
  if (::geteuid() != 0) return;
  ASSERT_EQ(::chown(".", kNobody, kNobody), 0);
  for (const auto& name : DirectoryListing()) ASSERT_EQ(::chown(name.c_str(), kNobody, kNobody), 0);
}

// A directory after a complete run: both key files, the picture, the
// encrypted image file and the restored picture. Death tests fork without
// re-running the test, so that the parent can look at what the dying step
// left in this very directory.
class FaultInjectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedStyle_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    fs::copy_file(testing::ExamplePicturePath(), testing::kPictureFile);
  }
  void TearDown() override { GTEST_FLAG_SET(death_test_style, savedStyle_); }

  static void CompleteRun() {
    GenerateKeyPairs(testing::TestRandom());
    TestImageEncrypt();
    TestImageDecrypt();
  }

  ScratchDir dir_;
  std::string savedStyle_;
};

// ---------------------------------------------------------------------------
// Files the run writes.

struct WriteFault {
  const char* file;
  void (*step)();
  const char* fatalPrefix;
  std::vector<std::string> untouched;
};

void PrintTo(const WriteFault& fault, std::ostream* os) { *os << fault.file; }

const WriteFault kWriteFaults[] = {
    {testing::kPrivateKeyFile,
     [] { GenerateKeyPairs(); },
     "write private key to file failed, err: ",
     {testing::kPublicKeyFile, testing::kPictureFile}},
    {testing::kPublicKeyFile,
     [] { GenerateKeyPairs(); },
     "write public key to file failed, err: ",
     {testing::kPictureFile}},
    {testing::kEncryptedFile,
     TestImageEncrypt,
     "write encrypted image to file failed, err: ",
     {testing::kPrivateKeyFile, testing::kPublicKeyFile, testing::kPictureFile}},
    {testing::kDecryptedFile,
     TestImageDecrypt,
     "write decrypted image to file failed, err: ",
     {testing::kPrivateKeyFile, testing::kPublicKeyFile, testing::kPictureFile,
      testing::kEncryptedFile}},
};

// The files a failed write leaves as they were: its own and those the step
// has not written yet.
std::vector<std::string> KeptBy(const WriteFault& fault) {
  std::vector<std::string> kept = fault.untouched;
  kept.push_back(fault.file);
  return kept;
}

class FaultInjectionWriteTest : public FaultInjectionTest,
                                public ::testing::WithParamInterface<WriteFault> {};

TEST_P(FaultInjectionWriteTest, DirectoryInThePlaceOfTheFileFailsAtOpen) {
  const WriteFault& fault = GetParam();
  CompleteRun();
  fs::remove(fault.file);
  fs::create_directory(fault.file);
  WriteFileText(std::string(fault.file) + "/kept", "kept");
  auto before = Snapshot(fault.untouched);

  EXPECT_EXIT(fault.step(), ::testing::ExitedWithCode(1),
              OnlyLine(std::string(fault.fatalPrefix) + "open " + fault.file + ": is a directory"));
  EXPECT_EQ(Snapshot(fault.untouched), before);
  EXPECT_TRUE(fs::is_directory(fault.file));
  EXPECT_EQ(ReadFileBytes(std::string(fault.file) + "/kept"), ToBytes(AsBytes("kept")));
}

// Writes that break off, on the way to the file named here and no other:
// half the bytes and then a full disk, or a write that takes nothing. The
// name keeps its old file, and the new one goes.
std::string brokenFile;

ssize_t HalfThenNoSpace(const std::string& name, int fd, const void* data, std::size_t size) {
  static bool wroteHalf = false;
  if (name != brokenFile) return ::write(fd, data, size);
  if (std::exchange(wroteHalf, true)) {
    errno = ENOSPC;
    return -1;
  }
  return ::write(fd, data, size / 2);
}

ssize_t NoProgress(const std::string& name, int fd, const void* data, std::size_t size) {
  return name == brokenFile ? 0 : ::write(fd, data, size);
}

struct BrokenWrite {
  files::WriteCall call;
  const char* text;
};

// In both of the writer's schemes: the new file without a name until it is
// complete, and with a hidden one from the start.
TEST_P(FaultInjectionWriteTest, BrokenOffWriteLeavesTheOldFileAndNoOther) {
  const WriteFault& fault = GetParam();
  CompleteRun();
  for (bool unnamed : {true, false}) {
    for (BrokenWrite broken : {BrokenWrite{HalfThenNoSpace, "no space left on device"},
                               BrokenWrite{NoProgress, "input/output error"}}) {
      SCOPED_TRACE(std::string(broken.text) + (unnamed ? ", unnamed" : ", named"));
      auto names = DirectoryListing();
      auto before = Snapshot(KeptBy(fault));
      brokenFile = fault.file;
      files::SetWriteCallForTesting(broken.call);
      files::SetUnnamedNewFilesForTesting(unnamed);
      EXPECT_EXIT(
          {
            ::alarm(30);  // a write retried forever ends in SIGALRM, not in the expected exit
            fault.step();
          },
          ::testing::ExitedWithCode(1),
          OnlyLine(std::string(fault.fatalPrefix) + "write " + fault.file + ": " + broken.text));
      files::SetWriteCallForTesting(nullptr);
      files::SetUnnamedNewFilesForTesting(true);
      EXPECT_EQ(Snapshot(KeptBy(fault)), before);
      EXPECT_EQ(DirectoryListing(), names) << "no new file is left behind";
    }
  }
}

// A link to a file outside: the link is replaced, the file is left alone.
TEST_P(FaultInjectionWriteTest, SymbolicLinkIsReplacedNotFollowed) {
  const WriteFault& fault = GetParam();
  CompleteRun();
  fs::create_directory("outside");
  WriteFileText("outside/file", "outside");
  fs::remove(fault.file);
  fs::create_symlink("outside/file", fault.file);
  fault.step();
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(fault.file)));
  EXPECT_EQ(ReadFileBytes("outside/file"), ToBytes(AsBytes("outside")));
}

// A second name of the picture: the picture keeps its bytes.
TEST_P(FaultInjectionWriteTest, HardLinkToThePictureIsReplaced) {
  const WriteFault& fault = GetParam();
  CompleteRun();
  Bytes picture = ReadFileBytes(testing::kPictureFile);
  fs::remove(fault.file);
  fs::create_hard_link(testing::kPictureFile, fault.file);
  fault.step();
  EXPECT_EQ(ReadFileBytes(testing::kPictureFile), picture);
  EXPECT_EQ(fs::hard_link_count(testing::kPictureFile), 1u);
  EXPECT_EQ(fs::hard_link_count(fault.file), 1u);
}

// Runs the step as the unprivileged user: its write of the fault's file
// is refused with `text`, and nothing in the directory changes.
void ExpectRefusedToNobody(const WriteFault& fault, const std::string& text) {
  auto names = DirectoryListing();
  auto before = Snapshot(KeptBy(fault));
  EXPECT_EXIT(
      {
        if (!DropToNobody()) ::_exit(2);
        fault.step();
      },
      ::testing::ExitedWithCode(1),
      OnlyLine(std::string(fault.fatalPrefix) + "open " + fault.file + ": " + text));
  EXPECT_EQ(Snapshot(KeptBy(fault)), before);
  EXPECT_EQ(DirectoryListing(), names) << "no new file is left behind";
}

// The user's own file whose bits deny writing it: refused, as its open
// would be, though the directory would let it be replaced.
TEST_P(FaultInjectionWriteTest, FileTheUserMayNotWriteIsRefused) {
  if (!CanRunUnprivileged()) GTEST_SKIP() << "cannot run as an unprivileged user here";
  const WriteFault& fault = GetParam();
  CompleteRun();
  GiveAllToNobody();
  fs::permissions(fault.file,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  ExpectRefusedToNobody(fault, "permission denied");
}

// A directory at the name that the user may not write: refused as a
// directory, as its open would be, not for its bits.
TEST_P(FaultInjectionWriteTest, DirectoryTheUserMayNotWriteIsADirectory) {
  if (!CanRunUnprivileged()) GTEST_SKIP() << "cannot run as an unprivileged user here";
  const WriteFault& fault = GetParam();
  CompleteRun();
  GiveAllToNobody();
  fs::remove(fault.file);
  fs::create_directory(fault.file);
  fs::permissions(fault.file, fs::perms::owner_read | fs::perms::owner_exec |
                                  fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  auto names = DirectoryListing();
  EXPECT_EXIT(
      {
        if (!DropToNobody()) ::_exit(2);
        fault.step();
      },
      ::testing::ExitedWithCode(1),
      OnlyLine(std::string(fault.fatalPrefix) + "open " + fault.file + ": is a directory"));
  EXPECT_TRUE(fs::is_directory(fault.file));
  EXPECT_EQ(DirectoryListing(), names) << "no new file is left behind";
}

// Another user's file, writable by all, in a sticky directory that all may
// write: the run may not replace it, and does not write into it.
TEST_P(FaultInjectionWriteTest, PlantedFileOfAnotherUserIsRefused) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "needs root, to plant a file of another user and run as uid 65534";
  if (!CanRunUnprivileged()) GTEST_SKIP() << "cannot run as an unprivileged user here";
  const WriteFault& fault = GetParam();
  CompleteRun();
  GiveAllToNobody();
  ASSERT_EQ(::chown(dir_.Path().c_str(), 0, 0), 0);
  fs::permissions(dir_.Path(), fs::perms::all | fs::perms::sticky_bit);
  ASSERT_EQ(::chown(fault.file, 0, 0), 0);
  fs::permissions(fault.file, fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::group_write |
                                  fs::perms::others_read | fs::perms::others_write);
  ExpectRefusedToNobody(fault, "operation not permitted");
}

INSTANTIATE_TEST_SUITE_P(, FaultInjectionWriteTest, ::testing::ValuesIn(kWriteFaults));

// A failed public key write leaves the private key file as it was: the
// pair is replaced as a pair or not at all.
TEST_F(FaultInjectionTest, PublicKeyWriteFailureLeavesTheOldPrivateKey) {
  CompleteRun();
  Bytes oldPrivateKey = ReadFileBytes(testing::kPrivateKeyFile);
  fs::remove(testing::kPublicKeyFile);
  fs::create_directory(testing::kPublicKeyFile);
  auto names = DirectoryListing();
  EXPECT_EXIT(GenerateKeyPairs(), ::testing::ExitedWithCode(1), "write public key to file failed");
  EXPECT_EQ(ReadFileBytes(testing::kPrivateKeyFile), oldPrivateKey);
  EXPECT_EQ(DirectoryListing(), names) << "no new file is left behind";
}

// A private key file planted by someone who keeps it open: the key goes to
// a new file of the running user, for the owner alone, never into theirs.
TEST_F(FaultInjectionTest, PlantedPrivateKeyFileNeverSeesTheKey) {
  WriteFileText(testing::kPrivateKeyFile, "planted");
  fs::permissions(testing::kPrivateKeyFile, fs::perms::all);
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(testing::kPrivateKeyFile, kNobody, kNobody), 0);
  }
  std::ifstream planted(testing::kPrivateKeyFile);
  GenerateKeyPairs();
  std::string seen((std::istreambuf_iterator<char>(planted)), std::istreambuf_iterator<char>());
  EXPECT_EQ(seen, "planted");
  struct stat info {};
  ASSERT_EQ(::stat(testing::kPrivateKeyFile, &info), 0);
  EXPECT_EQ(info.st_uid, ::geteuid());
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(ReadFileBytes(testing::kPrivateKeyFile).size(), 258u);
}

// Run as root in another user's directory: the files it replaces stay that
// user's, with their bits; the private key file is root's, for root alone.
TEST_F(FaultInjectionTest, RootRunInAnotherUsersDirectoryKeepsTheirOwners) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run in another user's directory";
  CompleteRun();
  GiveAllToNobody();
  ASSERT_EQ(::chmod(testing::kPublicKeyFile, 0664), 0);
  CompleteRun();
  for (const char* name :
       {testing::kPublicKeyFile, testing::kEncryptedFile, testing::kDecryptedFile}) {
    struct stat info {};
    ASSERT_EQ(::stat(name, &info), 0);
    EXPECT_EQ(info.st_uid, kNobody) << name;
    EXPECT_EQ(info.st_gid, kNobody) << name;
  }
  struct stat info {};
  ASSERT_EQ(::stat(testing::kPublicKeyFile, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0664u);
  ASSERT_EQ(::stat(testing::kPrivateKeyFile, &info), 0);
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// An ordinary user replacing a file of another user that its bits let it
// write, in a directory it may write: the owner cannot be kept, which is no
// error, and the file becomes the user's own with the bits it had; its
// group is kept where the user is a member of it.
TEST_F(FaultInjectionTest, UnprivilegedRunReplacesAnotherUsersWritableFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to plant a file of another user";
  if (!CanRunUnprivileged()) GTEST_SKIP() << "cannot run as an unprivileged user here";
  constexpr gid_t kUsers = 100;  // a group of the unprivileged user below; root's is not
  CompleteRun();
  GiveAllToNobody();
  for (gid_t group : {kUsers, gid_t{0}}) {
    SCOPED_TRACE("group " + std::to_string(group));
    ASSERT_EQ(::chown(testing::kPublicKeyFile, 0, group), 0);
    ASSERT_EQ(::chmod(testing::kPublicKeyFile, 0666), 0);
    EXPECT_EXIT(
        {
          if (::setgroups(1, &kUsers) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
            ::_exit(2);
          }
          GenerateKeyPairs();
          ::_exit(0);
        },
        ::testing::ExitedWithCode(0), "^$");
    struct stat info {};
    ASSERT_EQ(::stat(testing::kPublicKeyFile, &info), 0);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, group == kUsers ? kUsers : kNobody);
    EXPECT_EQ(info.st_mode & 0777, 0666u);
  }
}

// ---------------------------------------------------------------------------
// A working directory in which the process may not create files.

TEST_F(FaultInjectionTest, UnwritableWorkingDirectoryFailsAtThePrivateKeyFile) {
  if (!CanRunUnprivileged()) GTEST_SKIP() << "cannot run as an unprivileged user here";
  // Readable and searchable for everyone, writable by nobody but root.
  fs::permissions(dir_.Path(), fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
  EXPECT_EXIT(
      {
        if (!DropToNobody()) ::_exit(2);
        GenerateKeyPairs();
      },
      ::testing::ExitedWithCode(1),
      OnlyLine("write private key to file failed, err: open private_key.pem: permission denied"));
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1)
      << "only the picture";
}

// ---------------------------------------------------------------------------
// Files the run reads that are directories.

struct ReadFault {
  const char* file;
  void (*step)();
  std::string expected;  // the whole log, as a pattern
};

void PrintTo(const ReadFault& fault, std::ostream* os) { *os << fault.file; }

std::string KeyFileIsDirectory(const char* file, const char* fatalPrefix) {
  return KeyLoadFailurePattern(testing::kFilesReadLine, fatalPrefix,
                               std::string("read ") + file + ": is a directory");
}

const ReadFault kReadFaults[] = {
    {testing::kPrivateKeyFile, TestTextEncryptAndDecrypt,
     KeyFileIsDirectory(testing::kPrivateKeyFile, testing::kPrivateReadLine)},
    {testing::kPublicKeyFile, TestImageEncrypt,
     KeyFileIsDirectory(testing::kPublicKeyFile, testing::kPublicReadLine)},
    {testing::kPictureFile, TestImageEncrypt,
     OnlyLine("read image file failed, err: read superman.jpg: is a directory")},
    {testing::kEncryptedFile, TestImageDecrypt,
     OnlyLine("read encrypted image file failed, err: read superman_encrypted: is a directory")},
    {testing::kDecryptedFile, CheckImage,
     OnlyLine(
         "read decrypted image file failed, err: read superman_decrypted.jpg: is a directory")},
};

class FaultInjectionReadTest : public FaultInjectionTest,
                               public ::testing::WithParamInterface<ReadFault> {};

TEST_P(FaultInjectionReadTest, DirectoryFailsAtRead) {
  const ReadFault& fault = GetParam();
  CompleteRun();
  fs::remove(fault.file);
  fs::create_directory(fault.file);
  EXPECT_EXIT(fault.step(), ::testing::ExitedWithCode(1), fault.expected);
}

INSTANTIATE_TEST_SUITE_P(, FaultInjectionReadTest, ::testing::ValuesIn(kReadFaults));

// ---------------------------------------------------------------------------
// Special files in the place of files the run reads: a FIFO that nobody
// writes to (an open that would wait forever) and a device without end.

struct SpecialFile {
  const char* name;
  const char* file;
  bool fifo;  // else a link to /dev/zero
  void (*step)();
  std::string expected;
  // The limit on reading a file that is not a regular one, lowered from
  // its gigabyte so that the test reads a megabyte; 0 keeps it.
  std::size_t unsizedLimit = 0;
};

void PrintTo(const SpecialFile& special, std::ostream* os) { *os << special.name; }

const SpecialFile kSpecialFiles[] = {
    {"private_key_fifo", testing::kPrivateKeyFile, true, TestTextEncryptAndDecrypt,
     KeyLoadFailurePattern(testing::kPrivatePemLine, testing::kPrivateParserLine,
                           "failed to decode private key")},
    {"public_key_fifo", testing::kPublicKeyFile, true, TestTextEncryptAndDecrypt,
     KeyLoadFailurePattern(testing::kPublicPemLine, testing::kPublicParserLine,
                           "failed to decode public key")},
    {"encrypted_image_fifo", testing::kEncryptedFile, true, TestImageDecrypt,
     OnlyLine("invalid encrypted image with incorrect encrypted length")},
    {"private_key_endless", testing::kPrivateKeyFile, false, TestTextEncryptAndDecrypt,
     KeyLoadFailurePattern(testing::kFilesReadLine, testing::kPrivateReadLine,
                           "read private_key.pem: file too large")},
    {"public_key_endless", testing::kPublicKeyFile, false, TestImageDecrypt,
     KeyLoadFailurePattern(testing::kFilesReadLine, testing::kPublicReadLine,
                           "read public_key.pem: file too large")},
    {"picture_endless", testing::kPictureFile, false, TestImageEncrypt,
     OnlyLine("read image file failed, err: read superman.jpg: file too large"), kMegabyte},
    {"encrypted_image_endless", testing::kEncryptedFile, false, TestImageDecrypt,
     OnlyLine("read encrypted image file failed, err: read superman_encrypted: file too large"),
     kMegabyte},
};

class FaultInjectionSpecialFileTest : public FaultInjectionTest,
                                      public ::testing::WithParamInterface<SpecialFile> {};

TEST_P(FaultInjectionSpecialFileTest, FailsWithoutHanging) {
  const SpecialFile& special = GetParam();
  if (!special.fifo && !fs::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  CompleteRun();
  fs::remove(special.file);
  if (special.fifo) {
    ASSERT_EQ(::mkfifo(special.file, 0644), 0);
  } else {
    fs::create_symlink("/dev/zero", special.file);
  }
  files::SetUnsizedLimitForTesting(special.unsizedLimit);
  EXPECT_EXIT(
      {
        ::alarm(30);  // a hang ends in SIGALRM, not in the expected exit
        special.step();
      },
      ::testing::ExitedWithCode(1), special.expected);
  files::SetUnsizedLimitForTesting(0);
}

INSTANTIATE_TEST_SUITE_P(, FaultInjectionSpecialFileTest, ::testing::ValuesIn(kSpecialFiles),
                         [](const auto& test) { return std::string(test.param.name); });

// A picture of any size is read a piece at a time: one whose text passes
// the size a file may have fails in the write line, "file too large", and
// leaves the encrypted image file of the run before. The limit here is
// the process's (RLIMIT_FSIZE, SIGXFSZ ignored as the run ignores it).
TEST_F(FaultInjectionTest, PictureWhoseTextPassesTheFileSizeLimitFailsToWrite) {
  CompleteRun();
  const Bytes before = ReadFileBytes(testing::kEncryptedFile);
  const auto entries = DirectoryListing();
  WriteFileText(testing::kPictureFile, "");
  fs::resize_file(testing::kPictureFile, 8 * kMegabyte);
  const rlimit oneMegabyte{kMegabyte, kMegabyte};
  EXPECT_EXIT(
      {
        std::signal(SIGXFSZ, SIG_IGN);
        if (::setrlimit(RLIMIT_FSIZE, &oneMegabyte) != 0) ::_exit(2);
        TestImageEncrypt();
      },
      ::testing::ExitedWithCode(1),
      OnlyLine("write encrypted image to file failed, err: write superman_encrypted: file too "
               "large"));
  EXPECT_EQ(ReadFileBytes(testing::kEncryptedFile), before);
  EXPECT_EQ(DirectoryListing(), entries);
}

// The limit on a read: a file of exactly that size is read, one byte more
// is refused, whether its size shows beforehand or not.
TEST_F(FaultInjectionTest, ReadLimitRefusesOneByteMore) {
  for (std::size_t limit : {std::size_t{1000}, std::size_t{70000}}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    WriteFileBytes("file", Bytes(limit, 'x'));
    auto exact = files::ReadWholeFile("file", limit);
    ASSERT_OK(exact);
    EXPECT_EQ(exact->size(), limit);
    WriteFileBytes("file", Bytes(limit + 1, 'x'));
    auto over = files::ReadWholeFile("file", limit);
    ASSERT_FALSE(over.Ok());
    EXPECT_EQ(over.GetError().Message(), "read file: file too large");
    if (fs::exists("/dev/zero")) {
      auto endless = files::ReadWholeFile("/dev/zero", limit);
      ASSERT_FALSE(endless.Ok());
      EXPECT_EQ(endless.GetError().Message(), "read /dev/zero: file too large");
    }
  }
}

// ---------------------------------------------------------------------------
// Key files cut short or grown far beyond their size.

// Deterministic base64 characters, in lines of 64.
Bytes Base64Junk(std::size_t size) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes junk;
  junk.reserve(size);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    junk.push_back(i % 65 == 64 ? '\n' : static_cast<std::uint8_t>(kAlphabet[(state >> 16) & 63]));
  }
  return junk;
}

TEST_F(FaultInjectionTest, TruncatedKeyFilesFailToDecode) {
  CompleteRun();
  const Bytes privateKey = ReadFileBytes(testing::kPrivateKeyFile);
  const Bytes publicKey = ReadFileBytes(testing::kPublicKeyFile);
  for (std::size_t keep :
       {std::size_t{0}, std::size_t{30}, std::size_t{100}, privateKey.size() - 5}) {
    SCOPED_TRACE("private key cut to " + std::to_string(keep) + " bytes");
    WriteFileBytes(testing::kPrivateKeyFile, ByteSpan(privateKey).first(keep));
    EXPECT_EXIT((void)GetSM2KeyPair(), ::testing::ExitedWithCode(1),
                KeyLoadFailurePattern(testing::kPrivatePemLine, testing::kPrivateParserLine,
                                      "failed to decode private key"));
  }
  WriteFileBytes(testing::kPrivateKeyFile, privateKey);
  for (std::size_t keep : {std::size_t{0}, std::size_t{100}, publicKey.size() - 5}) {
    SCOPED_TRACE("public key cut to " + std::to_string(keep) + " bytes");
    WriteFileBytes(testing::kPublicKeyFile, ByteSpan(publicKey).first(keep));
    EXPECT_EXIT((void)GetSM2KeyPair(), ::testing::ExitedWithCode(1),
                KeyLoadFailurePattern(testing::kPublicPemLine, testing::kPublicParserLine,
                                      "failed to decode public key"));
  }
}

// Whatever follows the END line is not read as key material.
TEST_F(FaultInjectionTest, MegabyteOfJunkAfterTheBlocksIsIgnored) {
  CompleteRun();
  auto before = GetSM2KeyPair();
  ASSERT_OK(before);
  for (const char* file : {testing::kPrivateKeyFile, testing::kPublicKeyFile}) {
    Bytes grown = ReadFileBytes(file);
    Append(grown, Base64Junk(kMegabyte));
    WriteFileBytes(file, grown);
  }
  auto after = GetSM2KeyPair();
  ASSERT_OK(after);
  EXPECT_EQ(*after->privateKey.d, *before->privateKey.d);
  EXPECT_EQ(crypto::ToOctets(after->publicKey.point), crypto::ToOctets(before->publicKey.point));
}

// A block of a megabyte decodes, and then fails as DER, not as memory.
TEST_F(FaultInjectionTest, MegabyteBlockFailsAsDer) {
  CompleteRun();
  const Bytes privateKey = ReadFileBytes(testing::kPrivateKeyFile);
  for (const char* label : {"PRIVATE KEY", "PUBLIC KEY"}) {
    SCOPED_TRACE(label);
    WriteFileBytes(testing::kPrivateKeyFile, privateKey);
    Bytes text = ToBytes(AsBytes("-----BEGIN "));
    Append(text, AsBytes(label));
    Append(text, AsBytes("-----\n"));
    Append(text, Base64Junk(kMegabyte / 65 * 65));  // whole lines: no padding needed
    Append(text, AsBytes("\n-----END "));
    Append(text, AsBytes(label));
    Append(text, AsBytes("-----\n"));
    bool isPrivate = std::string_view(label) == "PRIVATE KEY";
    WriteFileBytes(isPrivate ? testing::kPrivateKeyFile : testing::kPublicKeyFile, text);
    const char* parserLine = isPrivate ? testing::kPrivatePemLine : testing::kPublicPemLine;
    const char* fatalLine = isPrivate ? testing::kPrivateParserLine : testing::kPublicParserLine;
    EXPECT_EXIT(
        {
          ::alarm(testing::kLinearTimeAlarmSeconds);
          (void)GetSM2KeyPair();
        },
        ::testing::ExitedWithCode(1),
        "^" + LogLinePattern(parserLine) + "asn1: (syntax|structure) error: [^\n]*\n" +
            LogLinePattern(fatalLine) + "asn1: (syntax|structure) error: [^\n]*\n$");
  }
}

// ---------------------------------------------------------------------------
// An encrypted image file of megabytes of junk.

struct JunkImage {
  const char* name;
  std::function<Bytes()> text;
  std::string expected;
};

void PrintTo(const JunkImage& junk, std::ostream* os) { *os << junk.name; }

// A container of `size` junk bytes whose last four bytes give `length`.
Bytes JunkContainerText(std::size_t size, std::uint32_t length) {
  Bytes container = Base64Junk(size);
  for (std::size_t i = 0; i < 4; ++i)
    container[size - 4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  return base64::Encode(container);
}

const JunkImage kJunkImages[] = {
    {"binary",
     [] {
       Bytes junk(3 * kMegabyte, 0);
       for (std::size_t i = 0; i < junk.size(); ++i)
         junk[i] = static_cast<std::uint8_t>(i * 131 + 7);
       return junk;
     },
     OnlyLine("base64 decode encrypted image failed, err: illegal base64 data at input byte 0")},
    {"length_too_large", [] { return JunkContainerText(3 * kMegabyte, 0xfffffff0u); },
     OnlyLine("invalid encrypted image with incorrect encrypted length")},
    {"no_record", [] { return JunkContainerText(3 * kMegabyte, testing::kHeadRecordMaxBytes); },
     "^" + LogLinePattern("decrypt image failed, err: asn1: ") + "[^\n]*\n$"},
};

class FaultInjectionJunkImageTest : public FaultInjectionTest,
                                    public ::testing::WithParamInterface<JunkImage> {};

TEST_P(FaultInjectionJunkImageTest, FailsWithAClearFatalLine) {
  CompleteRun();
  WriteFileBytes(testing::kEncryptedFile, GetParam().text());
  Bytes restored = ReadFileBytes(testing::kDecryptedFile);
  EXPECT_EXIT(TestImageDecrypt(), ::testing::ExitedWithCode(1), GetParam().expected);
  EXPECT_EQ(ReadFileBytes(testing::kDecryptedFile), restored) << "nothing is written on failure";
}

INSTANTIATE_TEST_SUITE_P(, FaultInjectionJunkImageTest, ::testing::ValuesIn(kJunkImages),
                         [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------
// Under a limit on the address space, a picture far bigger than the limit:
// the step holds a few pieces of it at a time, so a sparse file of 512 MiB
// is sealed within 256 MiB, and a device without end reads up to the limit
// on such files, far above the address space too.

// Allows the process this much address space beyond what it holds now.
void LimitAddressSpace(std::size_t extra) {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  statm >> pages;
  std::size_t now = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  rlimit limit{now + extra, now + extra};
  if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
}

constexpr std::size_t kAddressSpace = std::size_t{256} << 20;

class FaultInjectionAddressSpaceTest : public FaultInjectionTest {
 protected:
  void SetUp() override {
    FaultInjectionTest::SetUp();
    if (testing::kAddressSanitizer)
      GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit allows";
    CompleteRun();
    fs::remove(testing::kPictureFile);
  }
};

TEST_F(FaultInjectionAddressSpaceTest, SparsePictureTwiceTheLimitIsSealed) {
  constexpr std::size_t kPicture = 2 * kAddressSpace;
  WriteFileText(testing::kPictureFile, "");
  fs::resize_file(testing::kPictureFile, kPicture);
  EXPECT_EXIT(
      {
        LimitAddressSpace(kAddressSpace);
        TestImageEncrypt();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "^$");
  // Record, tail and L: the record takes 1120 to 1136 bytes.
  std::uintmax_t text = fs::file_size(testing::kEncryptedFile);
  EXPECT_GE(text,
            base64::EncodedLength(kPicture - testing::kHeadBytes + testing::kLengthBytes + 1120));
  EXPECT_LE(text, base64::EncodedLength(kPicture - testing::kHeadBytes + testing::kLengthBytes +
                                        testing::kHeadRecordMaxBytes));
}

TEST_F(FaultInjectionAddressSpaceTest, EndlessDevicePastTheLimitIsTooLarge) {
  if (!fs::exists("/dev/zero")) GTEST_SKIP() << "no /dev/zero";
  fs::create_symlink("/dev/zero", testing::kPictureFile);
  files::SetUnsizedLimitForTesting(kAddressSpace + kAddressSpace / 2);
  EXPECT_EXIT(
      {
        LimitAddressSpace(kAddressSpace);
        TestImageEncrypt();
      },
      ::testing::ExitedWithCode(1),
      OnlyLine("read image file failed, err: read superman.jpg: file too large"));
  files::SetUnsizedLimitForTesting(0);
}

}  // namespace
}  // namespace sm2
