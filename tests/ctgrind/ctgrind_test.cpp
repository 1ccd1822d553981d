// SPDX-License-Identifier: MIT
// The private key's way through our code in constant time, checked the
// ctgrind way: run under valgrind's memcheck, the secrets (d, the key
// file's base64 characters, the random bytes k and d come from) are
// marked undefined, so every conditional jump or address that depends on
// one is reported, and valgrind's error status fails the test. The code
// is built with SM2_CTGRIND, whose hooks in base/ct.h make a secret
// public only where it goes into libcrypto and where an outcome is meant
// to be known.
#include <gtest/gtest.h>
#include <valgrind/memcheck.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/ct.h"
#include "codec/pem.h"
#include "crypto/curve.h"
#include "keyfile/key_file.h"
#include "record/cipher_record.h"
#include "support/curve_constants.h"
#include "support/interface.h"
#include "support/sample_keys.h"

namespace sm2 {
namespace {

// These tests mean nothing outside valgrind.
class ConstantTime : public ::testing::Test {
 protected:
  void SetUp() override {
    if (RUNNING_ON_VALGRIND == 0) GTEST_FAIL() << "run this binary under valgrind";
  }
};

Bytes FromHex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

crypto::Scalar ScalarFromHex(std::string_view hex) {
  Bytes bytes = FromHex(hex);
  crypto::Scalar d;
  std::memcpy(d->data(), bytes.data(), d->size());
  return d;
}

// True when memcheck holds any bit of the bytes undefined, that is secret;
// asked without reporting an error.
bool IsSecret(ByteSpan bytes) {
  std::vector<unsigned char> bits(bytes.size());
  if (VALGRIND_GET_VBITS(bytes.data(), bits.data(), bytes.size()) != 1) return false;
  for (unsigned char b : bits)
    if (b != 0) return true;
  return false;
}

// A public copy of secret bytes, for the test's own comparisons.
Bytes Revealed(ByteSpan bytes) {
  Bytes copy = ToBytes(bytes);
  ct::Declassify(copy);
  return copy;
}

void MakeSecret(ByteSpan bytes) { ct::Classify(bytes); }

// The operating system's bytes, marked secret as they come.
Status SecretRandom(std::span<std::uint8_t> out) {
  RETURN_IF_ERROR(crypto::OsRandom(out));
  MakeSecret(out);
  return Success();
}

crypto::KeyPair KeyOf(std::string_view dHex) {
  crypto::Scalar d = ScalarFromHex(dHex);
  auto point = crypto::MultiplyBase(d);
  EXPECT_TRUE(point.Ok());
  return crypto::KeyPair{crypto::PrivateKey{d}, crypto::PublicKey{*point}};
}

std::string Text(ByteSpan bytes) { return std::string(AsText(bytes)); }

// The key file of a sample key, written with d public.
std::string KeyFileOf(std::string_view dHex) {
  auto text = keyfile::EncodePrivateKeyFile(KeyOf(dHex));
  EXPECT_TRUE(text.Ok());
  return Text(*text);
}

// Marks secret the base64 characters of a PEM file that stand for DER
// bytes from `from` to `to` alone: those of the groups of three bytes that
// lie wholly within. The groups shared with a tag or a length stay public,
// since the DER's structure is read with branches. The body's lines hold
// 64 characters each. Returns how many characters were made secret.
std::size_t MakeBytesSecret(std::string& file, std::size_t from, std::size_t to) {
  const std::size_t bodyAt = file.find('\n') + 1;
  std::size_t made = 0;
  for (std::size_t group = (from + 2) / 3; group < to / 3; ++group) {
    for (std::size_t c = 4 * group; c < 4 * group + 4; ++c, ++made) {
      MakeSecret(AsBytes(std::string_view(file).substr(bodyAt + c + c / 64, 1)));
    }
  }
  return made;
}

// Where d's octets start in the DER of our key files: behind 36 bytes, or
// 35 when the outer length takes one byte (d of 12 bytes or fewer).
std::size_t DOffset(std::size_t dSize) { return dSize >= 13 ? 36 : 35; }

std::size_t MinimalLength(ByteSpan d) {
  std::size_t zeros = 0;
  while (zeros < d.size() && d[zeros] == 0) ++zeros;
  return d.size() - zeros;
}

using ::testing::TestWithParam;

TEST_F(ConstantTime, KeyGenerationToPem) {
  auto key = keyfile::GenerateKey(SecretRandom);
  ASSERT_TRUE(key.Ok());
  EXPECT_TRUE(IsSecret(*key->privateKey.d)) << "the random bytes did not reach d";
  auto text = keyfile::EncodePrivateKeyFile(*key);
  ASSERT_TRUE(text.Ok());
  EXPECT_TRUE(IsSecret(*text));
  auto back = keyfile::DecodePrivateKeyFile(Revealed(*text));
  ASSERT_TRUE(back.Ok());
  EXPECT_EQ(Revealed(*back->d), Revealed(*key->privateKey.d));
}

class ConstantTimeKeys : public ConstantTime,
                         public ::testing::WithParamInterface<testing::SampleKey> {};

// Every minimal length of d, down to one byte, is written without a branch
// on d but for its length.
TEST_P(ConstantTimeKeys, PemOfASecretD) {
  crypto::KeyPair key = KeyOf(GetParam().d);
  std::string expected = KeyFileOf(GetParam().d);
  MakeSecret(*key.privateKey.d);
  auto text = keyfile::EncodePrivateKeyFile(key);
  ASSERT_TRUE(text.Ok());
  EXPECT_EQ(Text(Revealed(*text)), expected);
}

// The whole text secret: the block search sees only its layout, and the
// base64 is decoded into secret DER.
TEST_P(ConstantTimeKeys, BlockOfASecretText) {
  std::string file = KeyFileOf(GetParam().d);
  auto expected = pem::FindFirstBlock(AsBytes(file));
  ASSERT_TRUE(expected.has_value());
  MakeSecret(AsBytes(file));
  auto block = pem::FindFirstSecretBlock(AsBytes(file));
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->label, "PRIVATE KEY");
  EXPECT_TRUE(IsSecret(block->bytes));
  EXPECT_EQ(Revealed(block->bytes), ToBytes(expected->bytes));
}

// d's characters secret, the DER's structure public: d comes out secret and
// right.
TEST_P(ConstantTimeKeys, DOfASecretText) {
  crypto::Scalar d = ScalarFromHex(GetParam().d);
  std::size_t length = MinimalLength(*d);
  std::string file = KeyFileOf(GetParam().d);
  if (MakeBytesSecret(file, DOffset(length), DOffset(length) + length) == 0)
    GTEST_SKIP() << "d shares every group of its base64 with the DER's structure";
  auto key = keyfile::DecodePrivateKeyFile(AsBytes(file));
  ASSERT_TRUE(key.Ok()) << key.GetError().Message();
  EXPECT_TRUE(IsSecret(*key->d)) << "no character of d was made secret";
  EXPECT_EQ(Revealed(*key->d), ToBytes(*d));
}

INSTANTIATE_TEST_SUITE_P(SampleKeys, ConstantTimeKeys, ::testing::ValuesIn(testing::kSampleKeys),
                         testing::SampleKeyName);

// d of 33 bytes with a leading zero (the bytes in front of the last 32 are
// checked), n and 0: the range check is one bit at the end.
TEST_F(ConstantTime, RangeOfASecretD) {
  struct Case {
    std::string octets;
    bool valid;
  } cases[] = {
      {std::string("00") + testing::kOrderLess2, true},
      {testing::kOrder, false},
      {std::string(64, '0'), false},
  };
  for (const auto& c : cases) {
    // ECPrivateKey { 1, d } in PrivateKeyInfo { 0, id-ecPublicKey sm2, ... }.
    Bytes octets = FromHex(c.octets);
    Bytes inner = {0x30, static_cast<std::uint8_t>(5 + octets.size()), 0x02, 0x01, 0x01,
                   0x04, static_cast<std::uint8_t>(octets.size())};
    Append(inner, octets);
    Bytes der = FromHex("3000020100301306072a8648ce3d020106082a811ccf5501822d04");
    der.push_back(static_cast<std::uint8_t>(inner.size()));
    Append(der, inner);
    der[1] = static_cast<std::uint8_t>(der.size() - 2);
    std::string file = Text(pem::Encode("PRIVATE KEY", der));
    MakeBytesSecret(file, der.size() - octets.size(), der.size());
    auto key = keyfile::DecodePrivateKeyFile(AsBytes(file));
    EXPECT_EQ(key.Ok(), c.valid) << c.octets;
    if (!c.valid) {
      EXPECT_EQ(key.GetError().Message(), testing::kBadPrivateValue);
    }
  }
}

// Opening a record with a secret d: the key stream, the clear text and the
// hash are secret until the one bit that says whether the record opened.
TEST_F(ConstantTime, Decryption) {
  crypto::KeyPair key = KeyOf(testing::kSampleKeys[0].d);
  const Bytes message = {'H', 'e', 'l', 'l', 'o', ' ', 'W', 'o', 'r', 'l', 'd'};
  auto record = record::EncryptToRecord(key.publicKey, message, crypto::OsRandom);
  ASSERT_TRUE(record.Ok());
  EXPECT_FALSE(IsSecret(*record)) << "the record is made to be sent";
  MakeSecret(*key.privateKey.d);

  auto opened = record::DecryptFromRecord(key.privateKey, *record);
  ASSERT_TRUE(opened.Ok());
  EXPECT_TRUE(IsSecret(*opened));
  EXPECT_EQ(Revealed(*opened), message);

  // The last byte of the hash, behind it C2's tag and length, one bit
  // off; and the last byte of the clear text.
  for (std::size_t fromEnd : {message.size() + 3, std::size_t{1}}) {
    Bytes altered = *record;
    altered[altered.size() - fromEnd] ^= 0x01;
    auto refused = record::DecryptFromRecord(key.privateKey, altered);
    ASSERT_FALSE(refused.Ok());
    EXPECT_EQ(refused.GetError().Message(), "Decrypt: failed to decrypt");
  }
}

// Sealing with a secret k: its draw, the shared point and the key stream.
TEST_F(ConstantTime, Encryption) {
  crypto::KeyPair key = KeyOf(testing::kSampleKeys[0].d);
  const Bytes message(1024, 0x5a);
  auto record = record::EncryptToRecord(key.publicKey, message, SecretRandom);
  ASSERT_TRUE(record.Ok());
  EXPECT_FALSE(IsSecret(*record));
  auto opened = record::DecryptFromRecord(key.privateKey, *record);
  ASSERT_TRUE(opened.Ok());
  EXPECT_EQ(Revealed(*opened), message);
}

}  // namespace
}  // namespace sm2
