// SPDX-License-Identifier: MIT
#include "crypto/random.h"

#include <openssl/err.h>
#include <openssl/proverr.h>
#include <openssl/randerr.h>

#include <array>

#include "system/error_text.h"
#include "system/random_bytes.h"

namespace sm2::crypto {

Status OsRandom(std::span<std::uint8_t> out) {
  if (int error = random_bytes::FillRandom(out)) {
    return Error("getrandom: " + error_text::SystemErrorText(error));
  }
  return Success();
}

// Reason codes are numbered separately in each library, so the library is picked first and the
// reason compared only with that library's own constants.
bool IsLibcryptoRandomError(unsigned long error) {
  const int reason = ERR_GET_REASON(error);
  switch (ERR_GET_LIB(error)) {
    case ERR_LIB_PROV:
      return reason == PROV_R_ERROR_RETRIEVING_ENTROPY || reason == PROV_R_ERROR_RETRIEVING_NONCE;
    case ERR_LIB_RAND:
      return reason == RAND_R_ERROR_RETRIEVING_ENTROPY || reason == RAND_R_ERROR_RETRIEVING_NONCE;
    default:
      return false;
  }
}

RandomSourceFailure LibcryptoRandomFailure(unsigned long error) {
  // The queued error does not carry the kernel's error number, so a fresh draw asks for it; the 16
  // bytes are thrown away. If this draw succeeds, the text comes from `error` instead.
  std::array<std::uint8_t, 16> probe{};
  if (int kernelError = random_bytes::FillRandom(probe)) {
    return RandomSourceFailure("getrandom: " + error_text::SystemErrorText(kernelError));
  }
  // libcrypto's own words for the two reasons, which hold whether or not
  // it has loaded its error strings.
  const int reason = ERR_GET_REASON(error);
  // Whatever is not a nonce error is worded as an entropy error, so callers must first pass
  // `error` through IsLibcryptoRandomError, as ThrowIfOutOfMemory does.
  const bool nonce = reason == PROV_R_ERROR_RETRIEVING_NONCE && ERR_GET_LIB(error) == ERR_LIB_PROV;
  const bool randNonce =
      reason == RAND_R_ERROR_RETRIEVING_NONCE && ERR_GET_LIB(error) == ERR_LIB_RAND;
  return RandomSourceFailure(
      std::string("libcrypto random generator: ") +
      (nonce || randNonce ? "error retrieving nonce" : "error retrieving entropy"));
}

}  // namespace sm2::crypto
