// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/hex.h"
#include "codec/base64.h"
#include "crypto/curve.h"
#include "parser/parser.h"
#include "steps/steps.h"
#include "support/curve_constants.h"
#include "support/der_builder.h"
#include "support/hostile_pem.h"
#include "support/interface.h"
#include "support/support.h"

namespace sm2 {
namespace {

using crypto::PrivateKey;
using crypto::PublicKey;
using parser::PrivateParser;
using parser::PublicParser;
using steps::GetSM2KeyPair;

using testing::Join;
using testing::kGx;
using testing::kGy;
using testing::kOrder;
using testing::kOrderLess1;
using testing::kPrime;
using testing::Tlv;

using testing::FromHex;
using testing::KeyLoadFailurePattern;
using testing::ScalarFromHex;
using testing::ScratchDir;

const Bytes kEcPublicKey = FromHex(testing::kIdEcPublicKeyOid);
const Bytes kSm2Curve = FromHex(testing::kSm2CurveOid);
const Bytes kP256Curve = FromHex(testing::kP256CurveOid);
const Bytes kRsaEncryption = FromHex(testing::kRsaEncryptionOid);

constexpr const char* kD = "3945208f7b2144b13f36e38ac6d39f95889393692860b51a42fb81ef4df7c5b8";
// d below 2^248, so that its minimal octets are 31 bytes long.
constexpr const char* kShortD = "00b8d1c7e0aa5b3a6f2d6c7e9b0a1f2e3d4c5b6a79887766554433221100ffee";
// The base point of P-256: a point of another curve.
constexpr const char* kP256Point =
    "04 6b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a13945d898c296"
    "   4fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5";

std::string BasePoint() { return std::string("04") + kGx + kGy; }

Bytes Algorithm(const Bytes& oid = kEcPublicKey, const Bytes& parameters = kSm2Curve) {
  return Tlv(0x30, Join({oid, parameters}));
}

Bytes BitString(const Bytes& bits, std::uint8_t unused = 0) {
  return Tlv(0x03, Join({Bytes{unused}, bits}));
}

Bytes PointOf(const char* d) {
  auto point = crypto::MultiplyBase(ScalarFromHex(d));
  if (!point) std::abort();
  auto octets = crypto::ToOctets(*point);
  return Bytes(octets.begin(), octets.end());
}

struct EcKey {
  Bytes octets;
  bool withCurve = true;
  bool withPoint = true;
  Bytes point = {};  // empty: d·G
};

Bytes EcPrivateKey(const char* d, const EcKey& key) {
  Bytes content = Join({FromHex("02 01 01"), Tlv(0x04, key.octets)});
  if (key.withCurve) Append(content, Tlv(0xa0, kSm2Curve));
  if (key.withPoint)
    Append(content, Tlv(0xa1, BitString(key.point.empty() ? PointOf(d) : key.point)));
  return Tlv(0x30, content);
}

Bytes PrivateKeyInfo(const Bytes& algorithm, const Bytes& ecPrivateKey, const Bytes& extra = {}) {
  return Tlv(0x30, Join({FromHex("02 01 00"), algorithm, Tlv(0x04, ecPrivateKey), extra}));
}

Bytes GoodPrivateDer(const char* d = kD) {
  return PrivateKeyInfo(Algorithm(), EcPrivateKey(d, {FromHex(d)}));
}

Bytes SubjectPublicKeyInfo(const Bytes& algorithm, const Bytes& bitString) {
  return Tlv(0x30, Join({algorithm, bitString}));
}

Bytes GoodPublicDer(const std::string& point = BasePoint()) {
  return SubjectPublicKeyInfo(Algorithm(), BitString(FromHex(point)));
}

std::string Pem(const std::string& label, const Bytes& der, const std::string& eol = "\n") {
  std::string body(AsText(base64::Encode(der)));
  std::string out = "-----BEGIN " + label + "-----" + eol;
  for (std::size_t at = 0; at < body.size(); at += 64) out += body.substr(at, 64) + eol;
  return out + "-----END " + label + "-----" + eol;
}

std::string PrivatePem(const Bytes& der) { return Pem("PRIVATE KEY", der); }
std::string PublicPem(const Bytes& der) { return Pem("PUBLIC KEY", der); }

Bytes WithoutLastByte(Bytes der) {
  der.pop_back();
  return der;
}

// What stands under a key file's name.
struct File {
  enum Kind { kText, kMissing, kDirectory } kind;
  std::string text;
};
File Text(std::string text) { return {File::kText, std::move(text)}; }
const File kMissing{File::kMissing, {}};
const File kDirectory{File::kDirectory, {}};

struct Failure {
  bool inPrivateFile;
  bool reading;  // the file could not be read, as opposed to decoded
  std::string error;
};
Failure PrivateFails(std::string error) { return {true, false, std::move(error)}; }
Failure PublicFails(std::string error) { return {false, false, std::move(error)}; }

struct LoadCase {
  std::string name;
  File privateFile;
  File publicFile;
  std::optional<Failure> failure;
  std::string d = kD;               // on success: the loaded d
  std::string point = BasePoint();  // and the public key file's point
};

std::string GoodPrivate() { return PrivatePem(GoodPrivateDer()); }
std::string GoodPublic() { return PublicPem(GoodPublicDer()); }

LoadCase Loads(std::string name, std::string privateText, std::string publicText = GoodPublic(),
               std::string d = kD, std::string point = BasePoint()) {
  return {std::move(name),
          Text(std::move(privateText)),
          Text(std::move(publicText)),
          std::nullopt,
          std::move(d),
          std::move(point)};
}

LoadCase Fails(std::string name, File privateFile, File publicFile, Failure failure) {
  return {std::move(name), std::move(privateFile), std::move(publicFile), std::move(failure)};
}

const std::string kInvalidValue = testing::kBadPrivateValue;
const std::string kNotSm2 = testing::kNotSm2Curve;
const std::string kParseEc = testing::kBadPrivateKey;
const std::string kBadPoint = testing::kBadPublicKey;

std::vector<LoadCase> PrivateFileCases() {
  const Bytes d = FromHex(kD);
  const Bytes shortD = FromHex(kShortD);
  const Bytes shortOctets(shortD.begin() + 1, shortD.end());
  const std::string good = GoodPrivate();
  auto ec = [&](EcKey key) {
    return PrivatePem(PrivateKeyInfo(Algorithm(), EcPrivateKey(kD, key)));
  };
  auto withOctets = [&](const char* hex) {
    return PrivatePem(PrivateKeyInfo(Algorithm(), EcPrivateKey(kD, {FromHex(hex)})));
  };
  return {
      Loads("Good", good),
      Fails("EmptyPrivateFile", Text(""), Text(GoodPublic()),
            PrivateFails("failed to decode private key")),
      Fails("NoPemBlock", Text("no key here\n"), Text(GoodPublic()),
            PrivateFails("failed to decode private key")),
      Fails("FilesSwapped", Text(GoodPublic()), Text(good),
            PrivateFails("asn1: structure error: tags don't match (expected 0x02)")),
      // d must be below n; 0 is refused as well.
      Fails("DIsOrder", Text(withOctets(kOrder)), Text(GoodPublic()), PrivateFails(kInvalidValue)),
      Fails("DAllOnes",
            Text(withOctets("ffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff")),
            Text(GoodPublic()), PrivateFails(kInvalidValue)),
      Fails("DThirtyThreeSignificantBytes",
            Text(withOctets("01 0000000000000000000000000000000000000000000000000000000000000001")),
            Text(GoodPublic()), PrivateFails(kInvalidValue)),
      Fails("DZero", Text(withOctets("00")), Text(GoodPublic()), PrivateFails(kInvalidValue)),
      Fails("DEmpty", Text(withOctets("")), Text(GoodPublic()), PrivateFails(kInvalidValue)),
      Loads("DOrderLessOne", withOctets(kOrderLess1), GoodPublic(), kOrderLess1),
      // The private key octets in any length: the same d.
      Loads("D31Bytes", ec({shortOctets}), GoodPublic(), kShortD),
      Loads("D32BytesLeadingZero", ec({shortD}), GoodPublic(), kShortD),
      Loads("D33BytesLeadingZeros", ec({Join({Bytes{0}, shortD})}), GoodPublic(), kShortD),
      Loads("D40BytesLeadingZeros", ec({Join({Bytes(8, 0), shortD})}), GoodPublic(), kShortD),
      // The stored point is never used: d·G is computed from d.
      Loads("PointAltered", ec({d, true, true, FromHex(BasePoint())})),
      Loads("PointNotOnCurve", ec({d, true, true, Bytes(65, 0x04)})),
      Loads("PointRemoved", ec({d, true, false})),
      Loads("CurveRemoved", ec({d, false, true})),
      Loads("CurveAndPointRemoved", ec({d, false, false})),
      // The PEM around it.
      Loads("BrokenBlockFirst",
            "-----BEGIN PRIVATE KEY-----\nMIGT*\n-----END PRIVATE KEY-----\n" + good),
      Loads("UnclosedBlockFirst", "-----BEGIN PRIVATE KEY-----\nMIGT\n" + good),
      Loads("CommentsAround", "a comment line\n\n" + good + "trailing text\n"),
      Loads("CrLfLines", Pem("PRIVATE KEY", GoodPrivateDer(), "\r\n")),
      Loads("HeaderLines", "-----BEGIN PRIVATE KEY-----\nComment: made by hand\nX-Other: 1\n" +
                               good.substr(good.find('\n') + 1)),
      Loads("AnyLabel", Pem("EC PRIVATE KEY", GoodPrivateDer())),
      // The PrivateKeyInfo around the ECPrivateKey.
      Loads("VersionNotExamined", PrivatePem(Tlv(0x30, Join({FromHex("02 01 05"), Algorithm(),
                                                             Tlv(0x04, EcPrivateKey(kD, {d}))})))),
      Loads("AttributesSkipped", PrivatePem(PrivateKeyInfo(Algorithm(), EcPrivateKey(kD, {d}),
                                                           Tlv(0xa0, Tlv(0x30, {}))))),
      Loads("BytesAfterTheSequence", PrivatePem(Join({GoodPrivateDer(), FromHex("00 00 ff")}))),
      Loads("OtherCurveParameters",
            PrivatePem(PrivateKeyInfo(Algorithm(kEcPublicKey, kP256Curve), EcPrivateKey(kD, {d})))),
      Loads("NoParameters",
            PrivatePem(PrivateKeyInfo(Tlv(0x30, kEcPublicKey), EcPrivateKey(kD, {d})))),
      // The parameters are not examined, but they must decode.
      Fails("ParametersTruncated",
            Text(PrivatePem(PrivateKeyInfo(Algorithm(kEcPublicKey, FromHex("06 08 2a811ccf5501")),
                                           EcPrivateKey(kD, {d})))),
            Text(GoodPublic()), PrivateFails(testing::kDerTruncated)),
      Fails("WrongAlgorithm",
            Text(PrivatePem(PrivateKeyInfo(Algorithm(kRsaEncryption, FromHex("05 00")),
                                           EcPrivateKey(kD, {d})))),
            Text(GoodPublic()), PrivateFails(kNotSm2)),
      Fails("OuterTruncated", Text(PrivatePem(WithoutLastByte(GoodPrivateDer()))),
            Text(GoodPublic()), PrivateFails(testing::kDerTruncated)),
      Fails("OuterMissingPrivateKey",
            Text(PrivatePem(Tlv(0x30, Join({FromHex("02 01 00"), Algorithm()})))),
            Text(GoodPublic()), PrivateFails(testing::kDerSequenceTruncated)),
      // The ECPrivateKey inside.
      Fails("EcPrivateKeyNotASequence",
            Text(PrivatePem(PrivateKeyInfo(Algorithm(), FromHex("02 01 01")))), Text(GoodPublic()),
            PrivateFails(kParseEc + "asn1: structure error: tags don't match (expected 0x30)")),
      Fails("EcPrivateKeyTruncated",
            Text(PrivatePem(PrivateKeyInfo(Algorithm(), WithoutLastByte(EcPrivateKey(kD, {d}))))),
            Text(GoodPublic()), PrivateFails(kParseEc + testing::kDerTruncated)),
      Fails("EcPrivateKeyWithoutPrivateKey",
            Text(PrivatePem(PrivateKeyInfo(Algorithm(), Tlv(0x30, FromHex("02 01 01"))))),
            Text(GoodPublic()), PrivateFails(kParseEc + testing::kDerSequenceTruncated)),
      Fails("EcPrivateKeyCurveNotAnOid",
            Text(PrivatePem(
                PrivateKeyInfo(Algorithm(), Tlv(0x30, Join({FromHex("02 01 01"), Tlv(0x04, d),
                                                            Tlv(0xa0, FromHex("02 01 01"))}))))),
            Text(GoodPublic()),
            PrivateFails(kParseEc + "asn1: structure error: tags don't match (expected 0x06)")),
      Fails("EcPrivateKeyPointBadBitString",
            Text(PrivatePem(
                PrivateKeyInfo(Algorithm(), Tlv(0x30, Join({FromHex("02 01 01"), Tlv(0x04, d),
                                                            Tlv(0xa1, FromHex("03 02 08 00"))}))))),
            Text(GoodPublic()), PrivateFails(kParseEc + testing::kDerBadPadding)),
      // Read failures.
      Fails("MissingPrivateFile", kMissing, Text(GoodPublic()),
            Failure{true, true, "open private_key.pem: no such file or directory"}),
      Fails("PrivateFileIsDirectory", kDirectory, Text(GoodPublic()),
            Failure{true, true, "read private_key.pem: is a directory"}),
      // The private key file comes first: only its fault is reported.
      Fails("BothFilesFaulty", Text(""), Text(""), PrivateFails("failed to decode private key")),
      Fails("BothFilesMissing", kMissing, kMissing,
            Failure{true, true, "open private_key.pem: no such file or directory"}),
  };
}

std::vector<LoadCase> PublicFileCases() {
  const std::string good = GoodPublic();
  const std::string gx = kGx, gy = kGy;
  auto withPoint = [](const std::string& hex) { return PublicPem(GoodPublicDer(hex)); };
  std::string offCurve = BasePoint();
  offCurve.back() = offCurve.back() == '0' ? '1' : '0';
  return {
      Fails("PrivateBlockInPublicFile", Text(GoodPrivate()), Text(GoodPrivate()),
            PublicFails("failed to decode public key")),
      Fails("PrivateBlockBeforePublicBlock", Text(GoodPrivate()), Text(GoodPrivate() + good),
            PublicFails("failed to decode public key")),
      Fails("EmptyPublicFile", Text(GoodPrivate()), Text(""),
            PublicFails("failed to decode public key")),
      Fails("LabelInLowerCase", Text(GoodPrivate()), Text(Pem("public key", GoodPublicDer())),
            PublicFails("failed to decode public key")),
      Fails("LabelWithExtraSpace", Text(GoodPrivate()), Text(Pem("PUBLIC  KEY", GoodPublicDer())),
            PublicFails("failed to decode public key")),
      Loads("PublicCommentsAround", GoodPrivate(), "# key\n" + good + "\nthe end"),
      Loads("PublicCrLfLines", GoodPrivate(), Pem("PUBLIC KEY", GoodPublicDer(), "\r\n")),
      Loads("PublicHeaderLines", GoodPrivate(),
            "-----BEGIN PUBLIC KEY-----\nComment: by hand\n" + good.substr(good.find('\n') + 1)),
      Loads("PublicBrokenBlockFirst", GoodPrivate(),
            "-----BEGIN PUBLIC KEY-----\nMFkw*\n-----END PUBLIC KEY-----\n" + good),
      // The first block whose base64 decodes is taken, whatever its DER.
      Fails("PublicFirstDecodableBlockTaken", Text(GoodPrivate()),
            Text("-----BEGIN PUBLIC KEY-----\nMFkw\n-----END PUBLIC KEY-----\n" + good),
            PublicFails(testing::kDerTruncated)),
      Loads("PublicOtherCurveParameters", GoodPrivate(),
            PublicPem(SubjectPublicKeyInfo(Algorithm(kEcPublicKey, kP256Curve),
                                           BitString(FromHex(BasePoint()))))),
      Fails("PublicParametersTruncated", Text(GoodPrivate()),
            Text(PublicPem(
                SubjectPublicKeyInfo(Algorithm(kEcPublicKey, FromHex("06 08 2a811ccf5501")),
                                     BitString(FromHex(BasePoint()))))),
            PublicFails(testing::kDerTruncated)),
      Loads("PublicElementsAfterBitString", GoodPrivate(),
            PublicPem(
                Tlv(0x30, Join({Algorithm(), BitString(FromHex(BasePoint())), FromHex("05 00")})))),
      Loads("PublicPointOfTheOtherKey", GoodPrivate(), withPoint(Hex(PointOf(kShortD))), kD,
            Hex(PointOf(kShortD))),
      Fails("PointOffCurve", Text(GoodPrivate()), Text(withPoint(offCurve)),
            PublicFails(kBadPoint + "point is not on the curve")),
      Fails("PointOfAnotherCurve", Text(GoodPrivate()), Text(withPoint(kP256Point)),
            PublicFails(kBadPoint + "point is not on the curve")),
      Fails("Point64Bytes", Text(GoodPrivate()), Text(withPoint("04" + gx + gy.substr(2))),
            PublicFails(kBadPoint + "point is 64 bytes long, not 65")),
      Fails("PointCompressed", Text(GoodPrivate()), Text(withPoint("02" + gx)),
            PublicFails(kBadPoint + "point is 33 bytes long, not 65")),
      Fails("PointNotUncompressedForm", Text(GoodPrivate()), Text(withPoint("06" + gx + gy)),
            PublicFails(kBadPoint + "point is not in uncompressed form")),
      Fails("XNotBelowPrime", Text(GoodPrivate()), Text(withPoint("04" + std::string(kPrime) + gy)),
            PublicFails(kBadPoint + "coordinate is not below the field prime")),
      Fails("YNotBelowPrime", Text(GoodPrivate()), Text(withPoint("04" + gx + kPrime)),
            PublicFails(kBadPoint + "coordinate is not below the field prime")),
      Fails("BitStringNotWholeBytes", Text(GoodPrivate()),
            Text(PublicPem(SubjectPublicKeyInfo(Algorithm(), BitString(FromHex(BasePoint()), 4)))),
            PublicFails(kBadPoint + "bit string is not whole bytes")),
      Fails("PublicWrongAlgorithm", Text(GoodPrivate()),
            Text(PublicPem(SubjectPublicKeyInfo(Algorithm(kRsaEncryption, FromHex("05 00")),
                                                BitString(FromHex(BasePoint()))))),
            PublicFails(kNotSm2)),
      Fails("PublicOuterTruncated", Text(GoodPrivate()),
            Text(PublicPem(WithoutLastByte(GoodPublicDer()))), PublicFails(testing::kDerTruncated)),
      Fails("PublicBitStringMissing", Text(GoodPrivate()), Text(PublicPem(Tlv(0x30, Algorithm()))),
            PublicFails(testing::kDerSequenceTruncated)),
      Fails("PublicOctetStringForBitString", Text(GoodPrivate()),
            Text(PublicPem(SubjectPublicKeyInfo(Algorithm(), Tlv(0x04, FromHex(BasePoint()))))),
            PublicFails("asn1: structure error: tags don't match (expected 0x03)")),
      Fails("MissingPublicFile", Text(GoodPrivate()), kMissing,
            Failure{false, true, "open public_key.pem: no such file or directory"}),
      Fails("PublicFileIsDirectory", Text(GoodPrivate()), kDirectory,
            Failure{false, true, "read public_key.pem: is a directory"}),
  };
}

std::vector<LoadCase> AllCases() {
  std::vector<LoadCase> cases = PrivateFileCases();
  for (auto& c : PublicFileCases()) cases.push_back(std::move(c));
  return cases;
}

void Lay(const char* name, const File& file) {
  if (file.kind == File::kText) testing::WriteFileText(name, file.text);
  if (file.kind == File::kDirectory) {
    ASSERT_EQ(::mkdir(name, 0755), 0);
  }
}

std::string PatternFor(const Failure& f) {
  if (f.inPrivateFile) {
    return f.reading
               ? KeyLoadFailurePattern(testing::kFilesReadLine, testing::kPrivateReadLine, f.error)
               : KeyLoadFailurePattern(testing::kPrivatePemLine, testing::kPrivateParserLine,
                                       f.error);
  }
  return f.reading
             ? KeyLoadFailurePattern(testing::kFilesReadLine, testing::kPublicReadLine, f.error)
             : KeyLoadFailurePattern(testing::kPublicPemLine, testing::kPublicParserLine, f.error);
}

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class KeyPairDeathTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(KeyPairDeathTest, LogsTwoLinesOrLoads) {
  const LoadCase& c = GetParam();
  ScratchDir dir;
  Lay(testing::kPrivateKeyFile, c.privateFile);
  Lay(testing::kPublicKeyFile, c.publicFile);
  if (c.failure) {
    EXPECT_EXIT(static_cast<void>(GetSM2KeyPair()), ::testing::ExitedWithCode(1),
                PatternFor(*c.failure));
    return;
  }
  // A load that succeeds logs nothing.
  ASSERT_EXIT((void(GetSM2KeyPair()), std::exit(0)), ::testing::ExitedWithCode(0), "^$");
  auto pair = GetSM2KeyPair();
  ASSERT_OK(pair);
  EXPECT_EQ(Hex(*pair->privateKey.d), c.d);
  EXPECT_EQ(testing::OwnPointHex(pair->privateKey), Hex(PointOf(c.d.c_str())));
  EXPECT_EQ(Hex(crypto::ToOctets(pair->publicKey.point)), Hex(FromHex(c.point)));
}

INSTANTIATE_TEST_SUITE_P(, KeyPairDeathTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& testCase) { return testCase.param.name; });

// Loading changes nothing on disk.
TEST(KeyPair, LeavesTheFilesAsTheyWere) {
  ScratchDir dir;
  std::string privateText = "comment\r\n" + GoodPrivate();
  testing::WriteFileText(testing::kPrivateKeyFile, privateText);
  testing::WriteFileText(testing::kPublicKeyFile, GoodPublic());
  ASSERT_OK(GetSM2KeyPair());
  EXPECT_EQ(AsText(testing::ReadFileBytes(testing::kPrivateKeyFile)), privateText);
  EXPECT_EQ(AsText(testing::ReadFileBytes(testing::kPublicKeyFile)), GoodPublic());
}

// --- Key files of hostile texts -------------------------------------------

// Key files of hostile texts at the size limit of a key file: the search
// for a block finishes (a search that retried from every BEGIN line would
// hang here) and the load fails, for want of a good block or of good DER
// in the one block some of them hold.

// A directory of a whole run, for the test to replace the private key
// file of; death tests fork without running the binary again, so that the
// child loads the file its parent wrote.
class KeyPairHostileFileTest : public ::testing::TestWithParam<testing::HostilePem> {
 protected:
  void SetUp() override {
    savedStyle_ = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "fast");
    std::filesystem::copy_file(testing::ExamplePicturePath(), testing::kPictureFile);
  }
  void TearDown() override { GTEST_FLAG_SET(death_test_style, savedStyle_); }

  static void CompleteRun() {
    steps::GenerateKeyPairs(testing::TestRandom());
    steps::TestImageEncrypt();
    steps::TestImageDecrypt();
  }

  ScratchDir dir_;
  std::string savedStyle_;
};

TEST_P(KeyPairHostileFileTest, FailsToDecodeInLinearTime) {
  CompleteRun();
  std::string text = GetParam().make(std::size_t{16} << 20);
  ASSERT_LE(text.size(), std::size_t{16} << 20);
  testing::WriteFileText(testing::kPrivateKeyFile, text);
  EXPECT_EXIT(
      {
        ::alarm(testing::kLinearTimeAlarmSeconds);
        (void)GetSM2KeyPair();
      },
      ::testing::ExitedWithCode(1),
      "^" + testing::LogLinePattern(testing::kPrivatePemLine) + "[^\n]*\n" +
          testing::LogLinePattern(testing::kPrivateParserLine) + "[^\n]*\n$");
}

INSTANTIATE_TEST_SUITE_P(, KeyPairHostileFileTest, ::testing::ValuesIn(testing::HostilePemKinds()),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace sm2
