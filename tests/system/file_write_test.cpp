// SPDX-License-Identifier: MIT
// A write that a signal or a file-size limit stops midway leaves the old
// file and no copy of the new content beside it.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support/support.h"
#include "system/files.h"
#include "system/files_testing.h"
#include "system/process.h"

namespace sm2 {
namespace {

using testing::DirectoryListing;
using testing::ReadFileText;
using testing::ScratchDir;
using testing::WriteFileText;

const Bytes kContent(64 * 1024, 'n');

// How the writer gives the new file its name, and how a test names that.
struct Scheme {
  bool unnamed;
  const char* name;
};
constexpr Scheme kSchemes[] = {{true, "unnamed"}, {false, "named"}};

constexpr uid_t kNobody = 65534;

// In a child, where the tests run as root: the rest of it as the
// unprivileged user, whose the directory is (see FileWriteInterruptedTest).
void AsAnOrdinaryUser() {
  if (::geteuid() == 0 &&
      (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
    ::_exit(2);
  }
}

// Death tests fork without re-running the test, so that the parent looks
// at what the child left in this very directory. The directory and the
// file are the unprivileged user's, for the children that write as that
// user.
class FileWriteInterruptedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedStyle_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    WriteFileText("file", "old");
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(".", kNobody, kNobody), 0);
      ASSERT_EQ(::chown("file", kNobody, kNobody), 0);
    }
  }
  void TearDown() override { GTEST_FLAG_SET(death_test_style, savedStyle_); }

  void ExpectOnlyTheOldFile() {
    EXPECT_EQ(DirectoryListing(), std::vector<std::string>{"file"});
    EXPECT_EQ(ReadFileText("file"), "old");
  }

  ScratchDir dir_;
  std::string savedStyle_;
};

int signalMidWrite = 0;

// Writes half of the first piece, then the signal comes, once: a process
// that outlives it goes on writing.
ssize_t HalfThenSignal(const std::string&, int fd, const void* data, std::size_t size) {
  static bool raised = false;
  ssize_t n = ::write(fd, data, size / 2);
  if (!std::exchange(raised, true)) ::raise(signalMidWrite);
  return n;
}

// In the child: the process as the program sets it up, then a write of
// `file`, as an ordinary user, that `signalNumber` stops midway.
void WriteStoppedBy(int signalNumber, bool unnamed) {
  AsAnOrdinaryUser();
  HardenProcess();
  files::SetUnnamedNewFilesForTesting(unnamed);
  signalMidWrite = signalNumber;
  files::SetWriteCallForTesting(HalfThenSignal);
  static_cast<void>(files::WriteWholeFile("file", kContent));
  ::_exit(0);  // not reached
}

// Every signal whose default action ends the process, by signal(7): the
// requests to end, the faults, the rare ones, and the real-time signals.
// SIGPIPE and SIGXFSZ are not among them: the process ignores them.
std::vector<int> SignalsThatEndTheProcess() {
  std::vector<int> signals = {SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,
                              SIGFPE,  SIGUSR1,   SIGSEGV, SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT,
                              SIGXCPU, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSYS};
  for (int n = SIGRTMIN; n <= SIGRTMAX; ++n) signals.push_back(n);
  return signals;
}

// A signal that ends the process removes the new file's name first, and
// the process ends by that signal all the same.
TEST_F(FileWriteInterruptedTest, EndingSignalLeavesOnlyTheOldFile) {
  for (int signalNumber : SignalsThatEndTheProcess()) {
    for (Scheme scheme : kSchemes) {
      SCOPED_TRACE(std::to_string(signalNumber) + " (" + strsignal(signalNumber) + "), " +
                   scheme.name);
      EXPECT_EXIT(WriteStoppedBy(signalNumber, scheme.unnamed),
                  ::testing::KilledBySignal(signalNumber), "^$");
      ExpectOnlyTheOldFile();
    }
  }
}

