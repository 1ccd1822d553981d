// SPDX-License-Identifier: MIT
// The key derivation function of GB/T 32918.4 with SM3: ANSI X9.63's KDF
// without shared information, as libcrypto provides it.
#pragma once

#include <openssl/types.h>

#include <cstdint>
#include <span>

#include "base/bytes.h"

namespace sm2::record {

// Fills `out` with SM3(Z || 1) || SM3(Z || 2) || ..., the counter a 32-bit
// big-endian number, the last digest cut to fit.
void Kdf(ByteSpan z, std::span<std::uint8_t> out);

// The provider the KDF comes from.
const OSSL_PROVIDER* KdfProvider();

}  // namespace sm2::record
