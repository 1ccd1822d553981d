// The guard around each step of the run.
#pragma once

#include <cerrno>
#include <new>
#include <string>
#include <string_view>

#include "base/files.h"
#include "base/log.h"

namespace sm2::steps {

// Runs the step. A failed allocation anywhere in it ends the run with the
// step's fatal line, `fatalFormat` with the system's text for ENOMEM, and
// exit status 1, not an abort. The line is made before the step runs, and
// logging it allocates nothing.
template <typename Step>
void RunStep(Step step, std::string_view fatalFormat) {
  const std::string outOfMemory = log::Format(fatalFormat, {files::SystemErrorText(ENOMEM)});
  try {
    step();
  } catch (const std::bad_alloc&) {
    log::Fatal(outOfMemory);
  }
}

}  // namespace sm2::steps
