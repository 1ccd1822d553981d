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

// The signals whose default action ends the process (with a core dump or
// without) and that a handler may catch, but SIGPIPE and SIGXFSZ, which
// the process ignores (see HardenProcess): the requests to end, the
// faults, and the others that nobody sends by accident but that end the
// process all the same. Their handlers remove the pending new files before
// the process ends as the signal would have ended it.
inline constexpr std::array kEndingSignals = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGILL,    SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1, SIGSEGV,
    SIGUSR2, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,  SIGPWR,  SIGSYS};

// Calls `use` with each ending signal: those above, then the real-time
// signals, whose numbers the C library fixes only at run time.
template <typename Use>
void ForEachEndingSignal(Use use) {
  for (int signalNumber : kEndingSignals) use(signalNumber);
  for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) use(signalNumber);
}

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

// The hidden names of new files while they are on disk, for the handler of
// an ending signal to remove: at most kMaxPendingNewFiles at a time (the
// two new files of a key pair, and what stood at the first name while the
// pair is put in place). Set and clear them with the ending signals held.
// A name is one that NewFileName made.
inline constexpr int kMaxPendingNewFiles = 4;

// Whether a slot is free: a name is made only where it can be pending.
bool PendingNewFileSlotFree();
// Returns the slot that holds `path` until it is cleared, or -1 where all
// are taken.
int SetPendingNewFile(const std::string& path);
void ClearPendingNewFile(int slot);

// Removes every pending new file. Async-signal-safe: it is what the handler
// of an ending signal calls, and what a fatal line does before the process
// ends.
void RemovePendingNewFiles() noexcept;

}  // namespace sm2::files
