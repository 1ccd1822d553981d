// SPDX-License-Identifier: MIT
#include "system/process.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

#include "base/secure_heap.h"
#include "system/dead_stack.h"
#include "system/error_text.h"
#include "system/log.h"
#include "system/new_file.h"

namespace sm2 {
namespace {

[[noreturn]] void Fail(const char* what, int errorNumber) {
  log::Fatalf("harden process failed, err: %v: %v\n", what,
              error_text::SystemErrorText(errorNumber));
}

// Ends the run on a failed initialisation of libcrypto, with its cause
// from libcrypto's error queue: a failed allocation, a failed system call,
// else libcrypto's own error code. A queue that says nothing (libcrypto may
// have been unable to make it) leaves errno after the failed call,
// `errorNumber`, where that is ENOMEM; else no cause is named. Memory may
// have run out: that line is logged without allocating.
[[noreturn]] void FailLibcryptoInitialisation(int errorNumber) {
  unsigned long first = 0;
  bool outOfMemory = false;
  while (unsigned long error = ERR_get_error()) {
    if (first == 0) first = error;
    outOfMemory |= ERR_GET_REASON(error) == ERR_R_MALLOC_FAILURE;
  }
  if (outOfMemory || (first == 0 && errorNumber == ENOMEM)) {
    // The system's text for ENOMEM, as the out-of-memory lines of the steps.
    log::Fatal(
        "harden process failed, err: libcrypto initialisation failed: cannot allocate memory");
  }
  if (first == 0) log::Fatal("harden process failed, err: libcrypto initialisation failed");
  // The system's text for a system error, else libcrypto's code as it
  // prints it: its reason texts are not loaded.
  char code[48];
  std::snprintf(code, sizeof code, "libcrypto error %08lX", first);
  std::string cause = ERR_SYSTEM_ERROR(first) ? error_text::SystemErrorText(ERR_GET_REASON(first))
                                              : std::string(code);
  log::Fatalf("harden process failed, err: libcrypto initialisation failed: %v\n", cause);
}

// Removes the pending new files of writes, then ends the process as the
// signal would have: its default action, a core dump where that is the
// action and the core limit allows it. A fault (SIGSEGV, SIGBUS, ...) ends
// the process here, from its handler, before the faulting instruction can
// run again. Async-signal-safe throughout.
extern "C" void RemoveNewFilesAndEnd(int signalNumber) {
  files::RemovePendingNewFiles();
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  ::sigaction(signalNumber, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signalNumber);
}

// The handlers run on a stack of their own, so that a stack overflow, whose
// SIGSEGV finds no room on the stack that overflowed, is handled too.
alignas(16) char handlerStack[64 * 1024];

// A signal that whoever started the process ignores (nohup, a shell's
// background job) stays ignored.
void RemoveNewFilesOnEndingSignals() {
  stack_t alternate{};
  alternate.ss_sp = handlerStack;
  alternate.ss_size = sizeof handlerStack;
  if (::sigaltstack(&alternate, nullptr) != 0) Fail("sigaltstack", errno);
  struct sigaction handler {};
  handler.sa_handler = RemoveNewFilesAndEnd;
  handler.sa_flags = SA_ONSTACK;
  sigemptyset(&handler.sa_mask);
  files::ForEachEndingSignal([&](int signalNumber) { sigaddset(&handler.sa_mask, signalNumber); });
  files::ForEachEndingSignal([&](int signalNumber) {
    struct sigaction before {};
    if (::sigaction(signalNumber, nullptr, &before) != 0) Fail("sigaction", errno);
    if (before.sa_handler == SIG_IGN) return;
    if (::sigaction(signalNumber, &handler, nullptr) != 0) Fail("sigaction", errno);
  });
}

}  // namespace

void HardenProcess() {
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) Fail("prctl", errno);
  const rlimit noCore{0, 0};
  if (::setrlimit(RLIMIT_CORE, &noCore) != 0) Fail("setrlimit", errno);
  if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) Fail("signal", errno);
  // Past a file-size limit a write fails with EFBIG, reported as such.
  if (std::signal(SIGXFSZ, SIG_IGN) == SIG_ERR) Fail("signal", errno);
  RemoveNewFilesOnEndingSignals();
  // A stack limit that leaves the run too little room would end it by
  // SIGSEGV in the middle of a step: it ends here, with its cause.
  LocateStack();
  if (std::size_t room = StackRoomBelow(__builtin_frame_address(0)); room < kRunStackBytes) {
    log::Fatalf(
        "harden process failed, err: stack limit leaves %v KiB below the run, which needs %v KiB\n",
        std::to_string(room / 1024), std::to_string(kRunStackBytes / 1024));
  }
  // Nothing prints libcrypto's error strings: the run tells failures by
  // their reason codes alone. Left to itself, libcrypto would load them all
  // with the first thread's error queue.
  errno = 0;
  if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS,
                          nullptr) != 1) {
    FailLibcryptoInitialisation(errno);
  }
  // libcrypto makes its error queue on first use, and without one it fails
  // silently. Made now, while memory is there, it can still tell a failed
  // allocation from other failures when memory runs out.
  ERR_clear_error();
  // Without a secure heap the secret holders use the plain heap, wiped
  // all the same: a run goes on.
  static_cast<void>(SetUpSecureHeap());
}

}  // namespace sm2
