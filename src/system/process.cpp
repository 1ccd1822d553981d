#include "system/process.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>

#include "base/secure_heap.h"
#include "system/error_text.h"
#include "system/log.h"
#include "system/new_file.h"

namespace sm2 {
namespace {

[[noreturn]] void Fail(const char* what, int errorNumber) {
  log::Fatalf("harden process failed, err: %v: %v\n", what,
              error_text::SystemErrorText(errorNumber));
}

// Removes the pending new file of a write, then ends the process as the
// signal would have. Async-signal-safe throughout.
extern "C" void RemoveNewFileAndEnd(int signalNumber) {
  files::RemovePendingNewFile();
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  ::sigaction(signalNumber, &byDefault, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signalNumber);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signalNumber);
}

// A signal that whoever started the process ignores (nohup, a shell's
// background job) stays ignored.
void RemoveNewFilesOnEndingSignals() {
  struct sigaction handler {};
  handler.sa_handler = RemoveNewFileAndEnd;
  sigemptyset(&handler.sa_mask);
  for (int signalNumber : files::kEndingSignals) sigaddset(&handler.sa_mask, signalNumber);
  for (int signalNumber : files::kEndingSignals) {
    struct sigaction before {};
    if (::sigaction(signalNumber, nullptr, &before) != 0) Fail("sigaction", errno);
    if (before.sa_handler == SIG_IGN) continue;
    if (::sigaction(signalNumber, &handler, nullptr) != 0) Fail("sigaction", errno);
  }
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
  // Nothing prints libcrypto's error strings: the run tells failures by
  // their reason codes alone. Left to itself, libcrypto would load them all
  // with the first thread's error queue.
  if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_LOAD_CRYPTO_STRINGS,
                          nullptr) != 1) {
    log::Fatal("harden process failed, err: libcrypto initialisation failed");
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
