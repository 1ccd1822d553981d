// SPDX-License-Identifier: MIT
// The private key file: generation of d, the encoder and the layout of
// both key files, the round trip through the decoders, and every edge of
// the private key file's reader.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/hex.h"
#include "codec/base64.h"
#include "crypto/curve.h"
#include "keyfile/key_file.h"
#include "support/curve_constants.h"
#include "support/der_builder.h"
#include "support/interface.h"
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
    PrivateKeyFileLengths, PrivateKeyFileLayout,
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
    EXPECT_EQ(text.GetError().Message(), testing::kBadPrivateValue);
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

// --- The edges of the private key file ---

// One past each limit and each check of a tag or an identifier, with the
// exact error each one gives: an error of the right class but for another
// cause would hide a check that moved. (The same edges of the other readers
// of untrusted bytes are in the tests of their files.)
namespace edges {

using testing::FromHex;
using testing::Join;
using testing::Tlv;

constexpr const char* kD = "7c4e9a1f03b2d6580e1f2a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f";

const Bytes kEcPublicKey = FromHex(testing::kIdEcPublicKeyOid);
const Bytes kSm2Curve = FromHex(testing::kSm2CurveOid);

// The texts joined to others, as strings.
const std::string kParseEc = testing::kBadPrivateKey;

struct EdgeCase {
  std::string name;
  std::function<Bytes()> input;
  std::string error;  // empty: the input is read
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

std::string Pem(const char* label, const Bytes& der) {
  return std::string("-----BEGIN ") + label + "-----\n" + std::string(AsText(base64::Encode(der))) +
         "\n-----END " + label + "-----\n";
}

Bytes PointOfD() {
  auto point = crypto::MultiplyBase(testing::ScalarFromHex(kD));
  if (!point) std::abort();
  return ToBytes(crypto::ToOctets(*point));
}

// The parts of a private key file, each replaceable by a case.
struct PrivateParts {
  Bytes version = FromHex("02 01 00");
  Bytes algorithmOid = kEcPublicKey;
  Bytes parameters = kSm2Curve;
  std::uint8_t algorithmTag = 0x30;
  std::uint8_t privateKeyTag = 0x04;
  Bytes ecVersion = FromHex("02 01 01");
  Bytes ecPrivateKey = Tlv(0x04, FromHex(kD));
  Bytes ecCurve = Tlv(0xa0, kSm2Curve);
  Bytes ecPoint = Tlv(0xa1, Tlv(0x03, Join({FromHex("00"), PointOfD()})));
};

std::string PrivateFile(const PrivateParts& p) {
  Bytes ec = Tlv(0x30, Join({p.ecVersion, p.ecPrivateKey, p.ecCurve, p.ecPoint}));
  Bytes algorithm = Tlv(p.algorithmTag, Join({p.algorithmOid, p.parameters}));
  return Pem("PRIVATE KEY", Tlv(0x30, Join({p.version, algorithm, Tlv(p.privateKeyTag, ec)})));
}

EdgeCase PrivateCase(std::string name, const std::function<void(PrivateParts&)>& change,
                     std::string error = "") {
  PrivateParts parts;
  change(parts);
  std::string text = PrivateFile(parts);
  return {std::move(name), [text] { return ToBytes(AsBytes(text)); }, std::move(error)};
}

// The AlgorithmIdentifier's parameters are skipped whatever their tag, so
// they take any element: every header edge shows there in its own right.
EdgeCase ParametersCase(std::string name, Bytes parameters, std::string error = "") {
  return PrivateCase(
      std::move(name), [&](PrivateParts& p) { p.parameters = parameters; }, std::move(error));
}

Bytes WithBits(const char* unusedAndBits) { return Tlv(0xa1, Tlv(0x03, FromHex(unusedAndBits))); }

std::vector<EdgeCase> LengthAndTagCases() {
  return {
      // Lengths: the short form ends at 127, the long form begins at 128.
      ParametersCase("LongFormOf127", testing::Element("04 81 7f", 127),
                     testing::kDerNonMinimalLength),
      ParametersCase("LongFormOf128", testing::Element("04 81 80", 128)),
      ParametersCase("LongFormOf0", testing::Element("04 81 00"), testing::kDerLeadingZeros),
      ParametersCase("LeadingZeroAbove127", testing::Element("04 82 00 80", 128),
                     testing::kDerLeadingZeros),
      ParametersCase("LeadingZeroOfFourBytes", testing::Element("04 84 00 ff ff ff"),
                     testing::kDerLeadingZeros),
      ParametersCase("TwoLengthBytes", testing::Element("04 82 01 00", 256)),
      // Four length bytes are read (and this content is not there), five are not.
      ParametersCase("FourLengthBytes", testing::Element("04 84 01 00 00 00", 64),
                     testing::kDerTruncated),
      ParametersCase("FiveLengthBytes", testing::Element("04 85 01 00 00 00 00", 64),
                     testing::kDerLengthTooLarge),
      ParametersCase("IndefiniteLength", testing::Element("24 80 04 01 00 00 00"),
                     testing::kDerIndefinite),
      ParametersCase("LengthCutShort", testing::Element("04 82 01"), testing::kDerTruncated),
      // Tag numbers from 31 take the high form, in at most four bytes.
      ParametersCase("TagNumber31", testing::Element("1f 1f 00")),
      ParametersCase("TagNumber31ContextConstructed", testing::Element("bf 1f 00")),
      ParametersCase("TagNumber127", testing::Element("5f 7f 00")),
      ParametersCase("TagNumber30InTheHighForm", testing::Element("1f 1e 00"),
                     testing::kDerTagNotMinimal),
      ParametersCase("TagNumberWithLeadingZeroDigit", testing::Element("1f 80 3f 00"),
                     testing::kDerTagNotMinimal),
      ParametersCase("TagNumberOfFourBytes", testing::Element("1f 81 80 80 00 00")),
      ParametersCase("TagNumberOfFiveBytes", testing::Element("1f 81 80 80 80 00 00"),
                     testing::kDerTagTooLong),
      ParametersCase("TagNumberCutShort", testing::Element("1f 81"), testing::kDerTruncated),
      // The same edges inside the ECPrivateKey are the ECPrivateKey's.
      PrivateCase(
          "EcCurveLongFormOf10",
          [](PrivateParts& p) {
            p.ecCurve = Join({FromHex("a0 81 0a"), kSm2Curve});
          },
          kParseEc + testing::kDerNonMinimalLength),
  };
}

std::vector<EdgeCase> TypeCases() {
  return {
      // Versions are not examined, but must be minimal INTEGERs.
      PrivateCase("Version0080", [](PrivateParts& p) { p.version = FromHex("02 02 00 80"); }),
      PrivateCase(
          "Version007f", [](PrivateParts& p) { p.version = FromHex("02 02 00 7f"); },
          testing::kDerIntegerNotMinimal),
      PrivateCase("VersionFF7f", [](PrivateParts& p) { p.version = FromHex("02 02 ff 7f"); }),
      PrivateCase(
          "VersionFF80", [](PrivateParts& p) { p.version = FromHex("02 02 ff 80"); },
          testing::kDerIntegerNotMinimal),
      PrivateCase(
          "VersionEmpty", [](PrivateParts& p) { p.version = FromHex("02 00"); },
          testing::kDerEmptyInteger),
      PrivateCase(
          "VersionEnumerated", [](PrivateParts& p) { p.version = FromHex("0a 01 00"); },
          testing::DerTagsDontMatch("0x02")),
      PrivateCase("EcVersion0080", [](PrivateParts& p) { p.ecVersion = FromHex("02 02 00 80"); }),
      PrivateCase(
          "EcVersion007f", [](PrivateParts& p) { p.ecVersion = FromHex("02 02 00 7f"); },
          kParseEc + testing::kDerIntegerNotMinimal),
      PrivateCase(
          "EcVersionEnumerated", [](PrivateParts& p) { p.ecVersion = FromHex("0a 01 01"); },
          kParseEc + testing::DerTagsDontMatch("0x02")),
      PrivateCase(
          "EcVersionOctetString", [](PrivateParts& p) { p.ecVersion = FromHex("04 01 01"); },
          kParseEc + testing::DerTagsDontMatch("0x02")),
      // Every field's own tag, with the right content under another tag.
      PrivateCase(
          "AlgorithmInASet", [](PrivateParts& p) { p.algorithmTag = 0x31; },
          testing::DerTagsDontMatch("0x30")),
      PrivateCase(
          "AlgorithmAsRelativeOid",
          [](PrivateParts& p) { p.algorithmOid = FromHex("0d 07 2a8648ce3d0201"); },
          testing::DerTagsDontMatch("0x06")),
      PrivateCase(
          "PrivateKeyInABitString", [](PrivateParts& p) { p.privateKeyTag = 0x03; },
          testing::DerTagsDontMatch("0x04")),
      PrivateCase(
          "EcPrivateKeyAsInteger", [](PrivateParts& p) { p.ecPrivateKey = Tlv(0x02, FromHex(kD)); },
          kParseEc + testing::DerTagsDontMatch("0x04")),
      PrivateCase(
          "EcPointInAnOctetString",
          [](PrivateParts& p) {
            p.ecPoint = Tlv(0xa1, Tlv(0x04, Join({FromHex("00"), PointOfD()})));
          },
          kParseEc + testing::DerTagsDontMatch("0x03")),
      // The curve's OBJECT IDENTIFIER is checked, not used.
      PrivateCase("EcCurveWith80InsideASubidentifier",
                  [](PrivateParts& p) { p.ecCurve = Tlv(0xa0, FromHex("06 04 2a 81 80 01")); }),
      PrivateCase(
          "EcCurveWithSubidentifierStarting80",
          [](PrivateParts& p) { p.ecCurve = Tlv(0xa0, FromHex("06 03 2a 80 01")); },
          kParseEc + "asn1: structure error: invalid OBJECT IDENTIFIER"),
      PrivateCase(
          "EcCurveEmptyOid", [](PrivateParts& p) { p.ecCurve = Tlv(0xa0, FromHex("06 00")); },
          kParseEc + "asn1: structure error: zero length OBJECT IDENTIFIER"),
      PrivateCase(
          "EcCurveOidCutInASubidentifier",
          [](PrivateParts& p) { p.ecCurve = Tlv(0xa0, FromHex("06 02 2a 81")); },
          kParseEc + "asn1: syntax error: truncated OBJECT IDENTIFIER"),
      // The point's BIT STRING is checked, not used.
      PrivateCase(
          "EcPointEmptyBitString", [](PrivateParts& p) { p.ecPoint = WithBits(""); },
          kParseEc + testing::kDerEmptyBitString),
      PrivateCase("EcPointNoBits", [](PrivateParts& p) { p.ecPoint = WithBits("00"); }),
      PrivateCase(
          "EcPointNoBitsOneUnused", [](PrivateParts& p) { p.ecPoint = WithBits("01"); },
          kParseEc + testing::kDerBadPadding),
      PrivateCase("EcPointSevenUnusedZero", [](PrivateParts& p) { p.ecPoint = WithBits("07 80"); }),
      PrivateCase(
          "EcPointSevenUnusedSet", [](PrivateParts& p) { p.ecPoint = WithBits("07 c0"); },
          kParseEc + testing::kDerBadPadding),
      PrivateCase(
          "EcPointEightUnused", [](PrivateParts& p) { p.ecPoint = WithBits("08 00"); },
          kParseEc + testing::kDerBadPadding),
  };
}

// id-ecPublicKey is matched whole: no prefix of it, nor any longer
// identifier that begins with it, nor a neighbour.
std::vector<EdgeCase> IdentifierCases() {
  const std::pair<const char*, const char*> others[] = {
      {"Prefix", "06 06 2a8648ce3d02"},
      {"Extended", "06 08 2a8648ce3d0201 01"},
      {"LastArcChanged", "06 07 2a8648ce3d0202"},
      {"FirstArcChanged", "06 07 2b8648ce3d0201"},
      {"TheCurveItself", "06 08 2a811ccf5501822d"},
  };
  std::vector<EdgeCase> cases;
  for (const auto& [name, oid] : others) {
    Bytes algorithm = FromHex(oid);
    cases.push_back(PrivateCase(
        std::string("PrivateAlgorithm") + name,
        [&](PrivateParts& p) { p.algorithmOid = algorithm; }, testing::kNotSm2Curve));
  }
  return cases;
}

std::vector<EdgeCase> AllCases() {
  std::vector<EdgeCase> cases;
  for (auto make : {LengthAndTagCases, TypeCases, IdentifierCases}) {
    for (auto& c : make()) cases.push_back(std::move(c));
  }
  return cases;
}

// What the reader makes of the input: "" when it is read, else its error.
std::string Outcome(const Bytes& input) {
  auto key = keyfile::DecodePrivateKeyFile(input);
  if (!key) return key.GetError().Message();
  EXPECT_EQ(Hex(*key->d), kD);
  return "";
}

class PrivateKeyFileEdgesTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(PrivateKeyFileEdgesTest, ReadsOrFailsWithItsExactError) {
  const EdgeCase& c = GetParam();
  EXPECT_EQ(Outcome(c.input()), c.error);
}

INSTANTIATE_TEST_SUITE_P(, PrivateKeyFileEdgesTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& test) { return test.param.name; });

}  // namespace edges

}  // namespace
}  // namespace sm2
