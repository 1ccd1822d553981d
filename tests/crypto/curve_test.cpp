// SPDX-License-Identifier: MIT
// The curve, the one seam to libcrypto's EC arithmetic: its constants, the
// products against the published example and the tests' own reference,
// the checks of point octets with the text of each, and the comparisons
// and the draw that guard every bound of a scalar or a coordinate. The
// readers above (key files, records) are tested through these in their
// own files; here each check is met alone, one past each limit.
#include "crypto/curve.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "support/curve_constants.h"
#include "support/reference_sm2.h"
#include "support/support.h"

namespace sm2 {
namespace {

namespace ref = testing::reference;
using crypto::FromOctets;
using crypto::Point;
using testing::FixedRandom;
using testing::FromHex;
using testing::ScalarFromHex;

// The encryption example of GB/T 32918.5 on the recommended curve: d and
// its public point.
constexpr std::string_view kD = "3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8";
constexpr std::string_view kPx = "09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020";
constexpr std::string_view kPy = "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13";

Point ToPoint(const ref::Point& p) {
  Point out{};
  std::copy(p.x.begin(), p.x.end(), out.x.begin());
  std::copy(p.y.begin(), p.y.end(), out.y.begin());
  return out;
}

// 32 bytes of hex with `digit` at the position of `nibble` changed to it.
std::string WithDigit(std::string hex, std::size_t nibble, char digit) {
  hex[nibble] = digit;
  return hex;
}

TEST(Curve, OrderAndPrimeAreTheCurves) {
  EXPECT_EQ(Hex(crypto::Order()), testing::kOrder);
  EXPECT_EQ(Hex(crypto::Prime()), testing::kPrime);
}

TEST(Curve, ExamplePublicPointIsDTimesG) {
  auto point = crypto::MultiplyBase(ScalarFromHex(kD));
  ASSERT_OK(point);
  EXPECT_EQ(ToBytes(point->x), FromHex(kPx));
  EXPECT_EQ(ToBytes(point->y), FromHex(kPy));
}

// 1·G is G and (n - 1)·G is -G: the ends of the range of a scalar, where
// an arithmetic that reduced k or dropped a byte would show.
TEST(Curve, MultiplyBaseAtTheEndsOfTheRange) {
  auto one = crypto::MultiplyBase(ScalarFromHex(std::string(63, '0') + "1"));
  ASSERT_OK(one);
  EXPECT_EQ(testing::PointHex(*one), Hex(FromHex(testing::kBasePoint)));
  auto last = crypto::MultiplyBase(ScalarFromHex(testing::kOrderLess1));
  ASSERT_OK(last);
  EXPECT_EQ(Hex(last->x), testing::kGx);
  EXPECT_EQ(ToBytes(last->y), ref::MultiplyBase(FromHex(testing::kOrderLess1)).y);
  EXPECT_NE(Hex(last->y), testing::kGy);
}

// k·P of a point other than G, and k·(d·G) = d·(k·G): the products the
// record's two sides make, against the reference arithmetic.
TEST(Curve, MultiplyAgreesWithTheReference) {
  const Bytes d = FromHex("7c4e9a1f03b2d6580e1f2a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f");
  const Bytes k = FromHex("1d2c3b4a5968778695a4b3c2d1e0f1e2d3c4b5a69788796a5b4c3d2e1f001122");
  const ref::Point publicPoint = ref::MultiplyBase(d);
  auto shared = crypto::Multiply(ToPoint(publicPoint), ScalarFromHex(Hex(k)));
  ASSERT_OK(shared);
  EXPECT_EQ(ToBytes(crypto::ToOctets(**shared)), ref::Octets(ref::Multiply(publicPoint, k)));
  auto kG = crypto::MultiplyBase(ScalarFromHex(Hex(k)));
  ASSERT_OK(kG);
  auto other = crypto::Multiply(*kG, ScalarFromHex(Hex(d)));
  ASSERT_OK(other);
  EXPECT_EQ(testing::PointHex(**other), testing::PointHex(**shared));
}

TEST(Curve, ToOctetsIsTheMarkerAndBothCoordinates) {
  auto point = FromOctets(FromHex(testing::kBasePoint));
  ASSERT_OK(point);
  EXPECT_EQ(Hex(point->x), testing::kGx);
  EXPECT_EQ(Hex(point->y), testing::kGy);
  EXPECT_EQ(ToBytes(crypto::ToOctets(*point)), FromHex(testing::kBasePoint));
}

// Octets that are a point, and octets that fail one check each.
struct OctetsCase {
  const char* name;
  std::string hex;
  std::string error;  // "" where the octets are a point
};

void PrintTo(const OctetsCase& c, std::ostream* os) { *os << c.name; }

std::vector<OctetsCase> OctetsCases() {
  const std::string g = Hex(FromHex(testing::kBasePoint));
  const std::string gx = testing::kGx, gy = testing::kGy, p = testing::kPrime;
  const ref::Point zero = ref::PointWithX(Bytes(32, 0)).value();
  const std::string yOfZero = Hex(zero.y);
  std::string gyChanged = gy;
  gyChanged.back() = '1';  // a0 -> a1
  return {
      {"BasePoint", g, ""},
      {"XZero", "04" + std::string(64, '0') + yOfZero, ""},
      {"64Bytes", g.substr(0, 128), "point is 64 bytes long, not 65"},
      {"66Bytes", g + "00", "point is 66 bytes long, not 65"},
      {"NoBytes", "", "point is 0 bytes long, not 65"},
      {"CompressedEven", "02" + gx + gy, "point is not in uncompressed form"},
      {"CompressedOdd", "03" + gx + gy, "point is not in uncompressed form"},
      {"Hybrid", "06" + gx + gy, "point is not in uncompressed form"},
      {"Infinity", "00" + gx + gy, "point is not in uncompressed form"},
      // p stands for 0 modulo p: the equation holds, the bound does not.
      {"XIsThePrime", "04" + p + yOfZero, "coordinate is not below the field prime"},
      {"YIsThePrime", "04" + gx + p, "coordinate is not below the field prime"},
      {"XAllOnes", "04" + std::string(64, 'f') + gy, "coordinate is not below the field prime"},
      {"OffTheCurve", "04" + gx + gyChanged, "point is not on the curve"},
      {"YOfAnotherX", "04" + WithDigit(gx, 63, '8') + gy, "point is not on the curve"},
  };
}

class CurveFromOctetsTest : public ::testing::TestWithParam<OctetsCase> {};

TEST_P(CurveFromOctetsTest, ReadsAPointOrNamesTheCheckThatFailed) {
  const OctetsCase& c = GetParam();
  const Bytes octets = FromHex(c.hex);
  auto point = FromOctets(octets);
  if (c.error.empty()) {
    ASSERT_OK(point);
    EXPECT_EQ(ToBytes(crypto::ToOctets(*point)), octets);
    EXPECT_TRUE(crypto::IsOnCurve(*point));
    return;
  }
  ASSERT_FALSE(point.Ok());
  EXPECT_EQ(point.GetError().Message(), c.error);
}

INSTANTIATE_TEST_SUITE_P(, CurveFromOctetsTest, ::testing::ValuesIn(OctetsCases()),
                         [](const auto& test) { return std::string(test.param.name); });

// IsOnCurve weighs the bounds as well as the equation: (p, y) satisfies
// the equation of (0, y) modulo p and is still no point.
TEST(Curve, IsOnCurveRefusesACoordinateOfThePrime) {
  const ref::Point zero = ref::PointWithX(Bytes(32, 0)).value();
  Point point = ToPoint(zero);
  EXPECT_TRUE(crypto::IsOnCurve(point));
  auto prime = FromHex(testing::kPrime);
  std::copy(prime.begin(), prime.end(), point.x.begin());
  EXPECT_FALSE(crypto::IsOnCurve(point));
  Point g = ToPoint({FromHex(testing::kGx), FromHex(testing::kGy)});
  EXPECT_TRUE(crypto::IsOnCurve(g));
  g.y.back() ^= 1;
  EXPECT_FALSE(crypto::IsOnCurve(g));
  g.y.back() ^= 1;
  std::copy(prime.begin(), prime.end(), g.y.begin());
  EXPECT_FALSE(crypto::IsOnCurve(g));
}

// a < b for every position of the first difference, both ways, and for a
// first difference that the bytes after it outweigh in the other direction.
TEST(Curve, LessThanWeighsEveryByte) {
  const std::string order = testing::kOrder;
  EXPECT_FALSE(crypto::LessThan(FromHex(order), FromHex(order)));
  for (std::size_t byte = 0; byte < 32; ++byte) {
    Bytes low = FromHex(order), high = FromHex(order);
    low[byte] = 0x10;
    high[byte] = 0x11;
    for (std::size_t after = byte + 1; after < 32; ++after) {
      low[after] = 0xff;
      high[after] = 0x00;
    }
    EXPECT_TRUE(crypto::LessThan(low, high)) << "first difference at byte " << byte;
    EXPECT_FALSE(crypto::LessThan(high, low)) << "first difference at byte " << byte;
  }
}

TEST(Curve, IsZeroWeighsEveryByte) {
  EXPECT_TRUE(crypto::IsZero(Bytes(32, 0)));
  for (std::size_t byte = 0; byte < 32; ++byte) {
    for (std::uint8_t bit : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
      Bytes bytes(32, 0);
      bytes[byte] = bit;
      EXPECT_FALSE(crypto::IsZero(bytes)) << "byte " << byte << " bit " << int{bit};
    }
  }
}

// The draw keeps the first value in [1, bound): 0, the bound and above are
// drawn again; the source's failure is handed back as it is.
TEST(Curve, DrawScalarKeepsTheFirstValueFromOneBelowTheBound) {
  const Bytes zero(32, 0), bound = FromHex(testing::kOrder), allOnes(32, 0xff);
  const Bytes largest = FromHex(testing::kOrderLess1), one = FromHex(std::string(63, '0') + "1");
  for (const Bytes& kept : {largest, one}) {
    auto k = crypto::DrawScalar(FixedRandom({zero, bound, allOnes, kept}), crypto::Order());
    ASSERT_OK(k);
    EXPECT_EQ(ToBytes(**k), kept);
  }
  auto k = crypto::DrawScalar(FixedRandom({bound}), crypto::Order());
  ASSERT_FALSE(k.Ok());
  EXPECT_EQ(k.GetError().Message(), "random: exhausted");
}

// The bound is the caller's (n for k, n - 1 for d): its own value is drawn
// again, the value below it kept.
TEST(Curve, DrawScalarTakesItsBoundFromTheCaller) {
  crypto::FieldBytes bound{};
  const Bytes orderLess1 = FromHex(testing::kOrderLess1);
  std::copy(orderLess1.begin(), orderLess1.end(), bound.begin());
  auto k = crypto::DrawScalar(FixedRandom({orderLess1, FromHex(testing::kOrderLess2)}), bound);
  ASSERT_OK(k);
  EXPECT_EQ(Hex(**k), testing::kOrderLess2);
}

}  // namespace
}  // namespace sm2
