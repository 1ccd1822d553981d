// SPDX-License-Identifier: MIT
// What the steps leave in the stack below them once they are done: no
// fragment of d, and no deeper than the wipe reaches.
#include "system/dead_stack.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "steps/run_step.h"
#include "steps/steps.h"
#include "support/interface.h"
#include "support/support.h"

namespace sm2 {
namespace {

using testing::FixedRandom;
using testing::FromHex;
using testing::ReadFileBytes;
using testing::ScratchDir;
using testing::WriteFileBytes;

constexpr const char* kD = "8a1c57f3e4b2d960117e2f8c9d0a6b5c4e3f2a1b0c9d8e7f6a5b4c3d2e1f0a9b";

// How far below the caller the scans look: well past the wipe, so that a
// step that outgrew it shows.
constexpr std::size_t kScanBytes = 4 * kDeadStackWipeBytes;
// The bytes just below the stack pointer that a function without calls may
// use for itself (the x86-64 red zone): the scans start beneath them.
constexpr std::size_t kRedZone = 128;
// The shortest run of d's bytes that counts as a fragment.
constexpr std::size_t kFragment = 8;
constexpr std::uint8_t kPaint = 0x5a;

// The stack below the calling function's frame. Nothing in it is live:
// every read is of dead bytes, which the address sanitizer must not judge.
#define SM2_DEAD_STACK_READER [[gnu::noinline]] __attribute__((no_sanitize("address")))

// The stack pointer of the function this is inlined into, less the red
// zone: every byte below it is dead.
[[gnu::always_inline]] inline const std::uint8_t* StackTop() {
  const std::uint8_t* sp;
#if defined(__x86_64__)
  asm volatile("mov %%rsp, %0" : "=r"(sp));
#elif defined(__aarch64__)
  asm volatile("mov %0, sp" : "=r"(sp));
#else
#error "the dead stack scans know the stack pointer of x86-64 and AArch64 only"
#endif
  return sp - kRedZone;
}

// The places below the caller where kFragment bytes in a row of `d` (or of
// `reversed`, d as a bignum's little-endian limbs hold it) lie. Compared
// byte by byte, with no call and no copy of d in this frame, so that the
// scan adds nothing to what it looks at.
SM2_DEAD_STACK_READER std::size_t CountFragmentsBelow(const Bytes& d, const Bytes& reversed) {
  const std::uint8_t* top = StackTop();
  const std::uint8_t* patterns[] = {d.data(), reversed.data()};
  std::size_t found = 0;
  for (const std::uint8_t* at = top - kScanBytes; at + kFragment <= top; ++at) {
    for (const std::uint8_t* pattern : patterns) {
      for (std::size_t start = 0; start + kFragment <= d.size(); ++start) {
        std::size_t same = 0;
        while (same < kFragment && at[same] == pattern[start + same]) ++same;
        if (same == kFragment) ++found;
      }
    }
  }
  return found;
}

// Fills the scanned region with kPaint, from a frame of the caller's depth.
[[gnu::noinline]] void PaintStack() {
  volatile std::uint8_t area[kScanBytes + kRedZone];
  for (auto& b : area) b = kPaint;
}

// How far below the caller the stack was written since PaintStack.
SM2_DEAD_STACK_READER std::size_t WrittenDepthBelow() {
  const std::uint8_t* top = StackTop();
  for (std::size_t depth = kScanBytes; depth > 0; --depth) {
    if (top[-static_cast<std::ptrdiff_t>(depth)] != kPaint) return depth;
  }
  return 0;
}

struct Step {
  const char* name;
  std::function<void()> run;
};

// The steps that handle a secret: the known-answer tests, then the four
// that handle d, with the key pair of kD.
std::vector<Step> SecretSteps(const crypto::RandomSource& random) {
  return {
      {"RunSelfTests", steps::RunSelfTests},
      {"GenerateKeyPairs", [&random] { steps::GenerateKeyPairs(random); }},
      {"TestTextEncryptAndDecrypt", steps::TestTextEncryptAndDecrypt},
      {"TestImageEncrypt", steps::TestImageEncrypt},
      {"TestImageDecrypt", steps::TestImageDecrypt},
  };
}

class DeadStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteFileBytes(testing::kPictureFile, ReadFileBytes(testing::ExamplePicturePath()));
  }

