// One whole-file write or read and nothing else, for the failing-calls shim
// (shim.cpp) to be preloaded into:
//
//   sm2-whole-file write NAME TEXT [named] [owner-only]
//   sm2-whole-file read NAME
//
// "named" makes the writer act as on a system without O_TMPFILE,
// "owner-only" writes as the private key is written. The error goes to
// standard error and the exit status is 1; a read prints the content on
// standard output.
#include <cstdio>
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
  if (command != "write" || argc < 4) return 2;
  files::Access access = files::Access::kKeepBits;
  for (int i = 4; i < argc; ++i) {
    std::string_view option = argv[i];
    if (option == "named") {
      files::SetUnnamedNewFilesForTesting(false);
    } else if (option == "owner-only") {
      access = files::Access::kOwnerOnly;
    } else {
      return 2;
    }
  }
  auto written = files::WriteWholeFile(argv[2], AsBytes(std::string_view(argv[3])), access);
  if (!written) {
    std::fputs(written.GetError().Message().c_str(), stderr);
    return 1;
  }
  return 0;
}
