// SPDX-License-Identifier: MIT
// The built program over a big picture within the memory its policy
// promises (image/memory_policy.h, bench/README.md): a peak resident set
// of 2.05·N + 16 MiB at most for a picture of N bytes. The peak is the
// child's own, as wait4 reports it once the run is over. A step that held
// its picture twice over, or kept the rest of a freed buffer resident
// beside a new one, goes past it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/support.h"

namespace sm2 {
namespace {

constexpr std::size_t kMebibyte = std::size_t{1} << 20;

// N bytes of pseudorandom data, written a mebibyte at a time, so that
// this process stays small beside the run.
void WritePicture(const std::string& path, std::size_t mebibytes) {
  Bytes block = testing::PseudorandomBytes(kMebibyte);
  std::ofstream out(path, std::ios::binary);
  for (std::size_t i = 0; i < mebibytes; ++i) {
    block[0] = static_cast<std::uint8_t>(i);
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(kMebibyte));
  }
  ASSERT_TRUE(out.flush()) << "cannot write " << path;
}

struct MeasuredRun {
  int status;             // the exit status, or -1
  std::size_t peakBytes;  // the largest resident set the run had
};

// Runs the program in the working directory, its log to `logPath`.
MeasuredRun RunMeasured(const std::string& logPath) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, logPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::string binary = testing::SelftestBinaryPath();
  char* argv[] = {binary.data(), nullptr};
  pid_t pid = 0;
  int spawned = ::posix_spawn(&pid, binary.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return {-1, 0};
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return {-1, 0};
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
          static_cast<std::size_t>(usage.ru_maxrss) * 1024};  // ru_maxrss is in KiB
}

TEST(MemoryCeiling, RunOverABigPictureStaysWithinThePromisedPeak) {
  if (testing::kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer's shadow memory and quarantine make the peak its own";
  constexpr std::size_t kPictureMebibytes = 64;
  testing::ScratchDir outside;
  testing::ScratchDir dir;
  WritePicture("superman.jpg", kPictureMebibytes);
  MeasuredRun run = RunMeasured(outside.Path() + "/log");
  std::string log = testing::ReadFileText(outside.Path() + "/log");
  ASSERT_EQ(run.status, 0) << log;
  ASSERT_TRUE(log.ends_with(" done\n")) << log;
  // 2.05·N + 16 MiB, in whole bytes.
  const std::size_t promised = kPictureMebibytes * kMebibyte * 205 / 100 + 16 * kMebibyte;
  EXPECT_LE(run.peakBytes, promised)
      << "peak " << run.peakBytes / kMebibyte << " MiB for a picture of " << kPictureMebibytes
      << " MiB; promised " << promised / kMebibyte << " MiB";
  std::printf("peak %.1f MiB for a picture of %zu MiB (promised %.1f MiB)\n",
              static_cast<double>(run.peakBytes) / kMebibyte, kPictureMebibytes,
              static_cast<double>(promised) / kMebibyte);
}

}  // namespace
}  // namespace sm2
