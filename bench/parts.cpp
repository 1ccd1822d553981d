// SPDX-License-Identifier: MIT
// The base64 passes of a self-test run over one picture, each timed alone
// on buffers already in memory and already faulted in, so that only the
// coding is timed: the floor for scaling.sh's sum of the parts. Prints
// seconds.
//   sm2-parts encode FILE   base64 of FILE's bytes
//   sm2-parts decode FILE   decoding of FILE's base64 text
//   sm2-parts touch BYTES   first touch of a fresh buffer of BYTES bytes:
//                           what the kernel charges for memory never used
//                           before
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "codec/base64.h"
#include "system/files.h"

namespace {

using Clock = std::chrono::steady_clock;

sm2::Bytes ReadOrDie(const std::string& name) {
  auto content = sm2::files::ReadWholeFile(name);
  if (!content) {
    std::fprintf(stderr, "%s\n", content.GetError().Message().c_str());
    std::exit(1);
  }
  return std::move(*content);
}

// A buffer of `size` bytes whose pages are all touched already.
sm2::Bytes Faulted(std::size_t size) {
  sm2::Bytes bytes(size);
  std::memset(bytes.data(), 0, bytes.size());
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: sm2-parts encode|decode FILE | touch BYTES\n");
    return 2;
  }
  const std::string mode = argv[1];
  Clock::time_point start, end;
  if (mode == "touch") {
    // Default-initialised, so that no page is touched before the timing: a
    // block this big is mapped fresh from the kernel.
    const std::size_t size = std::stoull(argv[2]);
    std::unique_ptr<std::uint8_t[]> fresh(new std::uint8_t[size]);
    start = Clock::now();
    std::memset(fresh.get(), 1, size);
    end = Clock::now();
    std::printf("%.6f\n", std::chrono::duration<double>(end - start).count());
    return 0;
  }
  const sm2::Bytes input = ReadOrDie(argv[2]);
  if (mode == "encode") {
    sm2::Bytes out = Faulted(sm2::base64::EncodedLength(input.size()));
    start = Clock::now();
    sm2::base64::EncodeTo(input, out.data());
    end = Clock::now();
  } else if (mode == "decode") {
    sm2::Bytes out = Faulted(input.size() / 4 * 3 + 3);
    start = Clock::now();
    sm2::Status decoded = sm2::base64::DecodeInto(input, out);
    end = Clock::now();
    if (!decoded) {
      std::fprintf(stderr, "%s\n", decoded.GetError().Message().c_str());
      return 1;
    }
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  std::printf("%.6f\n", std::chrono::duration<double>(end - start).count());
  return 0;
}
