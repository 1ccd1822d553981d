// SPDX-License-Identifier: MIT
// What the command line asks for: a short usage (--help, -h), the version
// (--version), or a run; and the refusal of anything else.
#pragma once

#include <optional>

namespace sm2 {

// Reads the arguments after the program's name. "--" ends the options; a
// run takes no operand. Any argument other than --help, -h and --version
// before "--", and any argument after it, is refused on standard error with
// "sm2-selftest: unrecognized option '...'" (an argument that begins with
// "-") or "sm2-selftest: unexpected argument '...'", then "Try 'sm2-selftest
// --help'.", and the exit status 2, whatever else the command line holds.
// Otherwise the first request is answered on standard output, and the exit
// status is 0, or 1 if standard output cannot be written. Returns nothing
// when there is no request and nothing to refuse, so the run goes on.
// Touches no file and takes no lock: a mistyped option must not start a
// run that replaces the key files of the working directory.
std::optional<int> AnswerInformationRequest(int argc, const char* const* argv);

}  // namespace sm2
