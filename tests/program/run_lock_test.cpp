// SPDX-License-Identifier: MIT
// One run at a time in a directory: a run takes an exclusive lock on the
// working directory before it removes leftovers and writes the key pair,
// and holds it to its end. The built program, run whole.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "keyfile/key_file.h"
#include "support/interface.h"
#include "support/support.h"

namespace sm2 {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::ReadFileText;
using testing::RunCommand;
using testing::ScratchDir;

constexpr uid_t kNobody = 65534;

// Starts the program in the working directory, its log to `log`, as the
// unprivileged user where the tests run as root; its pid.
pid_t StartRun(const std::string& log, const std::vector<std::string>& environment = {}) {
  std::string binary = testing::SelftestBinaryPath();
  std::vector<std::string> variables = environment;
  for (char** variable = environ; *variable != nullptr; ++variable) variables.push_back(*variable);
  std::vector<char*> envp;
  for (std::string& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(126);
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(126);
    }
    char* argv[] = {binary.data(), nullptr};
    ::execve(binary.c_str(), argv, envp.data());
    ::_exit(127);
  }
  EXPECT_GT(pid, 0);
  return pid;
}

// The run's wait status; a run that has not ended within two minutes (one
// that waits for a lock it never gets) is killed, and fails the test.
int WaitFor(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 1200; ++i) {
    pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) return status;
    EXPECT_EQ(ended, 0);
    if (ended != 0) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ADD_FAILURE() << "run " << pid << " never ended";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return status;
}

bool EndedDone(int status, const std::string& log) {
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && log.ends_with(" done\n");
}

std::vector<std::string> HiddenEntries() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(".")) {
    std::string name = entry.path().filename().string();
    if (name.starts_with(".")) names.push_back(name);
  }
  return names;
}

// Whether the key files on disk belong together: the public key file holds
// the point of the private key file's d.
bool PairMatches() {
  auto privateKey = keyfile::DecodePrivateKeyFile(ReadFileBytes(testing::kPrivateKeyFile));
  auto publicKey = keyfile::DecodePublicKeyFile(ReadFileBytes(testing::kPublicKeyFile));
  return privateKey && publicKey &&
         testing::OwnPointHex(*privateKey) == testing::PointHex(publicKey->point);
}

// Whether a process of that pid waits for a flock(2) lock: /proc/locks
// lists such a request behind the lock it waits for, marked "->".
bool WaitsForALock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  std::regex waiting(R"(^\d+: -> FLOCK +ADVISORY +WRITE +)" + std::to_string(pid) + " ");
  for (std::string line; std::getline(locks, line);) {
    if (std::regex_search(line, waiting)) return true;
  }
  return false;
}

class RunLockTest : public ::testing::Test {
 protected:
  // The directory and the picture are the unprivileged user's, who runs
  // the program.
  void SetUp() override {
    picture_ = ReadFileBytes(testing::ExamplePicturePath());
    testing::WriteFileBytes(testing::kPictureFile, picture_);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(".", kNobody, kNobody), 0);
      ASSERT_EQ(::chown(testing::kPictureFile, kNobody, kNobody), 0);
    }
  }

  // Holds the lock a run takes, as another run would.
  struct HeldLock {
    HeldLock() : fd(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
      EXPECT_GE(fd, 0);
      EXPECT_EQ(::flock(fd, LOCK_EX), 0);
    }
    ~HeldLock() { Release(); }
    void Release() {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
    int fd;
  };

  ScratchDir outside_;
  ScratchDir dir_;
  Bytes picture_;
};

// Runs started together in one directory: every one ends "done", and what
// they leave is one run's, whole: a pair that belongs together, the
// picture restored, and no new file of any of them beside the names.
TEST_F(RunLockTest, RunsStartedTogetherAllPass) {
  constexpr int kRuns = 8;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<pid_t> runs;
    for (int i = 0; i < kRuns; ++i) {
      runs.push_back(StartRun(outside_.Path() + "/log" + std::to_string(i)));
    }
    for (int i = 0; i < kRuns; ++i) {
      int status = WaitFor(runs[static_cast<std::size_t>(i)]);
      std::string log = ReadFileText(outside_.Path() + "/log" + std::to_string(i));
      EXPECT_TRUE(EndedDone(status, log)) << "run " << i << ": " << status << "\n" << log;
    }
    EXPECT_TRUE(HiddenEntries().empty()) << HiddenEntries().front();
    EXPECT_TRUE(PairMatches());
    EXPECT_EQ(ReadFileBytes(testing::kDecryptedFile), picture_);
  }
}

