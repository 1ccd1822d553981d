// SPDX-License-Identifier: MIT
// The two limits of the whole-file read at their real values, not lowered
// for the test: a key file of 16 MiB, and 1 GiB from a file that shows no
// size. Exactly the limit is read, one byte more is "file too large".
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "steps/steps.h"
#include "support/interface.h"
#include "support/support.h"
#include "system/files.h"

namespace sm2 {
namespace {

using testing::KeyLoadFailurePattern;
using testing::ScratchDir;

constexpr std::size_t kKeyFileLimit = std::size_t{16} << 20;
constexpr std::size_t kUnsizedLimit = std::size_t{1} << 30;

struct KeyFileAtTheLimit {
  const char* name;
  const char* file;  // the file made big; the other one is a good key file
  std::size_t size;
  std::string expected;
};

void PrintTo(const KeyFileAtTheLimit& c, std::ostream* os) { *os << c.name; }

const KeyFileAtTheLimit kKeyFiles[] = {
    {"PrivateExactly16MiB", testing::kPrivateKeyFile, kKeyFileLimit,
     KeyLoadFailurePattern(testing::kPrivatePemLine, testing::kPrivateParserLine,
                           "failed to decode private key")},
    {"PrivateOneByteMore", testing::kPrivateKeyFile, kKeyFileLimit + 1,
     KeyLoadFailurePattern(testing::kFilesReadLine, testing::kPrivateReadLine,
                           "read private_key.pem: file too large")},
    {"PublicExactly16MiB", testing::kPublicKeyFile, kKeyFileLimit,
     KeyLoadFailurePattern(testing::kPublicPemLine, testing::kPublicParserLine,
                           "failed to decode public key")},
    {"PublicOneByteMore", testing::kPublicKeyFile, kKeyFileLimit + 1,
     KeyLoadFailurePattern(testing::kFilesReadLine, testing::kPublicReadLine,
                           "read public_key.pem: file too large")},
};

class ReadLimitsKeyFileTest : public ::testing::TestWithParam<KeyFileAtTheLimit> {};

TEST_P(ReadLimitsKeyFileTest, ExactlyTheLimitIsReadOneByteMoreIsNot) {
  const KeyFileAtTheLimit& c = GetParam();
  ScratchDir dir;
  steps::GenerateKeyPairs(testing::TestRandom());
  // No PEM block in it: what is read fails in the parser.
  testing::WriteFileBytes(c.file, Bytes(c.size, 'A'));
  EXPECT_EXIT(static_cast<void>(steps::GetSM2KeyPair()), ::testing::ExitedWithCode(1), c.expected);
}

INSTANTIATE_TEST_SUITE_P(, ReadLimitsKeyFileTest, ::testing::ValuesIn(kKeyFiles),
                         [](const auto& test) { return std::string(test.param.name); });

// A pipe whose writing end a child holds, feeding it `size` bytes; the
// child is ended by SIGPIPE when the reader stops early. Yields the
// reading end.
int FeedPipe(std::size_t size, pid_t& feeder) {
  int fds[2];
  if (::pipe(fds) != 0) return -1;
  ::fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);  // fewer, bigger writes where allowed
  feeder = ::fork();
  if (feeder == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    ::close(fds[0]);
    // Handed over by reference (vmsplice), not copied: the reader's copy
    // is the one that counts.
    std::vector<char> chunk(std::size_t{1} << 20, 'z');
    while (size > 0) {
      iovec part{chunk.data(), std::min(size, chunk.size())};
      ssize_t n = ::vmsplice(fds[1], &part, 1, 0);
      if (n <= 0) ::_exit(3);
      size -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(fds[1]);
  return fds[0];
}

// One gigabyte through a pipe, which shows no size, opened by its name in
// /dev/fd: the gigabyte held once, in about a second a pass on a quiet
// machine (a few under a heavy load).
TEST(ReadLimitsUnsizedTest, ExactlyOneGibibyteIsReadOneByteMoreIsNot) {
  for (std::size_t size : {kUnsizedLimit, kUnsizedLimit + 1}) {
    SCOPED_TRACE(size);
    pid_t feeder = -1;
    int pipe = FeedPipe(size, feeder);
    ASSERT_GE(pipe, 0);
    ASSERT_GT(feeder, 0);
    const std::string name = "/dev/fd/" + std::to_string(pipe);
    {
      auto content = files::ReadWholeFile(name);
      if (size == kUnsizedLimit) {
        ASSERT_OK(content);
        EXPECT_EQ(content->size(), size);
      } else {
        ASSERT_FALSE(content.Ok());
        EXPECT_EQ(content.GetError().Message(), "read " + name + ": file too large");
      }
    }
    ::close(pipe);
    int status = 0;
    ASSERT_EQ(::waitpid(feeder, &status, 0), feeder);
  }
}

}  // namespace
}  // namespace sm2
