// SPDX-License-Identifier: MIT
// The new file of a whole-file write, while it has a hidden name of its own
// beside the name it will be renamed over: how that name is made, how a
// signal that ends the process finds it to remove it, and how a run removes
// those that an earlier run could not.
#pragma once

#include <array>
#include <csignal>
#include <string>
#include <string_view>

#include "base/result.h"

namespace sm2::files {

// The signals that end the process by default and that a handler may
// catch. Their handlers remove the pending new file before the process
// ends (see HardenProcess).
inline constexpr std::array kEndingSignals = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGALRM,
                                              SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM, SIGPROF};

// Blocks the ending signals for its lifetime, so that a handler never sees
// a name made on disk but not yet pending, or renamed but still pending;
// one that comes meanwhile is handled as the holder ends. Nests.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld();
  ~EndingSignalsHeld();
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// A name beside `name` that nobody can guess: ".<base>.<16 lower-case hex
// digits>". Errors name `name`.
Result<std::string> NewFileName(const std::string& name);

// Whether `entry`, a name within a directory, has the shape NewFileName
// gives names beside `base`, itself a name within the same directory.
bool IsNewFileNameOf(std::string_view entry, std::string_view base);

// The new file's hidden name while it is on disk, for the handler of an
// ending signal to remove; at most one at a time. Set and clear it with
// the ending signals held. The name is one that NewFileName made.
void SetPendingNewFile(const std::string& path);
void ClearPendingNewFile();

// Removes the pending new file, if there is one. Async-signal-safe: it is
// what the handler of an ending signal calls.
void RemovePendingNewFile() noexcept;

}  // namespace sm2::files
