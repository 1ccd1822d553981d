#include "system/process.h"

#include <openssl/crypto.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <csignal>

#include "system/error_text.h"
#include "system/log.h"

namespace sm2 {
namespace {

[[noreturn]] void Fail(const char* what, int errorNumber) {
  log::Fatalf("harden process failed, err: %v: %v\n", what,
              error_text::SystemErrorText(errorNumber));
}

}  // namespace

void HardenProcess() {
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) Fail("prctl", errno);
  const rlimit noCore{0, 0};
  if (::setrlimit(RLIMIT_CORE, &noCore) != 0) Fail("setrlimit", errno);
  if (std::signal(SIGPIPE, SIG_IGN) == SIG_ERR) Fail("signal", errno);
  if (OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr) != 1) {
    log::Fatal("harden process failed, err: libcrypto initialisation failed");
  }
}

}  // namespace sm2
