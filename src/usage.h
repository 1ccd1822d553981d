// The two requests the program answers instead of running the self-test:
// a short usage (--help, -h) and its version (--version).
#pragma once

#include <optional>

namespace sm2 {

// Answers the first argument after the program's name that asks for the usage or the version, on
// standard output, and returns the exit status: 0, or 1 if standard output
// cannot be written. Returns nothing when no argument asks, so the run goes
// on; any other argument is ignored.
std::optional<int> AnswerInformationRequest(int argc, const char* const* argv);

}  // namespace sm2
