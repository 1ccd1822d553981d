// The bulk passes of a self-test run over one picture, each timed alone
// and printed in seconds, for scaling.sh's sum of the parts:
//   sm2-parts md5 FILE      read FILE whole and take its MD5 (step 5, once)
//   sm2-parts encode FILE   base64 of FILE's bytes, already in memory
//   sm2-parts decode FILE   base64 decoding of FILE's text, already in memory
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/base64.h"
#include "base/digest.h"
#include "base/files.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

sm2::Bytes ReadOrDie(const std::string& name) {
  auto content = sm2::files::ReadWholeFile(name);
  if (!content) {
    std::fprintf(stderr, "%s\n", content.GetError().Message().c_str());
    std::exit(1);
  }
  return std::move(*content);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: sm2-parts md5|encode|decode FILE\n");
    return 2;
  }
  const std::string mode = argv[1];
  const std::string name = argv[2];
  double seconds = 0;
  if (mode == "md5") {
    auto start = Clock::now();
    auto digest = sm2::Md5(ReadOrDie(name));
    seconds = Since(start);
    if (digest[0] == 0 && digest[1] == 0 && digest[2] == 0) std::fputs("", stderr);
  } else if (mode == "encode" || mode == "decode") {
    sm2::Bytes input = ReadOrDie(name);
    auto start = Clock::now();
    std::size_t size = 0;
    if (mode == "encode") {
      size = sm2::base64::Encode(input).size();
    } else {
      auto decoded = sm2::base64::Decode(input);
      if (!decoded) {
        std::fprintf(stderr, "%s\n", decoded.GetError().Message().c_str());
        return 1;
      }
      size = decoded->size();
    }
    seconds = Since(start);
    if (size == 0) std::fputs("", stderr);
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  std::printf("%.6f\n", seconds);
  return 0;
}
