// SPDX-License-Identifier: MIT
#include "version.h"

#include <openssl/crypto.h>
#include <openssl/provider.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "crypto/digest.h"
#include "crypto/provider.h"
#include "crypto/random.h"
#include "record/kdf.h"

namespace sm2 {
namespace {

struct Fetched {
  std::string_view primitive;
  const OSSL_PROVIDER* provider;
};

std::string Line(std::string_view label, std::string_view text) {
  return std::string(label) + ": " + std::string(text) + "\n";
}

}  // namespace

std::string VersionText() {
  // The very methods the run uses, so the report follows whatever
  // libcrypto resolves them to.
  const Fetched fetched[] = {{"SM3", crypto::Sm3Provider()},
                             {"MD5", crypto::Md5Provider()},
                             {"X9.63 KDF", record::KdfProvider()}};
  std::string text = std::string("sm2-selftest ") + SM2_SELFTEST_VERSION + "\n" +
                     Line("libcrypto", OpenSSL_version(OPENSSL_VERSION));
  std::vector<const OSSL_PROVIDER*> described;
  for (const Fetched& method : fetched) {
    if (std::find(described.begin(), described.end(), method.provider) != described.end()) continue;
    described.push_back(method.provider);
    text += Line("provider", crypto::DescribeProvider(method.provider));
  }
  // EC_POINT arithmetic is libcrypto's own code, not a provider's; it
  // blinds its ladder with libcrypto's random generator.
  text += Line("SM2 curve arithmetic", "libcrypto's EC functions, not a provider's");
  for (const Fetched& method : fetched) {
    text += Line(method.primitive,
                 std::string("libcrypto, provider ") + OSSL_PROVIDER_get0_name(method.provider));
  }
  text += Line("random generator", std::string(crypto::kOsRandomSource) +
                                       " for d and k; libcrypto's own for blinding its curve "
                                       "arithmetic");
  // As LICENSE says it.
  text +=
      "Copyright (C) 2026 the sm2-selftest authors\n"
      "License: Expat (MIT) <https://spdx.org/licenses/MIT.html>\n"
      "This is free software: you are free to change and redistribute it.\n"
      "There is NO WARRANTY, to the extent permitted by law.\n";
  return text;
}

}  // namespace sm2
