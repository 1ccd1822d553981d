// SPDX-License-Identifier: MIT
// What becomes of a step when libcrypto cannot allocate the objects the
// program makes once and keeps. libcrypto takes other allocation functions
// only before its first allocation, and the main suite's tables already
// use it as they are built: that is why this is a binary of its own. For
// the same reason its state here is that of a run at its start, which the
// test of the error strings needs too.
#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <utility>

#include "crypto/curve.h"
#include "crypto/digest.h"
#include "record/kdf.h"
#include "steps/run_step.h"
#include "steps/steps.h"
#include "support/support.h"
#include "system/log.h"
#include "system/process.h"

namespace sm2 {
namespace {

// libcrypto 3.0's X9.63 KDF writes through its context when it cannot
// allocate it (sskdf_new, in providers/implementations/kdfs/sskdf.c), a
// crash no caller can prevent: allocations of that file never fail here.
bool CrashesLibcryptoWhenItFails(const char* file) {
  return file != nullptr && std::strstr(file, "kdfs/sskdf.c") != nullptr;
}

// libcrypto's allocations, which fail once `failing` is set, or once
// `allowed` more have been made when it is not negative.
bool failing = false;
long allowed = -1;
bool Fails(const char* file) {
  if (CrashesLibcryptoWhenItFails(file)) return false;
  if (allowed == 0) failing = true;
  if (allowed > 0) --allowed;
  return failing;
}
// A failure sets errno as the C library's does.
void* Malloc(std::size_t size, const char* file, int) {
  if (!Fails(file)) return std::malloc(size);
  errno = ENOMEM;
  return nullptr;
}
void* Realloc(void* p, std::size_t size, const char* file, int) {
  if (!Fails(file)) return std::realloc(p, size);
  errno = ENOMEM;
  return nullptr;
}
void Free(void* p, const char*, int) { std::free(p); }

// Sets the process up as the program does before its first step, and
// lets libcrypto build its provider store (through a fetch the program
// never makes: libcrypto itself crashes when it cannot build that store at
// all), then makes every later allocation of libcrypto's fail. Exits 3 when
// libcrypto has allocated already, so that no case passes without trying.
void SetUpAsTheProgram() {
  if (CRYPTO_set_mem_functions(Malloc, Realloc, Free) != 1) ::_exit(3);
  HardenProcess();
  EVP_MD_free(EVP_MD_fetch(nullptr, "SHA256", nullptr));
}

void FailLibcryptoAllocationsAfterSetUp() {
  SetUpAsTheProgram();
  failing = true;
}

struct ChildRun {
  int status;  // the exit status, or -1 when the child did not exit
  std::string log;
};

// Runs `body` in a child with its standard error captured; the child exits
// 0 when `body` returns. The parent never touches libcrypto, so every child
// can still hand libcrypto its allocation functions.
ChildRun InChild(const std::function<void()>& body) {
  int fds[2];
  if (::pipe(fds) != 0) return {-1, "pipe failed"};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDERR_FILENO);
    ::close(fds[0]);
    ::close(fds[1]);
    body();
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildRun run{-1, ""};
  std::array<char, 512> buffer;
  for (ssize_t n; (n = ::read(fds[0], buffer.data(), buffer.size())) > 0;)
    run.log.append(buffer.data(), static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    run.status = WEXITSTATUS(status);
  return run;
}

// Makes libcrypto's allocations fail after the first n, for n = 0, 1, 2,
// ... until the step gets through: wherever libcrypto runs out, the step
// must end with its out-of-memory line, never with another failure.
void ExpectEveryAllocationFailureToEndInTheLine(const std::function<void()>& prepare,
                                                const std::function<void()>& step,
                                                std::string_view format, std::string_view line) {
  testing::ScratchDir dir;
  const std::regex expected(testing::OnlyLine(line), std::regex::extended);
  long n = 0;
  for (;; ++n) {
    ChildRun run = InChild([&] {
      SetUpAsTheProgram();
      prepare();
      allowed = n;
      steps::RunStep(step, format);
    });
    if (run.status == 0) break;
    ASSERT_EQ(run.status, 1) << "after " << n << " allocations:\n" << run.log;
    ASSERT_TRUE(std::regex_match(run.log, expected)) << "after " << n << " allocations:\n"
                                                     << run.log;
    ASSERT_LT(n, 100000) << "the step never got through";
  }
  // The step allocated through libcrypto, so some failure was seen.
  EXPECT_GT(n, 0);
  std::printf("the step got through with %ld allocations\n", n);
}

// libcrypto's initialisation run out of memory after its first n
// allocations, for n = 0, 1, 2, ... until it gets through: wherever it
// fails, the line names the cause, and is made without allocating.
TEST(LibcryptoAllocTest, InitialisationThatCannotAllocateNamesTheCause) {
  const std::regex expected(
      testing::OnlyLine(
          "harden process failed, err: libcrypto initialisation failed: cannot allocate memory"),
      std::regex::extended);
  long n = 0;
  for (;; ++n) {
    ChildRun run = InChild([&] {
      if (CRYPTO_set_mem_functions(Malloc, Realloc, Free) != 1) ::_exit(3);
      allowed = n;
      HardenProcess();
    });
    if (run.status == 0) break;
    ASSERT_EQ(run.status, 1) << "after " << n << " allocations:\n" << run.log;
    ASSERT_TRUE(std::regex_match(run.log, expected)) << "after " << n << " allocations:\n"
                                                     << run.log;
    ASSERT_LT(n, 100000) << "the initialisation never got through";
  }
  EXPECT_GT(n, 0);
  std::printf("libcrypto's initialisation got through with %ld allocations\n", n);
}

TEST(LibcryptoAllocDeathTest, FirstUseThatCannotAllocateEndsInTheStepsFatalLine) {
  const std::pair<const char*, std::function<void()>> uses[] = {
      {"the curve", [] { static_cast<void>(crypto::Order()); }},
      {"SM3", [] { static_cast<void>(crypto::Sm3({})); }},
      {"MD5", [] { static_cast<void>(crypto::Md5({})); }},
      {"the KDF",
       [] {
         std::array<std::uint8_t, 64> z{}, out{};
         record::Kdf(z, out);
       }},
  };
  testing::ScratchDir dir;
  for (const auto& [name, use] : uses) {
    SCOPED_TRACE(name);
    EXPECT_EXIT(
        {
          FailLibcryptoAllocationsAfterSetUp();
          steps::RunStep(use, "sm2 encrypt failed, err: %v\n");
        },
        ::testing::ExitedWithCode(1),
        "^" + testing::LogLinePattern("sm2 encrypt failed, err: cannot allocate memory") + "\n$");
  }
}

// A libcrypto object that served once, used again when libcrypto runs
// out: the use ends in the line, or gives the value of its first use. A
// failure passed over (a key stream left unwritten, say) gives another.
TEST(LibcryptoAllocTest, UseAfterAFirstSuccessEndsInTheLineOrGivesTheSameValue) {
  const std::pair<const char*, std::function<Bytes()>> uses[] = {
      {"the KDF",
       [] {
         std::array<std::uint8_t, 64> z{};
         z.fill(0x3c);
         Bytes out(100);
         record::Kdf(z, out);
         return out;
       }},
      {"SM3", [] { return ToBytes(crypto::Sm3({AsBytes("abc")})); }},
      {"MD5", [] { return ToBytes(crypto::Md5(AsBytes("abc"))); }},
      {"k·G",
       [] {
         auto point = crypto::MultiplyBase(testing::ScalarFromHex(std::string(63, '0') + "7"));
         if (!point) log::Fatalf("%v", point.GetError());
         return ToBytes(crypto::ToOctets(*point));
       }},
  };
  // Not a structured binding: clang 14 cannot capture one in a lambda.
  for (const auto& entry : uses) {
    SCOPED_TRACE(entry.first);
    const std::function<Bytes()>& use = entry.second;
    Bytes first;
    ExpectEveryAllocationFailureToEndInTheLine([&] { first = use(); },
                                               [&] {
                                                 if (use() != first)
                                                   log::Fatal("a later use gave another value");
                                               },
                                               "sm2 decrypt failed, err: %v\n",
                                               "sm2 decrypt failed, err: cannot allocate memory");
  }
}

// Step 1 on a group made beforehand, as in a run where the self-tests made
// it: what runs out is the multiplication's own allocations.
TEST(LibcryptoAllocTest, StepOneEndsInItsOutOfMemoryLineWhereverLibcryptoRunsOut) {
  ExpectEveryAllocationFailureToEndInTheLine(
      [] { static_cast<void>(crypto::Order()); }, [] { steps::GenerateKeyPairs(); },
      "generate private key failed, err: %v\n",
      "generate private key failed, err: cannot allocate memory");
}

// From a cold start: the self-tests make the curve, the digests and the KDF
// first, and none of their checks may pass a failed allocation off as a
// known answer that differs.
TEST(LibcryptoAllocTest, SelfTestsEndInTheirOutOfMemoryLineWhereverLibcryptoRunsOut) {
  ExpectEveryAllocationFailureToEndInTheLine([] {}, steps::RunSelfTests,
                                             "self test failed, err: %v\n",
                                             "self test failed, err: cannot allocate memory");
}

// libcrypto makes a thread's error queue at its first error, and where it
// cannot, records the error nowhere. The hardening makes it while memory is
// there: a call that fails for memory after it, the first failure of the
// run, still says why.
TEST(LibcryptoAllocDeathTest, FirstFailureAfterTheHardeningNamesMemory) {
  EXPECT_EXIT(
      {
        if (CRYPTO_set_mem_functions(Malloc, Realloc, Free) != 1) ::_exit(3);
        HardenProcess();
        failing = true;
        BIGNUM* none = BN_new();
        unsigned long error = ERR_get_error();
        ::_exit(none == nullptr && ERR_GET_REASON(error) == ERR_R_MALLOC_FAILURE ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "^$");
}

// libcrypto's error strings are never printed, so they are never loaded:
// not at the start, and not when the first error queue is made, which
// loads them unless told otherwise. A step's failure finds no text for its
// reason code.
TEST(LibcryptoStartTest, ErrorStringsAreNotLoaded) {
  EXPECT_EXIT(
      {
        HardenProcess();
        ERR_put_error(ERR_LIB_EC, 0, EC_R_INVALID_PRIVATE_KEY, __FILE__, __LINE__);
        unsigned long error = ERR_get_error();
        ::_exit(error != 0 && ERR_reason_error_string(error) == nullptr ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "^$");
}

}  // namespace
}  // namespace sm2
