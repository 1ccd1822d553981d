// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/hex.h"
#include "codec/base64.h"
#include "crypto/curve.h"
#include "keyfile/key_file.h"
#include "support/curve_constants.h"
#include "support/support.h"

namespace sm2 {
namespace {

using crypto::PrivateKey;
using crypto::PublicKey;
using keyfile::DecodePrivateKeyFile;
using keyfile::DecodePublicKeyFile;
using keyfile::EncodePrivateKeyFile;
using keyfile::EncodePublicKeyFile;
using keyfile::GenerateKey;

using testing::kBasePoint;
using testing::kOrder;
using testing::kOrderLess1;
using testing::kOrderLess2;
using testing::PointHex;
using testing::ScalarFromHex;

using testing::FixedRandom;
using testing::FromHex;

// The AlgorithmIdentifier both files carry: id-ecPublicKey, the SM2 curve.
constexpr const char* kAlgorithm = "3013 0607 2a8648ce3d0201 0608 2a811ccf5501822d";
// ECPrivateKey after the private key octets: [0] the curve, [1] the point
// header (the 65 point octets follow).
constexpr const char* kEcTail = "a00a 0608 2a811ccf5501822d a144 034200";

// Checks the PEM layout of a key file (BEGIN line, base64 in lines of 64
// characters with the last holding 1 to 64, END line, every line ending in a
// line feed, nothing else) and yields the DER it carries.
Bytes CheckedPemBody(std::string_view text, std::string_view label) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t lf = text.find('\n');
    if (lf == std::string_view::npos) {
      ADD_FAILURE() << "last line without a line feed";
      break;
    }
    lines.push_back(text.substr(0, lf));
    text.remove_prefix(lf + 1);
  }
  if (lines.size() < 3) {
    ADD_FAILURE() << "only " << lines.size() << " lines";
    return {};
  }
  EXPECT_EQ(lines.front(), "-----BEGIN " + std::string(label) + "-----");
  EXPECT_EQ(lines.back(), "-----END " + std::string(label) + "-----");
  std::string base64Text;
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
    bool last = i + 2 == lines.size();
    if (last) {
      EXPECT_GE(lines[i].size(), 1u);
      EXPECT_LE(lines[i].size(), 64u);
    } else {
      EXPECT_EQ(lines[i].size(), 64u) << "line " << i;
    }
    EXPECT_EQ(lines[i].find_first_not_of(
                  "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string_view::npos);
    base64Text += lines[i];
  }
  auto der = base64::Decode(AsBytes(base64Text));
  EXPECT_OK(der);
  return der.Ok() ? *der : Bytes{};
}

struct LayoutCase {
  const char* name;
  const char* d;           // 32 bytes, as drawn from the random source
  const char* privateKey;  // the private key octets: d without leading zeros
  const char* prefix;      // the DER up to the private key octets
  std::size_t privateFileSize;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class PrivateKeyFileLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(PrivateKeyFileLayout, BothFilesByteForByte) {
  const LayoutCase& c = GetParam();
  auto key = GenerateKey(FixedRandom({FromHex(c.d)}));
  ASSERT_OK(key);
  ASSERT_EQ(Hex(*key->privateKey.d), Hex(FromHex(c.d)));
  auto product = crypto::MultiplyBase(key->privateKey.d);
  ASSERT_OK(product);
  std::string point = PointHex(*product);
  ASSERT_EQ(PointHex(key->publicKey.point), point);

  auto privateText = EncodePrivateKeyFile(*key);
  ASSERT_OK(privateText);
  EXPECT_EQ(privateText->size(), c.privateFileSize);
  Bytes privateDer = CheckedPemBody(AsText(*privateText), "PRIVATE KEY");
  EXPECT_EQ(Hex(privateDer), Hex(FromHex(std::string(c.prefix) + c.privateKey + kEcTail)) + point);

  auto publicText = EncodePublicKeyFile(key->publicKey);
  ASSERT_OK(publicText);
  EXPECT_EQ(publicText->size(), 178u);
  Bytes publicDer = CheckedPemBody(AsText(*publicText), "PUBLIC KEY");
  EXPECT_EQ(Hex(publicDer), Hex(FromHex(std::string("3059") + kAlgorithm + "034200")) + point);

  // The point octets close both files.
  ASSERT_GE(privateDer.size(), 65u);
  ASSERT_EQ(publicDer.size(), 91u);
  EXPECT_TRUE(std::equal(privateDer.end() - 65, privateDer.end(), publicDer.end() - 65));
}

// The outer length switches to the long form at m = 13.
INSTANTIATE_TEST_SUITE_P(
    , PrivateKeyFileLayout,
    ::testing::Values(
        LayoutCase{
            "m32", "8a1c57f3e4b2d960117e2f8c9d0a6b5c4e3f2a1b0c9d8e7f6a5b4c3d2e1f0a9b",
            "8a1c57f3e4b2d960117e2f8c9d0a6b5c4e3f2a1b0c9d8e7f6a5b4c3d2e1f0a9b",
            "308193 020100 3013 0607 2a8648ce3d0201 0608 2a811ccf5501822d 0479 3077 020101 0420",
            258},
        // Only the zero bytes in front are left out, not one inside.
        LayoutCase{
            "m32ZeroInside", "8a1c57f3e4b2d960117e2f8c9d0a6b5c003f2a1b0c9d8e7f6a5b4c3d2e1f0a9b",
            "8a1c57f3e4b2d960117e2f8c9d0a6b5c003f2a1b0c9d8e7f6a5b4c3d2e1f0a9b",
            "308193 020100 3013 0607 2a8648ce3d0201 0608 2a811ccf5501822d 0479 3077 020101 0420",
            258},
        LayoutCase{
            "m31", "00f1e2d3c4b5a69788796a5b4c3d2e1f1021324354657687a9bacbdcedfe0f1e",
            "f1e2d3c4b5a69788796a5b4c3d2e1f1021324354657687a9bacbdcedfe0f1e",
            "308192 020100 3013 0607 2a8648ce3d0201 0608 2a811ccf5501822d 0478 3076 020101 041f",
            258},
        LayoutCase{
            "m30", "000001020304050607080910111213141516171819202122232425262728293a",
            "01020304050607080910111213141516171819202122232425262728293a",
            "308191 020100 3013 0607 2a8648ce3d0201 0608 2a811ccf5501822d 0477 3075 020101 041e",
            258},
        LayoutCase{
            "m13", "00000000000000000000000000000000000000ffeeddccbbaa99887766554433",
            "ffeeddccbbaa99887766554433",
            "308180 020100 3013 0607 2a8648ce3d0201 0608 2a811ccf5501822d 0466 3064 020101 040d",
            233},
        LayoutCase{
            "m12", "0000000000000000000000000000000000000000ffeeddccbbaa998877665544",
            "ffeeddccbbaa998877665544",
            "307f 020100 3013 0607 2a8648ce3d0201 0608 2a811ccf5501822d 0465 3063 020101 040c",
            229},
        LayoutCase{
            "d1", "0000000000000000000000000000000000000000000000000000000000000001", "01",
            "3074 020100 3013 0607 2a8648ce3d0201 0608 2a811ccf5501822d 045a 3058 020101 0401",
            217},
        LayoutCase{
            "nLess2", kOrderLess2, kOrderLess2,
            "308193 020100 3013 0607 2a8648ce3d0201 0608 2a811ccf5501822d 0479 3077 020101 0420",
            258}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PrivateKeyFileLayout, KeyOneCarriesTheBasePoint) {
  auto key = GenerateKey(FixedRandom({FromHex(std::string(62, '0') + "01")}));
  ASSERT_OK(key);
  EXPECT_EQ(PointHex(key->publicKey.point), Hex(FromHex(kBasePoint)));
}

struct DrawCase {
  const char* name;
  std::string draw;
  bool accepted;
};

// 1 <= d <= n - 2: every other draw is skipped and the next one taken.
TEST(PrivateKeyFileGenerateKey, RejectsDrawsOutsideOneToOrderLessTwo) {
  const DrawCase cases[] = {
      {"zero", std::string(64, '0'), false},
      {"n-1", kOrderLess1, false},
      {"n", kOrder, false},
      {"all ff", std::string(64, 'f'), false},
      {"above n", "ffffffff00000000000000000000000000000000000000000000000000000000", false},
      {"n-2", kOrderLess2, true},
      {"one", std::string(63, '0') + "1", true},
  };
  const std::string fallback = std::string(63, '0') + "2";
  for (const auto& c : cases) {
    auto key = GenerateKey(FixedRandom({FromHex(c.draw), FromHex(fallback)}));
    ASSERT_OK(key) << c.name;
    EXPECT_EQ(Hex(*key->privateKey.d), c.accepted ? c.draw : fallback) << c.name;
  }
}

TEST(PrivateKeyFileGenerateKey, SkipsRejectedDrawsInARow) {
  auto key = GenerateKey(FixedRandom({FromHex(std::string(64, '0')), FromHex(kOrder),
                                      FromHex(kOrderLess1), FromHex(kOrderLess2)}));
  ASSERT_OK(key);
  EXPECT_EQ(Hex(*key->privateKey.d), kOrderLess2);
}

TEST(PrivateKeyFileGenerateKey, ReportsTheRandomSourceError) {
  auto key = GenerateKey(FixedRandom({FromHex(kOrder)}));
  ASSERT_FALSE(key.Ok());
  EXPECT_EQ(key.GetError().Message(), "random: exhausted");
}

TEST(PrivateKeyFileEncode, RefusesScalarsThatAreNoKeys) {
  for (const char* d : {"0000000000000000000000000000000000000000000000000000000000000000", kOrder,
                        "ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff"}) {
    crypto::KeyPair key{PrivateKey{ScalarFromHex(d)}, PublicKey{}};
    auto text = EncodePrivateKeyFile(key);
    ASSERT_FALSE(text.Ok()) << d;
    EXPECT_EQ(text.GetError().Message(), "x509: invalid elliptic curve private key value");
  }
}

// What the encoders write, the decoders read back: the same d, whose own
// point is the public key's.
TEST(PrivateKeyFileRoundTrip, DecodersReadWhatEncodersWrite) {
  for (const char* d :
       {"0000000000000000000000000000000000000000000000000000000000000001",
        "00000000000000000000000000000000000000ffeeddccbbaa99887766554433",
        "00f1e2d3c4b5a69788796a5b4c3d2e1f1021324354657687a9bacbdcedfe0f1e", kOrderLess2}) {
    auto key = GenerateKey(FixedRandom({FromHex(d)}));
    ASSERT_OK(key);
    auto privateText = EncodePrivateKeyFile(*key);
    auto publicText = EncodePublicKeyFile(key->publicKey);
    ASSERT_TRUE(privateText.Ok() && publicText.Ok());
    auto privateKey = DecodePrivateKeyFile(*privateText);
    auto publicKey = DecodePublicKeyFile(*publicText);
    ASSERT_OK(privateKey) << d;
    ASSERT_OK(publicKey) << d;
    EXPECT_EQ(Hex(*privateKey->d), d);
    auto ownPoint = crypto::MultiplyBase(privateKey->d);
    ASSERT_OK(ownPoint);
    EXPECT_EQ(PointHex(*ownPoint), PointHex(key->publicKey.point));
    EXPECT_EQ(PointHex(publicKey->point), PointHex(key->publicKey.point));
  }
}

}  // namespace
}  // namespace sm2
