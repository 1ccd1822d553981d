// What becomes of a step when libcrypto cannot allocate the objects the
// program makes once and keeps. libcrypto takes other allocation functions
// only before its first allocation, and the main suite's tables already
// use it as they are built: that is why this is a binary of its own.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <utility>

#include "crypto/curve.h"
#include "crypto/digest.h"
#include "record/kdf.h"
#include "steps/run_step.h"
#include "support/support.h"
#include "system/process.h"

namespace sm2 {
namespace {

// libcrypto's allocations, which fail once `failing` is set.
bool failing = false;
void* Malloc(std::size_t size, const char*, int) { return failing ? nullptr : std::malloc(size); }
void* Realloc(void* p, std::size_t size, const char*, int) {
  return failing ? nullptr : std::realloc(p, size);
}
void Free(void* p, const char*, int) { std::free(p); }

// Sets the process up as the program does before its first step, and
// lets libcrypto build its provider store (through a fetch the program
// never makes: libcrypto itself crashes when it cannot build that store at
// all), then makes every later allocation of libcrypto's fail. Exits 3 when
// libcrypto has allocated already, so that no case passes without trying.
void FailLibcryptoAllocationsAfterSetUp() {
  if (CRYPTO_set_mem_functions(Malloc, Realloc, Free) != 1) ::_exit(3);
  HardenProcess();
  EVP_MD_free(EVP_MD_fetch(nullptr, "SHA256", nullptr));
  failing = true;
}

TEST(LibcryptoAllocDeathTest, FirstUseThatCannotAllocateEndsInTheStepsFatalLine) {
  const std::pair<const char*, std::function<void()>> uses[] = {
      {"the curve", [] { static_cast<void>(crypto::Order()); }},
      {"SM3", [] { static_cast<void>(crypto::Sm3({})); }},
      {"MD5", [] { static_cast<void>(crypto::Md5({})); }},
      {"the KDF",
       [] {
         std::array<std::uint8_t, 64> z{}, out{};
         record::Kdf(z, out);
       }},
  };
  testing::ScratchDir dir;
  for (const auto& [name, use] : uses) {
    SCOPED_TRACE(name);
    EXPECT_EXIT(
        {
          FailLibcryptoAllocationsAfterSetUp();
          steps::RunStep(use, "sm2 encrypt failed, err: %v\n");
        },
        ::testing::ExitedWithCode(1),
        "^" + testing::LogLinePattern("sm2 encrypt failed, err: cannot allocate memory") + "\n$");
  }
}

}  // namespace
}  // namespace sm2
