// SPDX-License-Identifier: MIT
// The description of a provider from what it reports of itself, for a
// provider that reports all of it and for ones that leave parts out.
#include "crypto/provider.h"

#include <gtest/gtest.h>
#include <openssl/core_dispatch.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/params.h>
#include <openssl/provider.h>

#include <memory>
#include <ostream>
#include <string>

#include "base/ossl.h"

namespace sm2::crypto {
namespace {

using LibCtxPtr = std::unique_ptr<OSSL_LIB_CTX, Deleter<OSSL_LIB_CTX_free>>;
using ProviderPtr = std::unique_ptr<OSSL_PROVIDER, Deleter<OSSL_PROVIDER_unload>>;

// What the test provider reports; a null entry is a parameter it has not.
struct Reported {
  const char* name;
  const char* version;
  const char* buildInfo;
};
// The callbacks get a null provider context, so the current case reaches GetParams through this
// global.
Reported reported{};

// Fills a parameter only if the caller asked for it and the case has a value; otherwise the entry
// stays untouched. The pointer itself is stored, not a copy of the text, so the string must
// outlive its use; string literals do.
void Report(OSSL_PARAM params[], const char* key, const char* value) {
  OSSL_PARAM* param = OSSL_PARAM_locate(params, key);
  if (param != nullptr && value != nullptr) OSSL_PARAM_set_utf8_ptr(param, value);
}

// Succeeds even when values are left out, so a missing entry is not mistaken for a failed query.
int GetParams(void*, OSSL_PARAM params[]) {
  Report(params, OSSL_PROV_PARAM_NAME, reported.name);
  Report(params, OSSL_PROV_PARAM_VERSION, reported.version);
  Report(params, OSSL_PROV_PARAM_BUILDINFO, reported.buildInfo);
  return 1;
}

void Teardown(void*) {}

// libcrypto calls each function by the signature its id stands for, so the casts hide a mismatch
// from the compiler. The zero entry ends the table.
const OSSL_DISPATCH kDispatch[] = {
    {OSSL_FUNC_PROVIDER_GET_PARAMS, reinterpret_cast<void (*)()>(GetParams)},
    {OSSL_FUNC_PROVIDER_TEARDOWN, reinterpret_cast<void (*)()>(Teardown)},
    {0, nullptr}};

int Init(const OSSL_CORE_HANDLE*, const OSSL_DISPATCH*, const OSSL_DISPATCH** out, void** ctx) {
  *out = kDispatch;
  *ctx = nullptr;
  return 1;
}

struct Case {
  Reported reported;
  const char* description;
};

void PrintTo(const Case& c, std::ostream* out) { *out << '"' << c.description << '"'; }

class ProviderDescribeTest : public ::testing::TestWithParam<Case> {};

TEST_P(ProviderDescribeTest, NamesWhatTheProviderReports) {
  // Declared before the provider so that it is destroyed after it: the provider is unloaded while
  // its library context still exists.
  LibCtxPtr context(OSSL_LIB_CTX_new());
  ASSERT_NE(context, nullptr);
  // Registration has to come before the load, which then finds "test" as a built-in instead of
  // looking for a module file.
  ASSERT_EQ(OSSL_PROVIDER_add_builtin(context.get(), "test", Init), 1);
  ProviderPtr provider(OSSL_PROVIDER_load(context.get(), "test"));
  ASSERT_NE(provider, nullptr);
  reported = GetParam().reported;
  EXPECT_EQ(DescribeProvider(provider.get()), GetParam().description);
}

// Separators depend on what is present: a lone version gives "(1.2)", a build follows a comma only
// when something precedes it, and with nothing reported the parentheses go too.
INSTANTIATE_TEST_SUITE_P(, ProviderDescribeTest,
                         ::testing::Values(Case{{"Test Provider", "1.2", "1.2-7"},
                                                "test (Test Provider 1.2, build 1.2-7)"},
                                           Case{{nullptr, nullptr, nullptr}, "test"},
                                           Case{{"Test Provider", nullptr, nullptr},
                                                "test (Test Provider)"},
                                           Case{{nullptr, "1.2", nullptr}, "test (1.2)"},
                                           Case{{nullptr, nullptr, "1.2-7"}, "test (build 1.2-7)"},
                                           Case{{"Test Provider", nullptr, "1.2-7"},
                                                "test (Test Provider, build 1.2-7)"}));

}  // namespace
}  // namespace sm2::crypto
