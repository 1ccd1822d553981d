// SPDX-License-Identifier: MIT
// One whole-file write or read and nothing else, for the failing-calls shim
// (shim.cpp) to be preloaded into:
//
//   sm2-whole-file write NAME TEXT [named] [owner-only]
//   sm2-whole-file stream NAME TEXT COUNT [named] [owner-only]
//   sm2-whole-file read NAME
//
// "stream" writes TEXT COUNT times over, piece by piece through one
// replacement. "named" makes the writer act as on a system without O_TMPFILE,
// "owner-only" writes as the private key is written (0600). The error goes to
// standard error and the exit status is 1; a read prints the content on
// standard output.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "system/files.h"
#include "system/files_testing.h"

int main(int argc, char** argv) {
  using namespace sm2;
  if (argc < 3) return 2;
  std::string_view command = argv[1];
  if (command == "read") {
    auto content = files::ReadWholeFile(argv[2]);
    if (!content) {
      std::fputs(content.GetError().Message().c_str(), stderr);
      return 1;
    }
    std::fwrite(content->data(), 1, content->size(), stdout);
    return 0;
  }
  bool stream = command == "stream";
  if ((command != "write" && !stream) || argc < (stream ? 5 : 4)) return 2;
  files::Access access = files::Access::kKeepBits;
  mode_t bits = 07777;
  for (int i = stream ? 5 : 4; i < argc; ++i) {
    std::string_view option = argv[i];
    if (option == "named") {
      files::SetUnnamedNewFilesForTesting(false);
    } else if (option == "owner-only") {
      access = files::Access::kOwnerOnly;
      bits = 0600;
    } else {
      return 2;
    }
  }
  ByteSpan text = AsBytes(std::string_view(argv[3]));
  Status written = Success();
  if (stream) {
    auto replacement = files::Replacement::Begin(argv[2], access, bits);
    written = replacement ? Status(Success()) : Status(replacement.GetError());
    for (long count = std::atol(argv[4]); written && count > 0; --count) {
      written = replacement->Append(text);
    }
    if (written) written = replacement->Commit();
  } else {
    written = files::WriteWholeFile(argv[2], text, access, bits);
  }
  if (!written) {
    std::fputs(written.GetError().Message().c_str(), stderr);
    return 1;
  }
  return 0;
}
