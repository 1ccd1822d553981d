// SPDX-License-Identifier: MIT
// Every bound that a constant-time comparison guards, on both sides of it:
// 1 <= k < n for encryption, 1 <= d <= n - 2 for generation, d < n for
// encoding and loading, x < p for a public point and for C1. Values whose
// top byte lies below the bound's while the rest lies above show a
// comparison that does not weigh every byte.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "base/hex.h"
#include "codec/base64.h"
#include "crypto/curve.h"
#include "keyfile/key_file.h"
#include "record/cipher_record.h"
#include "support/curve_constants.h"
#include "support/reference_sm2.h"
#include "support/support.h"

namespace sm2 {
namespace {

namespace ref = testing::reference;
using crypto::KeyPair;
using crypto::PrivateKey;
using crypto::PublicKey;
using crypto::Scalar;
using keyfile::DecodePrivateKeyFile;
using keyfile::DecodePublicKeyFile;
using keyfile::EncodePrivateKeyFile;
using keyfile::GenerateKey;
using record::DecryptFromRecord;
using record::EncryptToRecord;
using testing::FixedRandom;
using testing::FromHex;

const std::string kTopByteLow = "7f" + std::string(62, 'f');
constexpr const char* kExampleD =
    "3945208f7b2144b13f36e38ac6d39f95889393692860b51a42fb81ef4df7c5b8";

crypto::Point ToPoint(const ref::Point& p) {
  crypto::Point out{};
  std::copy(p.x.begin(), p.x.end(), out.x.begin());
  std::copy(p.y.begin(), p.y.end(), out.y.begin());
  return out;
}

KeyPair ExampleKey() {
  return KeyPair{PrivateKey{testing::ScalarFromHex(kExampleD)},
                 PublicKey{ToPoint(ref::MultiplyBase(FromHex(kExampleD)))}};
}

// The largest x at or below `start` that is the x of a point, and that point.
ref::Point PointAtOrBelow(const std::string& startHex) {
  Bytes x = FromHex(startHex);
  for (;;) {
    if (auto point = ref::PointWithX(x)) return *point;
    for (std::size_t i = x.size(); i-- > 0 && x[i]-- == 0;) {
    }
  }
}

std::string Pem(const char* label, const Bytes& der) {
  return "-----BEGIN " + std::string(label) + "-----\n" + std::string(AsText(base64::Encode(der))) +
         "\n-----END " + label + "-----\n";
}

bool Draws(const std::string& k) {
  return EncryptToRecord(ExampleKey().publicKey, AsBytes("m"), FixedRandom({FromHex(k)})).Ok();
}

bool Generates(const std::string& d) {
  auto key = GenerateKey(FixedRandom({FromHex(d)}));  // a second draw would find the source empty
  return key.Ok();
}

bool Encodes(const std::string& d) {
  return EncodePrivateKeyFile(
             KeyPair{PrivateKey{testing::ScalarFromHex(d)}, ExampleKey().publicKey})
      .Ok();
}

bool Loads(const std::string& d) {
  Bytes der =
      FromHex("308193 020100 3013 0607 2a8648ce3d0201 0608 2a811ccf5501822d 0479 3077 020101 0420" +
              d + "a00a 0608 2a811ccf5501822d a144 034200" + testing::kBasePoint);
  return DecodePrivateKeyFile(AsBytes(Pem("PRIVATE KEY", der))).Ok();
}

bool LoadsPublicPoint(const Bytes& x, const Bytes& y) {
  Bytes der = FromHex("3059 3013 0607 2a8648ce3d0201 0608 2a811ccf5501822d 034200");
  Append(der, ref::Octets({x, y}));
  return DecodePublicKeyFile(AsBytes(Pem("PUBLIC KEY", der))).Ok();
}

// A record whose C1 is the given point, sealed for the example key.
// The shared point is computed from x mod p, so that an x of p stands for 0.
bool OpensWithC1(const Bytes& x, const Bytes& y) {
  ref::Point c1{x, y};
  ref::Point reduced{x == FromHex(testing::kPrime) ? Bytes(32, 0) : x, y};
  ref::Point shared = ref::Multiply(reduced, FromHex(kExampleD));
  return DecryptFromRecord(ExampleKey().privateKey,
                           ref::Record(ref::Seal(c1, shared, AsBytes("m"))))
      .Ok();
}

struct BoundCase {
  std::string name;
  std::function<bool()> accepted;
  bool expected;
};

void PrintTo(const BoundCase& c, std::ostream* os) { *os << c.name; }

std::vector<BoundCase> BoundCases() {
  using Check = bool (*)(const std::string&);
  const struct {
    const char* name;
    Check check;
    const char* largest;  // the largest value accepted
  } scalarBounds[] = {
      {"DrawnK", Draws, testing::kOrderLess1},
      {"GeneratedD", Generates, testing::kOrderLess2},
      {"EncodedD", Encodes, testing::kOrderLess1},
      {"LoadedD", Loads, testing::kOrderLess1},
  };
  std::vector<BoundCase> cases;
  for (const auto& b : scalarBounds) {
    std::string largest = b.largest;
    std::string above = Hex(FromHex(largest));
    above.back() = static_cast<char>(above.back() + 1);  // the digits end in 1, 2 or 3: no carry
    const std::string one = std::string(63, '0') + "1";
    cases.push_back({std::string(b.name) + "TopByteBelowRestAbove",
                     [=] { return b.check(kTopByteLow); }, true});
    cases.push_back({std::string(b.name) + "Largest", [=] { return b.check(largest); }, true});
    cases.push_back(
        {std::string(b.name) + "OneAboveLargest", [=] { return b.check(above); }, false});
    cases.push_back(
        {std::string(b.name) + "AllOnes", [=] { return b.check(std::string(64, 'f')); }, false});
    cases.push_back({std::string(b.name) + "One", [=] { return b.check(one); }, true});
  }

  // x below p, its top byte below p's and the rest above; the largest x of
  // a point; and p itself standing for the x of a point with x = 0.
  const ref::Point low = PointAtOrBelow(kTopByteLow);
  const ref::Point high = PointAtOrBelow(Hex(FromHex(testing::kPrime)).substr(0, 62) + "fe");
  const Bytes prime = FromHex(testing::kPrime);
  const Bytes yOfZero = ref::PointWithX(Bytes(32, 0)).value().y;
  using PointCheck = bool (*)(const Bytes&, const Bytes&);
  const struct {
    const char* name;
    PointCheck check;
  } pointBounds[] = {{"PublicX", LoadsPublicPoint}, {"RecordC1X", OpensWithC1}};
  for (const auto& b : pointBounds) {
    PointCheck check = b.check;
    cases.push_back(
        {std::string(b.name) + "TopByteBelowRestAbove", [=] { return check(low.x, low.y); }, true});
    cases.push_back(
        {std::string(b.name) + "LargestOfAPoint", [=] { return check(high.x, high.y); }, true});
    cases.push_back(
        {std::string(b.name) + "PrimeForZero", [=] { return check(prime, yOfZero); }, false});
  }
  return cases;
}

class BoundsTest : public ::testing::TestWithParam<BoundCase> {};

TEST_P(BoundsTest, AcceptsBelowAndRefusesFromTheBound) {
  EXPECT_EQ(GetParam().accepted(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(, BoundsTest, ::testing::ValuesIn(BoundCases()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace sm2
