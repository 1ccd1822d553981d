// What the program settles for itself before the first step, and the guard
// around each step.
#include "system/process.h"

#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <array>
#include <csignal>
#include <new>

#include "steps/run_step.h"
#include "support/support.h"

namespace sm2 {
namespace {

TEST(HardenProcessDeathTest, NoCoreNoDumpSigpipeIgnored) {
  EXPECT_EXIT(
      {
        HardenProcess();
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        struct sigaction pipe {};
        ::sigaction(SIGPIPE, nullptr, &pipe);
        bool hardened = ::prctl(PR_GET_DUMPABLE) == 0 && core.rlim_cur == 0 && core.rlim_max == 0 &&
                        pipe.sa_handler == SIG_IGN;
        ::_exit(hardened ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "^$");
}

bool Ignored(int signalNumber) {
  struct sigaction action {};
  ::sigaction(signalNumber, nullptr, &action);
  return action.sa_handler == SIG_IGN;
}

bool Caught(int signalNumber) {
  struct sigaction action {};
  ::sigaction(signalNumber, nullptr, &action);
  return action.sa_handler != SIG_IGN && action.sa_handler != SIG_DFL;
}

// A file-size limit fails a write instead of ending the process; the
// signals that end it are caught (to remove a pending new file), but for
// one that whoever started the process had it ignore.
TEST(HardenProcessDeathTest, SigxfszIgnoredEndingSignalsCaughtIgnoredOnesKept) {
  EXPECT_EXIT(
      {
        std::signal(SIGHUP, SIG_IGN);
        HardenProcess();
        bool settled = Ignored(SIGXFSZ) && Ignored(SIGHUP) && Caught(SIGINT) && Caught(SIGTERM) &&
                       Caught(SIGQUIT) && Caught(SIGALRM) && Caught(SIGXCPU);
        ::_exit(settled ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "^$");
}

TEST(RunStepDeathTest, FailedAllocationEndsInTheStepsFatalLine) {
  testing::ScratchDir dir;
  EXPECT_EXIT(
      steps::RunStep([] { throw std::bad_alloc(); }, "encrypt image failed, err: %v\n"),
      ::testing::ExitedWithCode(1),
      "^" + testing::LogLinePattern("encrypt image failed, err: cannot allocate memory") + "\n$");
}

// The line is cut to its buffer, never written past it.
TEST(RunStep, OutOfMemoryLineIsCutToItsBuffer) {
  std::array<char, 32> buffer{};
  EXPECT_EQ(steps::OutOfMemoryLine("encrypt image failed, err: %v\n", std::span(buffer).first(16)),
            "encrypt image fa");
  buffer.fill('#');
  EXPECT_EQ(steps::OutOfMemoryLine("err: %v", std::span(buffer).first(7)), "err: ca");
  EXPECT_EQ(buffer[7], '#');
}

TEST(RunStep, AStepThatSucceedsReturns) {
  bool ran = false;
  steps::RunStep([&ran] { ran = true; }, "unused: %v\n");
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace sm2
