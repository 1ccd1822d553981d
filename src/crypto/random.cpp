// SPDX-License-Identifier: MIT
#include "crypto/random.h"

#include "system/error_text.h"
#include "system/random_bytes.h"

namespace sm2::crypto {

Status OsRandom(std::span<std::uint8_t> out) {
  if (int error = random_bytes::FillRandom(out)) {
    return Error("getrandom: " + error_text::SystemErrorText(error));
  }
  return Success();
}

}  // namespace sm2::crypto
