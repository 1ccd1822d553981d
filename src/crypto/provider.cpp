// SPDX-License-Identifier: MIT
#include "crypto/provider.h"

#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/provider.h>

namespace sm2::crypto {
namespace {

// One text parameter of the provider; empty when it reports none.
std::string TextParameter(const OSSL_PROVIDER* provider, const char* key) {
  const char* value = nullptr;
  // The provider stores a pointer to its own string in `value`, so no buffer is passed; the return
  // below makes the copy.
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_ptr(key, const_cast<char**>(&value), 0),
                         OSSL_PARAM_construct_end()};
  // A provider may succeed and yet skip a key it does not know, so `value` starts null and is
  // tested too: a std::string cannot be built from null.
  if (OSSL_PROVIDER_get_params(provider, params) != 1 || value == nullptr) return "";
  return value;
}

}  // namespace

std::string DescribeProvider(const OSSL_PROVIDER* provider) {
  std::string details = TextParameter(provider, OSSL_PROV_PARAM_NAME);
  std::string version = TextParameter(provider, OSSL_PROV_PARAM_VERSION);
  if (!version.empty()) details += (details.empty() ? "" : " ") + version;
  std::string build = TextParameter(provider, OSSL_PROV_PARAM_BUILDINFO);
  // The separator depends on what is already there: with only a build of "3.0.17" reported,
  // "default" becomes "default (build 3.0.17)".
  if (!build.empty()) details += (details.empty() ? "build " : ", build ") + build;
  std::string text = OSSL_PROVIDER_get0_name(provider);
  return details.empty() ? text : text + " (" + details + ")";
}

}  // namespace sm2::crypto
