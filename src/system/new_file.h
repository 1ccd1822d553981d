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
