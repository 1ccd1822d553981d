// SPDX-License-Identifier: MIT
// The public key file's reader: every edge of its DER, identifier and
// point, with the exact error of each.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/hex.h"
#include "codec/base64.h"
#include "keyfile/key_file.h"
#include "support/curve_constants.h"
#include "support/der_builder.h"
#include "support/interface.h"
#include "support/reference_sm2.h"
#include "support/support.h"

namespace sm2 {
namespace {

// --- The edges of the public key file ---

// One past each limit and each check of a tag or an identifier, with the
// exact error each one gives: an error of the right class but for another
// cause would hide a check that moved. (The same edges of the other readers
// of untrusted bytes are in the tests of their files.)
namespace edges {

using testing::FromHex;
using testing::Join;
using testing::Tlv;

const Bytes kEcPublicKey = FromHex(testing::kIdEcPublicKeyOid);
const Bytes kSm2Curve = FromHex(testing::kSm2CurveOid);

// The texts joined to others, as strings.
const std::string kBadPoint = testing::kBadPublicKey;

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

struct PublicParts {
  Bytes algorithmOid = kEcPublicKey;
  Bytes parameters = kSm2Curve;
  Bytes bitString = Tlv(0x03, Join({FromHex("00"), FromHex(testing::kBasePoint)}));
};

std::string PublicFile(const PublicParts& p) {
  return Pem("PUBLIC KEY",
             Tlv(0x30, Join({Tlv(0x30, Join({p.algorithmOid, p.parameters})), p.bitString})));
}

EdgeCase PublicCase(std::string name, const std::function<void(PublicParts&)>& change,
                    std::string error = "") {
  PublicParts parts;
  change(parts);
  std::string text = PublicFile(parts);
  return {std::move(name), [text] { return ToBytes(AsBytes(text)); }, std::move(error)};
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
    cases.push_back(PublicCase(
        std::string("PublicAlgorithm") + name, [&](PublicParts& p) { p.algorithmOid = algorithm; },
        testing::kNotSm2Curve));
  }
  return cases;
}

std::vector<EdgeCase> PublicPointCases() {
  const std::string point = testing::kBasePoint;
  auto bits = [](const std::string& unusedAndBits) {
    return [bits = Tlv(0x03, FromHex(unusedAndBits))](PublicParts& p) { p.bitString = bits; };
  };
  return {
      PublicCase("Point65Bytes", [](PublicParts&) {}),
      PublicCase("Point66Bytes", bits("00" + point + "00"),
                 kBadPoint + "point is 66 bytes long, not 65"),
      PublicCase("Point1Byte", bits("00 04"), kBadPoint + "point is 1 bytes long, not 65"),
      PublicCase("PointNoBytes", bits("00"), kBadPoint + "point is 0 bytes long, not 65"),
      // The last byte of the point, a0, has five bits of zero at its end.
      PublicCase("PointWithFiveUnusedBits", bits("05" + point),
                 kBadPoint + "bit string is not whole bytes"),
      PublicCase("PointWithSixUnusedBits", bits("06" + point), testing::kDerBadPadding),
      PublicCase("PointEmptyBitString", bits(""), testing::kDerEmptyBitString),
      PublicCase(
          "ParametersLongFormOf127",
          [](PublicParts& p) { p.parameters = testing::Element("04 81 7f", 127); },
          testing::kDerNonMinimalLength),
      PublicCase("ParametersTagNumber31",
                 [](PublicParts& p) { p.parameters = testing::Element("1f 1f 00"); }),
      // The SubjectPublicKeyInfo is decoded whole before its algorithm is
      // looked at: another algorithm's key that is no BIT STRING fails as DER.
      PublicCase(
          "OtherAlgorithmKeyNotABitString",
          [](PublicParts& p) {
            p.algorithmOid = FromHex(testing::kSm2CurveOid);
            p.bitString = Tlv(0x04, FromHex(testing::kBasePoint));
          },
          testing::DerTagsDontMatch("0x03")),
  };
}

std::vector<EdgeCase> AllCases() {
  std::vector<EdgeCase> cases;
  for (auto make : {IdentifierCases, PublicPointCases}) {
    for (auto& c : make()) cases.push_back(std::move(c));
  }
  return cases;
}

// What the reader makes of the input: "" when it is read, else its error.
std::string Outcome(const Bytes& input) {
  auto key = keyfile::DecodePublicKeyFile(input);
  if (!key) return key.GetError().Message();
  EXPECT_EQ(testing::PointHex(key->point), Hex(FromHex(testing::kBasePoint)));
  return "";
}

class PublicKeyFileEdgesTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(PublicKeyFileEdgesTest, ReadsOrFailsWithItsExactError) {
  const EdgeCase& c = GetParam();
  EXPECT_EQ(Outcome(c.input()), c.error);
}

INSTANTIATE_TEST_SUITE_P(, PublicKeyFileEdgesTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& test) { return test.param.name; });

}  // namespace edges

}  // namespace
}  // namespace sm2
