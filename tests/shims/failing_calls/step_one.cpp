// SPDX-License-Identifier: MIT
// Step 1 and nothing else, with a fixed d, for the failing-calls shim
// (shim.cpp) to be preloaded into:
//
//   sm2-step-one D [named] [nobody] [public-pem-fails] [no-space:NAME]
//                  [signal:NUMBER:NAME]
//
// D is 64 hex digits. "named" makes the writer act as on a system without
// O_TMPFILE; "nobody" gives up root for uid and gid 65534 before anything
// else; "public-pem-fails" makes the public key's encoder fail; with
// "no-space:NAME" the new file for NAME takes half of its first write,
// then the disk is full; with "signal:NUMBER:NAME" the signal comes in the
// middle of that write. The process is set up as the program sets itself
// up. The exit status is 0 when the step returns, 1 after its fatal line.
#include <grp.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "steps/steps.h"
#include "system/files_testing.h"
#include "system/process.h"

namespace {

using namespace sm2;

std::string brokenName;
bool noSpace = false;
int signalNumber = 0;

// Half of the first write to the broken name's new file, then the fault.
ssize_t BrokenWrite(const std::string& name, int fd, const void* data, std::size_t size) {
  static bool broken = false;
  if (name != brokenName) return ::write(fd, data, size);
  if (broken && noSpace) {
    errno = ENOSPC;
    return -1;
  }
  ssize_t n = ::write(fd, data, size / 2);
  if (!broken && signalNumber != 0) ::raise(signalNumber);
  broken = true;
  return n;
}

int Nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strlen(argv[1]) != 64) return 2;
  steps::PublicKeyEncoder encodePublicKey = keyfile::EncodePublicKeyFile;
  for (int i = 2; i < argc; ++i) {
    std::string_view option = argv[i];
    if (option == "named") {
      files::SetUnnamedNewFilesForTesting(false);
    } else if (option == "nobody") {
      constexpr uid_t kNobody = 65534;
      if (::geteuid() == 0 &&
          (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
        return 2;
      }
    } else if (option == "public-pem-fails") {
      encodePublicKey = [](const crypto::PublicKey&) -> Result<Bytes> {
        return Error("pem: encoding refused");
      };
    } else if (option.starts_with("no-space:")) {
      noSpace = true;
      brokenName = option.substr(9);
    } else if (option.starts_with("signal:")) {
      option.remove_prefix(7);
      std::size_t colon = option.find(':');
      if (colon == std::string_view::npos) return 2;
      signalNumber = std::atoi(std::string(option.substr(0, colon)).c_str());
      brokenName = option.substr(colon + 1);
    } else {
      return 2;
    }
  }
  if (!brokenName.empty()) files::SetWriteCallForTesting(BrokenWrite);
  HardenProcess();
  const std::string_view hex = argv[1];
  steps::GenerateKeyPairs(
      [hex](std::span<std::uint8_t> out) -> Status {
        if (out.size() * 2 != hex.size()) return Error("random: draw of the wrong size");
        for (std::size_t i = 0; i < out.size(); ++i) {
          int high = Nibble(hex[2 * i]);
          int low = Nibble(hex[2 * i + 1]);
          if (high < 0 || low < 0) return Error("random: not hex");
          out[i] = static_cast<std::uint8_t>(high << 4 | low);
        }
        return Success();
      },
      keyfile::EncodePrivateKeyFile, encodePublicKey);
  return 0;
}
