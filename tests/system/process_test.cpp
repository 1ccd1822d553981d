// SPDX-License-Identifier: MIT
// What the program settles for itself before the first step (the guard
// around each step is steps/run_step_test.cpp).
#include "system/process.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <new>
#include <string>

#include "crypto/random.h"
#include "keyfile/key_file.h"
#include "support/support.h"

namespace sm2 {
namespace {

TEST(ProcessHardenDeathTest, NoCoreNoDumpSigpipeIgnored) {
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

// Hardens the process, with no memory to lock when not `lockable`, and
// exits 7 when a generated d is held in the secure heap.
[[noreturn]] void ExitSevenWhenDIsInTheSecureHeap(bool lockable) {
  const rlimit noLockedMemory{0, 0};
  if (!lockable) ::setrlimit(RLIMIT_MEMLOCK, &noLockedMemory);
  HardenProcess();
  auto key = keyfile::GenerateKey(crypto::OsRandom);
  ::_exit(key && CRYPTO_secure_allocated(&*key->privateKey.d) == 1 ? 7 : 8);
}

// d is held in the secure heap from the first step on, also where no
// memory may be locked: the heap then works without locked pages.
TEST(ProcessHardenDeathTest, DGoesToTheSecureHeap) {
  for (bool lockable : {true, false}) {
    SCOPED_TRACE(lockable ? "as started" : "with RLIMIT_MEMLOCK 0");
    EXPECT_EXIT(ExitSevenWhenDIsInTheSecureHeap(lockable), ::testing::ExitedWithCode(7), "^$");
  }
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
TEST(ProcessHardenDeathTest, SigxfszIgnoredEndingSignalsCaughtIgnoredOnesKept) {
  EXPECT_EXIT(
      {
        std::signal(SIGHUP, SIG_IGN);
        std::signal(SIGRTMIN + 1, SIG_IGN);
        HardenProcess();
        bool settled = Ignored(SIGXFSZ) && Ignored(SIGHUP) && Caught(SIGINT) && Caught(SIGTERM) &&
                       Caught(SIGQUIT) && Caught(SIGALRM) && Caught(SIGXCPU) && Caught(SIGSEGV) &&
                       Caught(SIGPWR) && Caught(SIGRTMIN) && Ignored(SIGRTMIN + 1) &&
                       Caught(SIGRTMAX);
        ::_exit(settled ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "^$");
}

// A stack limit that leaves the run less room than it needs ends it
// before any step, with its cause, not later by SIGSEGV; one that leaves
// enough changes nothing.
[[noreturn]] void HardenWithRoomBelow(std::size_t room) {
  std::ifstream maps("/proc/self/maps");
  std::uintptr_t top = 0;
  for (std::string line; std::getline(maps, line);) {
    if (line.ends_with("[stack]")) top = std::stoull(line.substr(line.find('-') + 1), nullptr, 16);
  }
  if (top == 0) ::_exit(2);
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const rlimit lowered{top - here + room, RLIM_INFINITY};
  if (::setrlimit(RLIMIT_STACK, &lowered) != 0) ::_exit(2);
  HardenProcess();
  ::_exit(0);
}

TEST(ProcessHardenDeathTest, StackLimitThatLeavesTooLittleRoomIsAFatalLine) {
  if (testing::kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer's frames are far larger";
  EXPECT_EXIT(HardenWithRoomBelow(12 * 1024), ::testing::ExitedWithCode(1),
              "^" + testing::LogLinePattern("harden process failed, err: stack limit leaves ") +
                  "1[01] KiB below the run, which needs 16 KiB\n$");
  EXPECT_EXIT(HardenWithRoomBelow(24 * 1024), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
}  // namespace sm2