// A run waits while the directory is locked, before it removes a dead
// run's leftover or writes anything, and goes on once the lock is free.
TEST_F(RunLockTest, RunWaitsForTheLockBeforeItTouchesTheDirectory) {
  const std::string leftover = ".private_key.pem.0123456789abcdef";
  testing::WriteFileText(leftover, "leftover");
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(leftover.c_str(), kNobody, kNobody), 0);
  }
  HeldLock held;
  std::string log = outside_.Path() + "/log";
  pid_t run = StartRun(log);
  ASSERT_GT(run, 0);
  bool waiting = false;
  for (int i = 0; i < 600 && !(waiting = WaitsForALock(run)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(waiting) << "the run never asked for the lock";
  EXPECT_TRUE(fs::exists(leftover));
  EXPECT_EQ(testing::DirectoryListing(),
            (std::vector<std::string>{leftover, testing::kPictureFile}));
  EXPECT_EQ(ReadFileText(log), "") << "the self-tests log nothing";
  held.Release();
  int status = WaitFor(run);
  EXPECT_TRUE(EndedDone(status, ReadFileText(log))) << ReadFileText(log);
  EXPECT_FALSE(fs::exists(leftover));
}

// What takes no lock, and so ends while another run holds it: the usage,
// the version, and a run whose self-tests fail, which writes nothing.
TEST_F(RunLockTest, UsageVersionAndFailedSelfTestsTakeNoLock) {
  HeldLock held;
  // As an ordinary user where the suite runs as root; the broken libcrypto
  // is preloaded into the program alone.
  const std::string user =
      ::geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
  const std::string binary = "'" + testing::SelftestBinaryPath() + "'";
  const struct {
    const char* name;
    std::string command;
    int status;
    const char* output;  // a pattern of standard output and error
  } cases[] = {
      {"usage", user + binary + " --help", 0, "^Usage"},
      {"version", user + binary + " --version", 0, "^sm2-selftest "},
      {"broken SM3",
       user + "env LD_PRELOAD='" SM2_BROKEN_PRIMITIVES "' SM2_BROKEN_PRIMITIVE=SM3 " + binary, 1,
       "self test failed, err: SM3 known answer differs\n$"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = RunCommand("timeout 60 " + c.command, true);
    EXPECT_EQ(result.status, c.status) << result.output;
    EXPECT_TRUE(std::regex_search(result.output, std::regex(c.output))) << result.output;
  }
}

// Where the lock cannot be had, the run goes on unlocked: a file system
// that refuses locks, a directory the user may write but not read.
TEST_F(RunLockTest, WithoutALockTheRunGoesOn) {
  for (const char* calls : {"flock:37", "flock:22", "flock:95"}) {
    SCOPED_TRACE(calls);
    std::string log = outside_.Path() + "/log";
    pid_t run =
        StartRun(log, {"LD_PRELOAD=" SM2_FAILING_CALLS, std::string("SM2_FAIL_CALLS=") + calls});
    int status = WaitFor(run);
    EXPECT_TRUE(EndedDone(status, ReadFileText(log))) << ReadFileText(log);
  }
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run as uid 65534 here";
  for (const auto& entry : fs::directory_iterator(".")) {
    if (entry.path().filename() != testing::kPictureFile) fs::remove(entry.path());
  }
  ASSERT_EQ(::chown(".", kNobody, kNobody), 0);
  ASSERT_EQ(::chmod(".", 0300), 0);
  HeldLock held;  // root may open the directory; the run cannot, and does not wait
  auto result = RunCommand("cd '" + dir_.Path() + "' && setpriv --reuid=65534 --regid=65534 " +
                               "--clear-groups timeout 60 '" + testing::SelftestBinaryPath() + "'",
                           true);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_TRUE(result.output.ends_with(" done\n")) << result.output;
  ASSERT_EQ(::chmod(".", 0700), 0);
}

}  // namespace
}  // namespace sm2
