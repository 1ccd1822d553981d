// SPDX-License-Identifier: MIT
// Key files exchanged with the openssl command-line tool, both ways.
#include <gtest/gtest.h>

#include <string>

#include "base/hex.h"
#include "keyfile/key_file.h"
#include "steps/steps.h"
#include "support/interface.h"
#include "support/sample_keys.h"
#include "support/support.h"

namespace sm2 {
namespace {

using keyfile::DecodePrivateKeyFile;
using keyfile::DecodePublicKeyFile;
using keyfile::EncodePublicKeyFile;
using steps::GenerateKeyPairs;
using steps::GetSM2KeyPair;

using testing::FixedRandom;
using testing::FromHex;
using testing::PointHex;
using testing::ReadFileBytes;
using testing::ReadFileText;
using testing::RunCommand;
using testing::ScratchDir;

// d and the public point as `openssl pkey -text -noout` prints them.
struct OpensslKey {
  std::string d;      // 32 bytes, hex
  std::string point;  // 65 bytes, hex
};

// The hex digits of the indented lines below the line "<label>".
std::string HexSection(const std::string& text, const std::string& label) {
  std::size_t at = text.find("\n" + label + "\n");
  if (at == std::string::npos) return {};
  std::string digits;
  for (at = text.find('\n', at + 1) + 1; at < text.size() && text[at] == ' ';) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    digits += text.substr(at, end - at);
    at = end + 1;
  }
  return Hex(FromHex(digits));  // drops the colons and spaces
}

OpensslKey ReadWithOpenssl(const char* privateKeyFile) {
  auto result =
      RunCommand(std::string("openssl pkey -in ") + privateKeyFile + " -text -noout", true);
  EXPECT_EQ(result.status, 0) << result.output;
  std::string d = HexSection(result.output, "priv:");
  while (d.size() > 64 && d.starts_with("00")) d.erase(0, 2);
  if (d.size() < 64) d.insert(0, 64 - d.size(), '0');
  return {d, HexSection(result.output, "pub:")};
}

class OpensslKeyInteropOurFilesInOpenssl : public ::testing::TestWithParam<testing::SampleKey> {};

TEST_P(OpensslKeyInteropOurFilesInOpenssl, AcceptedWithTheSameKey) {
  ScratchDir dir;
  GenerateKeyPairs(FixedRandom({FromHex(GetParam().d)}));

  auto check = RunCommand("openssl pkey -in private_key.pem -noout", true);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_EQ(check.output, "");
  auto publicCheck = RunCommand("openssl pkey -pubin -in public_key.pem -noout", true);
  EXPECT_EQ(publicCheck.status, 0) << publicCheck.output;

  // openssl derives exactly our public key file from our private key file.
  auto derived = RunCommand("openssl pkey -in private_key.pem -pubout");
  EXPECT_EQ(derived.status, 0);
  EXPECT_EQ(derived.output, ReadFileText(testing::kPublicKeyFile));

  OpensslKey key = ReadWithOpenssl(testing::kPrivateKeyFile);
  EXPECT_EQ(key.d, GetParam().d);
  auto pair = GetSM2KeyPair();
  ASSERT_TRUE(pair.Ok());
  EXPECT_EQ(key.point, PointHex(pair->publicKey.point));
}

INSTANTIATE_TEST_SUITE_P(, OpensslKeyInteropOurFilesInOpenssl,
                         ::testing::ValuesIn(testing::kSampleKeys), testing::SampleKeyName);

struct OpensslMadeKey {
  const char* name;
  const char* genpkeyOptions;
};

void PrintTo(const OpensslMadeKey& c, std::ostream* os) { *os << c.name; }

class OpensslKeyInteropFilesInOurs : public ::testing::TestWithParam<OpensslMadeKey> {};

TEST_P(OpensslKeyInteropFilesInOurs, LoadWithTheSameKey) {
  ScratchDir dir;
  std::string generate =
      std::string("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:SM2 ") +
      GetParam().genpkeyOptions + " -out private_key.pem";
  ASSERT_EQ(RunCommand(generate, true).status, 0);
  ASSERT_EQ(RunCommand("openssl pkey -in private_key.pem -pubout -out public_key.pem", true).status,
            0);
  OpensslKey expected = ReadWithOpenssl(testing::kPrivateKeyFile);
  ASSERT_EQ(expected.d.size(), 64u);
  ASSERT_EQ(expected.point.size(), 130u);

  auto pair = GetSM2KeyPair();
  ASSERT_TRUE(pair.Ok());
  EXPECT_EQ(Hex(*pair->privateKey.d), expected.d);
  // Our d·G agrees with openssl's point, and so does the public key file.
  EXPECT_EQ(testing::OwnPointHex(pair->privateKey), expected.point);
  EXPECT_EQ(PointHex(pair->publicKey.point), expected.point);

  // Written again by us, the public key file is openssl's byte for byte
  // when openssl names the curve.
  if (std::string(GetParam().genpkeyOptions).empty()) {
    auto ours = EncodePublicKeyFile(pair->publicKey);
    ASSERT_TRUE(ours.Ok());
    EXPECT_EQ(AsText(*ours), ReadFileText(testing::kPublicKeyFile));
  }
}

INSTANTIATE_TEST_SUITE_P(
    , OpensslKeyInteropFilesInOurs,
    ::testing::Values(OpensslMadeKey{"NamedCurve", ""}, OpensslMadeKey{"NamedCurveAgain", ""},
                      OpensslMadeKey{"ExplicitParameters", "-pkeyopt ec_param_enc:explicit"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A key of another curve under the same algorithm identifier: its d is taken
// as an SM2 scalar, its point is refused for not lying on the SM2 curve.
TEST(OpensslKeyInteropOfAnotherCurve, PrivateKeyLoadsPublicKeyIsRefused) {
  ScratchDir dir;
  ASSERT_EQ(
      RunCommand("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out p256.pem",
                 true)
          .status,
      0);
  ASSERT_EQ(RunCommand("openssl pkey -in p256.pem -pubout -out p256_public.pem", true).status, 0);
  OpensslKey p256 = ReadWithOpenssl("p256.pem");

  auto privateKey = DecodePrivateKeyFile(ReadFileBytes("p256.pem"));
  ASSERT_TRUE(privateKey.Ok()) << privateKey.GetError().Message();
  EXPECT_EQ(Hex(*privateKey->d), p256.d);
  EXPECT_NE(testing::OwnPointHex(*privateKey), p256.point);

  auto publicKey = DecodePublicKeyFile(ReadFileBytes("p256_public.pem"));
  ASSERT_FALSE(publicKey.Ok());
  EXPECT_EQ(publicKey.GetError().Message(),
            std::string(testing::kBadPublicKey) + "point is not on the curve");
}

}  // namespace
}  // namespace sm2
