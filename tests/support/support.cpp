// SPDX-License-Identifier: MIT
#include "support/support.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

#include "support/interface.h"

namespace sm2::testing {

namespace {

// A death test of the "threadsafe" style re-runs the test in a child that
// makes its own scratch directory and ends without cleaning up. The parent
// names its directory here, so that the child's lands inside it and goes
// when the parent's does.
constexpr const char* kParentVariable = "SM2_TEST_SCRATCH_PARENT";

// A base that is unset, or in which mkdtemp fails, only moves the search on to the next; the throw
// comes once /tmp has failed as well.
std::string MakeScratchDirectory() {
  const char* bases[] = {std::getenv(kParentVariable), std::getenv("TMPDIR"), "/tmp"};
  for (const char* base : bases) {
    if (base == nullptr) continue;
    // mkdtemp overwrites the X's in place, so the pattern is a writable string, built anew for
    // each base.
    std::string pattern = std::string(base) + "/sm2-test-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) return pattern;
  }
  throw std::runtime_error("mkdtemp failed");
}

}  // namespace

ScratchDir::ScratchDir() {
  // Made while the variable still names the outer scratch directory, if there is one, so that this
  // one nests inside it.
  path_ = MakeScratchDirectory();
  // Copied before setenv replaces the value; it stays empty where the variable was unset, which
  // tells the destructor to unset it again.
  if (const char* parent = std::getenv(kParentVariable)) previousParent_ = parent;
  ::setenv(kParentVariable, path_.c_str(), 1);
  previous_ = std::filesystem::current_path().string();
  std::filesystem::current_path(path_);
}

// Puts back what the constructor saved, so nested objects have to end in the reverse order of
// their making. The error_code overloads keep a failed clean-up from throwing out of a destructor.
ScratchDir::~ScratchDir() {
  std::error_code ignored;
  if (previousParent_) {
    ::setenv(kParentVariable, previousParent_->c_str(), 1);
  } else {
    ::unsetenv(kParentVariable);
  }
  // Moves out first, so that the process does not keep a removed directory as its working
  // directory.
  std::filesystem::current_path(previous_, ignored);
  // Tests may leave directories without write permission behind.
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

crypto::RandomSource FixedRandom(std::vector<Bytes> draws) {
  // The draws and the position are shared, so copies of the returned source go on with one
  // sequence instead of each starting over.
  auto queue = std::make_shared<std::vector<Bytes>>(std::move(draws));
  auto next = std::make_shared<std::size_t>(0);
  return [queue, next](std::span<std::uint8_t> out) -> Status {
    if (*next == queue->size()) return Error("random: exhausted");
    // The position moves on before the size is checked: a draw of the wrong size is used up
    // although it throws.
    const Bytes& draw = (*queue)[(*next)++];
    if (draw.size() != out.size()) throw std::logic_error("FixedRandom: draw of the wrong size");
    std::copy(draw.begin(), draw.end(), out.begin());
    return Success();
  };
}

Bytes FromHex(std::string_view hex) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Bytes out;
  // The pending first digit of a byte, or -1 when there is none: for "2a" it becomes 2, then 2 <<
  // 4 | 10 gives 0x2a.
  int high = -1;
  for (char c : hex) {
    int v = nibble(c);
    if (v < 0) continue;  // spaces and separators
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("FromHex: odd number of digits");
  return out;
}

crypto::Scalar ScalarFromHex(std::string_view hex) {
  Bytes bytes = FromHex(hex);
  crypto::Scalar d;
  if (bytes.size() != d->size()) throw std::invalid_argument("ScalarFromHex: not 32 bytes");
  std::copy(bytes.begin(), bytes.end(), d->begin());
  return d;
}

std::string OwnPointHex(const crypto::PrivateKey& key) {
  auto point = crypto::MultiplyBase(key.d);
  if (!point) throw std::runtime_error("OwnPointHex: " + point.GetError().Message());
  return PointHex(*point);
}

std::vector<std::string> DirectoryListing() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    if (entry.is_regular_file()) names.push_back(entry.path().filename().string());
  }
  // The directory iterator promises no order; sorted names can be compared with a fixed list.
  std::sort(names.begin(), names.end());
  return names;
}

Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  // The extra parentheses keep this from being parsed as a function declaration.
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ByteSpan bytes = AsBytes(content);
  return Bytes(bytes.begin(), bytes.end());
}

void WriteFileBytes(const std::string& path, ByteSpan bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

CommandResult RunCommand(const std::string& command, bool withStderr) {
  // The shell applies the redirection to the last command only when `command` holds several.
  std::string full = command + (withStderr ? " 2>&1" : "");
  FILE* pipe = ::popen(full.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  std::string output;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  int status = ::pclose(pipe);
  // A shell that a signal ended has no exit status; -1 cannot be mistaken for one, since those run
  // from 0 to 255.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string RegexEscape(std::string_view text) {
  std::string out;
  for (char c : text) {
    // A backslash goes before each special character, so "a.b" becomes "a\.b" and its dot matches
    // only a dot.
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::string LogLinePattern(std::string_view message) {
  // The stamp is itself a pattern and stays unescaped.
  return kStampPattern + RegexEscape(message);
}

std::string OnlyLine(std::string_view message) { return "^" + LogLinePattern(message) + "\n$"; }

std::string KeyLoadFailurePattern(std::string_view parserLine, std::string_view fatalLine,
                                  std::string_view error) {
  // The error text is appended with no separator, so both line arguments have to end in their own.
  return "^" + LogLinePattern(std::string(parserLine) + std::string(error)) + "\n" +
         LogLinePattern(std::string(fatalLine) + std::string(error)) + "\n$";
}

std::string ExamplePicturePath() { return SM2_EXAMPLE_PICTURE; }
std::string SelftestBinaryPath() { return SM2_SELFTEST_BINARY; }

}  // namespace sm2::testing
