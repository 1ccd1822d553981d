// SPDX-License-Identifier: MIT
// What a libcrypto provider says of itself, for the report of where the
// run's primitives come from.
#pragma once

#include <openssl/types.h>

#include <string>

namespace sm2::crypto {

// The provider's name as loaded ("default"), then what it reports of
// itself: "default (OpenSSL Default Provider 3.0.17, build 3.0.17)". A
// parameter the provider does not report is left out.
std::string DescribeProvider(const OSSL_PROVIDER* provider);

}  // namespace sm2::crypto
