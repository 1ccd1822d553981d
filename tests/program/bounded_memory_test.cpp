// SPDX-License-Identifier: MIT
// The built program over a big picture in bounded memory: a peak resident
// set of 16 MiB at most, whatever the picture's size, for the steps hold a
// few pieces of a picture at a time. The peak is the run's own, as wait4
// reports it to a small parent once the run is over (tests/peak_rss). A
// step that held a picture, its text or the restored picture whole goes
// far past it.
#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "support/interface.h"
#include "support/support.h"

namespace sm2 {
namespace {

constexpr std::size_t kMebibyte = std::size_t{1} << 20;

// Room for the run's files of a sparse picture of `bytes`: its text and
// the restored picture take real blocks, a third more and as much again.
bool RoomFor(std::size_t bytes) {
  struct statvfs fs {};
  if (::statvfs(".", &fs) != 0) return false;
  return std::uint64_t{fs.f_bavail} * fs.f_frsize > bytes / 3 * 7 + 64 * kMebibyte;
}

struct MeasuredRun {
  int status;             // the exit status, or -1
  std::size_t peakBytes;  // the largest resident set the run had
};

// Runs the program in the working directory, its log to `logPath`, through
// sm2-peak-rss, which reports the program's peak alone.
MeasuredRun RunMeasured(const std::string& logPath) {
  auto result = testing::RunCommand("'" SM2_PEAK_RSS "' '" + testing::SelftestBinaryPath() +
                                    "' 2>'" + logPath + "'");
  std::size_t kib = 0;
  if (std::sscanf(result.output.c_str(), "%zu", &kib) != 1) return {-1, 0};
  return {result.status, kib * 1024};
}

TEST(BoundedMemory, RunOverABigSparsePictureStaysWithinSixteenMebibytes) {
  if (testing::kAddressSanitizer)
    GTEST_SKIP() << "AddressSanitizer's shadow memory and quarantine make the peak its own";
  constexpr std::size_t kPictureMebibytes = 256;
  constexpr std::size_t kPeak = 16 * kMebibyte;
  testing::ScratchDir outside;
  testing::ScratchDir dir;
  if (!RoomFor(kPictureMebibytes * kMebibyte))
    GTEST_SKIP() << "no room for the files of a picture of " << kPictureMebibytes << " MiB";
  testing::WriteFileText(testing::kPictureFile, "");
  std::filesystem::resize_file(testing::kPictureFile, kPictureMebibytes * kMebibyte);
  MeasuredRun run = RunMeasured(outside.Path() + "/log");
  std::string log = testing::ReadFileText(outside.Path() + "/log");
  ASSERT_EQ(run.status, 0) << log;
  ASSERT_TRUE(log.ends_with(" done\n")) << log;
  EXPECT_EQ(std::filesystem::file_size(testing::kDecryptedFile), kPictureMebibytes * kMebibyte);
  EXPECT_LE(run.peakBytes, kPeak) << "peak " << run.peakBytes / kMebibyte
                                  << " MiB for a picture of " << kPictureMebibytes << " MiB";
  std::printf("peak %.1f MiB for a picture of %zu MiB (bound %zu MiB)\n",
              static_cast<double>(run.peakBytes) / kMebibyte, kPictureMebibytes, kPeak / kMebibyte);
}

}  // namespace
}  // namespace sm2