  ScratchDir dir_;
  // d lives on the heap only, so that the test's own frames hold none of it.
  std::unique_ptr<Bytes> d_ = std::make_unique<Bytes>(FromHex(kD));
  std::unique_ptr<Bytes> reversed_ = std::make_unique<Bytes>(d_->rbegin(), d_->rend());
  crypto::RandomSource random_ = FixedRandom({*d_});
};

// The wipe after each step leaves no 8 bytes of d anywhere in the stack
// the step used, whether d came from the random source or from its file.
TEST_F(DeadStackTest, NoFragmentOfDBelowAStepThatIsDone) {
  for (const Step& step : SecretSteps(random_)) {
    SCOPED_TRACE(step.name);
    WipeDeadStack();  // what the set-up left there is not the step's
    steps::RunStep(step.run, "unused: %v\n");
    EXPECT_EQ(CountFragmentsBelow(*d_, *reversed_), 0u);
  }
}

// The wipe reaches below the deepest of the steps, libcrypto's EC code
// included.
TEST_F(DeadStackTest, EveryStepStaysWithinTheWipe) {
  for (const Step& step : SecretSteps(random_)) {
    SCOPED_TRACE(step.name);
    PaintStack();
    step.run();
    std::size_t depth = WrittenDepthBelow();
    EXPECT_LT(depth, kDeadStackWipeBytes) << "the step wrote " << depth << " bytes below it";
  }
}

// The top of the stack's mapping, from /proc/self/maps.
std::uintptr_t StackMappingTop() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (!line.ends_with("[stack]")) continue;
    return std::stoull(line.substr(line.find('-') + 1), nullptr, 16);
  }
  return 0;
}

// In a child: a stack limit that leaves `roomBelow` bytes below this
// frame; exits 3 where the wipe would clear other than `least` to `most`
// bytes, else 0 once it has wiped, unless the wipe ends the process.
[[noreturn]] void WipeWithRoomBelow(std::uintptr_t top, std::size_t roomBelow, std::size_t least,
                                    std::size_t most) {
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  const rlimit small{top - here + roomBelow, RLIM_INFINITY};
  if (::setrlimit(RLIMIT_STACK, &small) != 0) ::_exit(2);
  std::size_t room = DeadStackWipeRoom(__builtin_frame_address(0));
  if (room > most || room < least) ::_exit(3);
  WipeDeadStack();
  ::_exit(0);
}

// Under a stack limit that leaves little room below the caller, the wipe
// clears what is left down to the limit less its margin, and no more: a
// wipe of its full size there would end the process with SIGSEGV.
TEST(DeadStackWipe, StaysWithinTheStacksLimit) {
  const std::uintptr_t top = StackMappingTop();
  if (top == 0) GTEST_SKIP() << "no [stack] in /proc/self/maps";
  if (testing::kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer's frames are far larger";
  const struct {
    std::size_t roomBelow;  // between this frame and the limit
    std::size_t most;       // the most the wipe may clear there
    std::size_t least;
  } cases[] = {
      {4 * 1024, 0, 0},
      {kDeadStackWipeMargin, 0, 0},
      {kDeadStackWipeMargin + 12 * 1024, 12 * 1024, 8 * 1024},
      {kDeadStackWipeMargin + kDeadStackWipeBytes + 16 * 1024, kDeadStackWipeBytes,
       kDeadStackWipeBytes},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.roomBelow);
    EXPECT_EXIT(WipeWithRoomBelow(top, c.roomBelow, c.least, c.most), ::testing::ExitedWithCode(0),
                "");
  }
}

}  // namespace
}  // namespace sm2
