// SPDX-License-Identifier: MIT
// Where the secret holders keep their bytes once the secure heap is set
// up, as the run sets it up: d, the shared point and secret buffers in
// it, whatever does not fit in the plain heap, and libcrypto's own share
// of it kept free.
#include "base/secure_heap.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "base/secret.h"
#include "crypto/curve.h"
#include "keyfile/key_file.h"
#include "steps/steps.h"
#include "support/interface.h"
#include "support/support.h"

namespace sm2 {
namespace {

using testing::FixedRandom;
using testing::FromHex;
using testing::ReadFileText;
using testing::ScalarFromHex;
using testing::ScratchDir;
using testing::WriteFileText;

constexpr const char* kD = "8a1c57f3e4b2d960117e2f8c9d0a6b5c4e3f2a1b0c9d8e7f6a5b4c3d2e1f0a9b";

bool InSecureHeap(const void* p) { return CRYPTO_secure_allocated(p) == 1; }

// The secure heap for one test. Taking it down again proves that every
// block taken from it was given back.
class SecureHeapTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(SetUpSecureHeap(), 0); }
  void TearDown() override {
    EXPECT_EQ(CRYPTO_secure_malloc_done(), 1) << "a block of the secure heap was not given back";
  }
};

TEST_F(SecureHeapTest, SecretsAndTheirCopiesLiveThere) {
  Secret<crypto::FieldBytes> scalar;
  Secret<crypto::FieldBytes> copy = scalar;
  SecretBytes bytes(1024);
  EXPECT_TRUE(InSecureHeap(&*scalar));
  EXPECT_TRUE(InSecureHeap(&*copy));
  EXPECT_TRUE(InSecureHeap(bytes.data()));
}

// Once the holders have filled their share, further blocks come from the
// plain heap; the reserve still serves libcrypto's secure bignums; and each
// block goes back to the heap it came from (a block freed into the wrong
// one would crash, or be missed when the heap is taken down).
TEST_F(SecureHeapTest, WhenTheHoldersShareIsFullBlocksComeFromThePlainHeap) {
  crypto::Scalar d = ScalarFromHex(kD);  // its block puts the use off the grid of 512
  auto expected = crypto::MultiplyBase(d);
  ASSERT_TRUE(expected);

  // Small enough that a full heap would leave libcrypto no room at all;
  // 256 is a block as the heap takes it, 300 takes one of 512, and the room
  // left is judged by what the heap takes.
  constexpr std::size_t kBlocks[] = {256, 300};
  for (std::size_t block : kBlocks) {
    SCOPED_TRACE(block);
    std::vector<SecretBytes> blocks;
    while (blocks.empty() || InSecureHeap(blocks.back().data())) {
      ASSERT_LE(blocks.size(), kSecureHeapBytes / block) << "the heap never filled";
      blocks.emplace_back(block, 0xa5);
    }
    EXPECT_GT(blocks.size(), 1u);
    EXPECT_LE(CRYPTO_secure_used() + kSecureHeapReserve, kSecureHeapBytes);

    auto product = crypto::MultiplyBase(d);
    ASSERT_TRUE(product);
    EXPECT_EQ(testing::PointHex(*product), testing::PointHex(*expected));
    std::swap(blocks.front(), blocks.back());  // the plain block freed first
  }
}

struct KeyFileCase {
  const char* name;
  std::size_t textBefore;  // bytes of explanatory text before the PEM block
};

// d as the steps hold it, whether generated or loaded back from its file;
// a key file bigger than the whole heap is read into the plain heap and
// loads all the same.
TEST_F(SecureHeapTest, DLivesThereWhereverItComesFrom) {
  auto generated = keyfile::GenerateKey(FixedRandom({FromHex(kD)}));
  ASSERT_TRUE(generated);
  EXPECT_TRUE(InSecureHeap(&*generated->privateKey.d));

  const KeyFileCase cases[] = {{"a key file as written", 0},
                               {"a key file bigger than the heap", 2 * kSecureHeapBytes}};
  for (const KeyFileCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    steps::GenerateKeyPairs(FixedRandom({FromHex(kD)}));
    std::string text =
        std::string(c.textBefore, 'x') + "\n" + ReadFileText(testing::kPrivateKeyFile);
    WriteFileText(testing::kPrivateKeyFile, text);
    auto keys = steps::GetSM2KeyPair();
    ASSERT_TRUE(keys);
    EXPECT_TRUE(InSecureHeap(&*keys->privateKey.d));
    EXPECT_EQ(Hex(*keys->privateKey.d), kD);
  }
}

// The shared point k·P of a record, the secret of a decryption.
TEST_F(SecureHeapTest, TheSharedPointLivesThere) {
  crypto::Scalar d = ScalarFromHex(kD);
  auto point = crypto::MultiplyBase(d);
  ASSERT_TRUE(point);
  auto shared = crypto::Multiply(*point, d);
  ASSERT_TRUE(shared);
  EXPECT_TRUE(InSecureHeap(&**shared));
}

}  // namespace
}  // namespace sm2
