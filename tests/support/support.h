// SPDX-License-Identifier: MIT
// Helpers shared by the test files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.h"
#include "base/hex.h"
#include "crypto/curve.h"
#include "crypto/keys.h"
#include "crypto/random.h"
#include "support/result_printing.h"
#include "support/seeded_random.h"

namespace sm2::testing {

// Whether the tests run under AddressSanitizer, which reserves far more
// address space than any limit on it allows.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// Whether the program is built for coverage: it then writes its counters
// as it ends, which needs memory of its own.
#ifdef SM2_COVERAGE_BUILD
constexpr bool kCoverageBuild = true;
#else
constexpr bool kCoverageBuild = false;
#endif

// A fresh directory under $TMPDIR (or /tmp) that becomes the working
// directory for the fixture's lifetime; removed with its content afterwards.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  std::string previous_;
  std::optional<std::string> previousParent_;
};

// A random source that hands out the given draws in order, each one whole
// (every draw must match the size asked for), then fails with
// "random: exhausted".
crypto::RandomSource FixedRandom(std::vector<Bytes> draws);

Bytes FromHex(std::string_view hex);
// A scalar from exactly 64 hex digits, big-endian.
crypto::Scalar ScalarFromHex(std::string_view hex);
// The point's octets 04 || x || y in hex.
inline std::string PointHex(const crypto::Point& point) { return Hex(crypto::ToOctets(point)); }
// The octets of the key's own point d·G in hex, computed here: a key holds
// d alone. Throws where the multiplication fails.
std::string OwnPointHex(const crypto::PrivateKey& key);

Bytes ReadFileBytes(const std::string& path);
// The names of the working directory's regular files, sorted.
std::vector<std::string> DirectoryListing();

// Every entry of the working directory, hidden ones, links and directories
// included, sorted.
std::vector<std::string> AllEntries();

// A PEM block over `der`, its base64 on one line.
std::string OneLinePem(std::string_view label, ByteSpan der);
void WriteFileBytes(const std::string& path, ByteSpan bytes);
inline std::string ReadFileText(const std::string& path) {
  return std::string(AsText(ReadFileBytes(path)));
}
inline void WriteFileText(const std::string& path, std::string_view text) {
  WriteFileBytes(path, AsBytes(text));
}

// Runs a command through /bin/sh; yields its exit status and what it wrote
// to standard output (standard error too when `withStderr`).
struct CommandResult {
  int status;
  std::string output;
};
CommandResult RunCommand(const std::string& command, bool withStderr = false);

// Escapes text for use inside a POSIX extended regular expression.
std::string RegexEscape(std::string_view text);

// A regex for one whole log line: the time stamp, then `message` verbatim.
std::string LogLinePattern(std::string_view message);
// A regex for a log of that one line and nothing else.
std::string OnlyLine(std::string_view message);

// The regex for the two lines a failed key load logs: the parser's line,
// then GetSM2KeyPair's fatal line, with the same error text.
std::string KeyLoadFailurePattern(std::string_view parserLine, std::string_view fatalLine,
                                  std::string_view error);

// The picture shipped in examples/.
std::string ExamplePicturePath();
// The built sm2-selftest binary.
std::string SelftestBinaryPath();

}  // namespace sm2::testing
