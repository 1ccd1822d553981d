#include "crypto/random.h"

#include <sys/random.h>

#include <cerrno>

#include "system/error_text.h"

namespace sm2::crypto {

Status OsRandom(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    ssize_t n = ::getrandom(out.data(), out.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Error("getrandom: " + error_text::SystemErrorText(errno));
    out = out.subspan(static_cast<std::size_t>(n));
  }
  return Success();
}

}  // namespace sm2::crypto