// Real faults, not sent ones: a bad address, and a stack that overflows,
// whose handler finds no room on the stack that overflowed.
ssize_t HalfThenBadAddress(const std::string&, int fd, const void* data, std::size_t size) {
  ssize_t n = ::write(fd, data, size / 2);
  *static_cast<volatile int*>(nullptr) = 1;
  return n;
}

// Recurses until the stack is gone; the bound only keeps the compiler from
// calling the recursion endless.
[[gnu::noinline]] int Overflow(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  if (depth == INT32_MAX) return frame[0];
  return Overflow(depth + 1) + frame[0];
}

ssize_t HalfThenStackOverflow(const std::string&, int fd, const void* data, std::size_t size) {
  ssize_t n = ::write(fd, data, size / 2);
  const rlimit small{256 * 1024, 256 * 1024};
  ::setrlimit(RLIMIT_STACK, &small);
  return n + Overflow(0);
}

TEST_F(FileWriteInterruptedTest, FaultLeavesOnlyTheOldFile) {
  if (testing::kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer reports the fault itself and ends the process its own way";
  for (files::WriteCall fault : {HalfThenBadAddress, HalfThenStackOverflow}) {
    for (Scheme scheme : kSchemes) {
      SCOPED_TRACE(std::string(fault == HalfThenBadAddress ? "bad address, " : "stack overflow, ") +
                   scheme.name);
      EXPECT_EXIT(
          {
            AsAnOrdinaryUser();
            HardenProcess();
            files::SetUnnamedNewFilesForTesting(scheme.unnamed);
            files::SetWriteCallForTesting(fault);
            static_cast<void>(files::WriteWholeFile("file", kContent));
            ::_exit(0);
          },
          ::testing::KilledBySignal(SIGSEGV), "^$");
      ExpectOnlyTheOldFile();
    }
  }
}

// SIGKILL cannot be caught: an unnamed new file goes with the process; a
// named one stays, and is what the next run removes.
TEST_F(FileWriteInterruptedTest, KillLeavesNothingUnnamedAndALeftoverNamed) {
  for (Scheme scheme : kSchemes) {
    SCOPED_TRACE(scheme.name);
    EXPECT_EXIT(WriteStoppedBy(SIGKILL, scheme.unnamed), ::testing::KilledBySignal(SIGKILL), "");
    if (!scheme.unnamed) {
      auto names = DirectoryListing();
      ASSERT_EQ(names.size(), 2u);
      EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(\.file\.[0-9a-f]{16})"))) << names[0];
      // The next run, as the same user, removes it.
      EXPECT_EXIT(
          {
            AsAnOrdinaryUser();
            files::RemoveLeftoverNewFiles("file");
            ::_exit(0);
          },
          ::testing::ExitedWithCode(0), "");
    }
    ExpectOnlyTheOldFile();
  }
}

// In the child: the process as the program sets it up, then a write of
// `file` under a file-size limit far below its content; its error text on
// standard error.
void WriteUnderFileSizeLimit(bool unnamed) {
  HardenProcess();
  files::SetUnnamedNewFilesForTesting(unnamed);
  const rlimit limit{1000, 1000};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
  auto written = files::WriteWholeFile("file", kContent);
  std::fputs(written.Ok() ? "written" : written.GetError().Message().c_str(), stderr);
  ::_exit(3);
}

// Past a file-size limit the write fails with EFBIG and its error text,
// where SIGXFSZ would have ended the process.
TEST_F(FileWriteInterruptedTest, FileSizeLimitFailsTheWriteAsFileTooLarge) {
  if (testing::kCoverageBuild)
    GTEST_SKIP() << "the coverage build writes its counters past the file-size limit";
  for (Scheme scheme : kSchemes) {
    SCOPED_TRACE(scheme.name);
    EXPECT_EXIT(WriteUnderFileSizeLimit(scheme.unnamed), ::testing::ExitedWithCode(3),
                "^write file: file too large$");
    ExpectOnlyTheOldFile();
  }
}

}  // namespace
}  // namespace sm2
