// SPDX-License-Identifier: MIT
// The guard around each step of the run.
#pragma once

#include <new>
#include <span>
#include <string_view>

#include "crypto/random.h"
#include "system/dead_stack.h"
#include "system/log.h"

namespace sm2::steps {

// `format` with its %v filled in by `cause`, or by the system's text for
// ENOMEM where `cause` is empty, written into `buffer` and cut to fit. It
// allocates nothing: it is what the run says when nothing more can be
// allocated.
std::string_view OutOfMemoryLine(std::string_view format, std::span<char> buffer,
                                 std::string_view cause = {});

// Ends the run with a step's fatal line for a failure from deep inside it:
// memory run out (no cause), or the random source's failure (its cause).
[[noreturn]] void EndStep(std::string_view fatalFormat, std::string_view cause);

// Runs the step. A failed allocation anywhere in it ends the run with the
// step's fatal line, `fatalFormat` with the system's text for ENOMEM, and
// exit status 1, not an abort. Neither making that line nor logging it
// allocates. A failure of the random source deep in libcrypto ends it with
// the same line and that failure's cause. Once the step is done, the stack
// below the run is wiped: the steps handle d, and what their frames held
// must not outlive them.
template <typename Step>
void RunStep(Step step, std::string_view fatalFormat) {
  try {
    step();
  } catch (const std::bad_alloc&) {
    EndStep(fatalFormat, {});
  } catch (const crypto::RandomSourceFailure& failure) {
    EndStep(fatalFormat, failure.Cause());
  }
  WipeDeadStack();
}

}  // namespace sm2::steps
