// SPDX-License-Identifier: MIT
#include "usage.h"

#include <cerrno>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "system/error_text.h"
#include "system/log.h"
#include "version.h"

namespace sm2 {
namespace {

// Scans the whole command line, then refuses it, prints one answer, or returns an empty optional
// so that the caller carries on. A refusal goes to standard error and yields 2; an answer goes to
// standard output, and whether it was written and flushed decides between 0 and 1. The scan keeps
// its state in locals: the first request seen and whether the options have ended.
constexpr std::string_view kUsage = R"(Usage: sm2-selftest [--help | --version]

A self-test of SM2 public-key encryption (GB/T 32918). First it checks SM3,
MD5, the KDF, the curve and the cipher against published vectors (GB/T 32905,
RFC 1321, the example of GB/T 32918.5), silently when they pass; a primitive
that differs ends the run with "self test failed, err: <name> known answer
differs" before any file is written. Then, in the current directory, it
  1. generates a key pair into private_key.pem (mode 0600) and public_key.pem,
  2. seals "Hello World" into a cipher record and opens it again,
  3. seals the first 1024 bytes of superman.jpg into superman_encrypted,
  4. restores the picture from superman_encrypted into superman_decrypted.jpg,
  5. compares the MD5 digests of superman.jpg and superman_decrypted.jpg,
logging a line after each step on standard error.

It reads superman.jpg (at least 1024 bytes) and writes the four other files,
replacing them if they exist: any private_key.pem and public_key.pem there
are lost. Run it in a directory of its own, on the sample picture installed
with it:
  mkdir sm2-run && cd sm2-run
  cp )" SM2_SAMPLE_PICTURE R"( .
  sm2-selftest 2> run.log

Options:
  -h, --help     print this text and exit
      --version  print the versions of the program, libcrypto and its provider,
                 and what the run takes from libcrypto, and exit
  --             end the options
Any other argument is refused with exit status 2, before any file is read or
written.

Exit status: 0 after the line "done", 1 after a fatal log line, 2 for an
argument refused.
See sm2-selftest(1) for the log lines, the files and how to open the records.
)";

int Print(std::string_view text) {
  // Cleared so that the error line below cannot pick up a number left by an earlier, unrelated
  // call.
  errno = 0;
  bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // A full fwrite may have only filled stdio's buffer, so a write error can first show at the
  // flush. The flush stands left of && so that it runs even after a short write.
  if (std::fflush(stdout) == 0 && written) return 0;
  log::Printf("print to standard output failed, err: write standard output: %s\n",
              error_text::SystemErrorText(errno));
  return 1;
}

// The status is 2 even when standard error cannot be written.
int Refuse(std::string_view what, std::string_view argument) {
  std::string text = "sm2-selftest: " + std::string(what) + " '" + std::string(argument) +
                     "'\nTry 'sm2-selftest --help'.\n";
  static_cast<void>(std::fwrite(text.data(), 1, text.size(), stderr));
  return 2;
}

}  // namespace

// With argc 0 or 1 the span has length 1 and subspan(1) leaves it empty, so no element of argv is
// read; with argc 3 it covers argv[1] and argv[2].
std::optional<int> AnswerInformationRequest(int argc, const char* const* argv) {
  // argv[0] is the program's name, when there is one.
  auto arguments = std::span(argv, argc > 1 ? static_cast<std::size_t>(argc) : 1).subspan(1);
  // Every argument is looked at before any request is answered, so that a
  // mistyped one is refused wherever it stands.
  std::optional<std::string_view> request;
  bool optionsEnded = false;
  for (std::string_view argument : arguments) {
    // Tested before "--" is recognised, so in "-- --" the second one is refused as an operand.
    if (optionsEnded) return Refuse("unexpected argument", argument);
    if (argument == "--") {
      optionsEnded = true;
    } else if (argument == "--help" || argument == "-h" || argument == "--version") {
      // A later request is accepted but not answered: "--version --help" prints the version.
      if (!request) request = argument;
    } else {
      // "-" alone names standard input by custom: an operand, not an option.
      bool option = argument.size() > 1 && argument.front() == '-';
      // "-x" is thus an unrecognized option, while "-", "x" and an empty argument are unexpected
      // ones; the size test also keeps front() off an empty view.
      return Refuse(option ? "unrecognized option" : "unexpected argument", argument);
    }
  }
  // A lone "--" ends here too, and counts as no request.
  if (!request) return std::nullopt;
  if (*request == "--version") return Print(VersionText());
  return Print(kUsage);
}

}  // namespace sm2
