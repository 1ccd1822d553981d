// SPDX-License-Identifier: MIT
// The cipher record: the published example both ways, the draw of k, the
// DER layout for short and long coordinates, and damaged records.
#include "record/cipher_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "crypto/curve.h"
#include "support/der_builder.h"
#include "support/interface.h"
#include "support/reference_sm2.h"
#include "support/support.h"

namespace sm2 {
namespace {

using crypto::KeyPair;
using crypto::PrivateKey;
using crypto::PublicKey;
using crypto::RandomSource;
using crypto::Scalar;
using record::DecryptFromRecord;
using record::EncryptToRecord;

using testing::FixedRandom;
using testing::FromHex;
using testing::Join;
using testing::ScalarFromHex;
using testing::Tlv;

// The encryption example of GB/T 32918.5 on the recommended curve.
constexpr std::string_view kD = "3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8";
// Taken as k, the one secret draw of an encryption. Handed in through FixedRandom, it makes the
// record the same at every run.
constexpr std::string_view kK = "59276E27D506861A16680F3AD9C02DCCEF3CC1FA3CDBE4CE6D54B80DEAC1BC21";
// The top bit of the first byte (04) is clear, so x fits an INTEGER of 32 content bytes. kY1
// begins with E8 and needs a 00 before it, or DER would read it as negative; the example thus
// covers both a 32-byte and a 33-byte coordinate.
constexpr std::string_view kX1 = "04EBFC718E8D1798620432268E77FEB6415E2EDE0E073C0F4F640ECD2E149A73";
constexpr std::string_view kY1 = "E858F9D81E5430A57B36DAAB8F950A3C64E6EE6A63094D99283AFF767E124DF0";
constexpr std::string_view kC3 = "59983C18F809E262923C53AEC295D30383B54E39D609D160AFCB1908D0BD8766";
// As long as kMessage, 19 bytes: the ciphertext is the message XORed with a key stream and takes
// no padding.
constexpr std::string_view kC2 = "21886CA989CA9C7D58087307CA93092D651EFA";
constexpr std::string_view kMessage = "encryption standard";

// The public point is computed from d, so the two halves of a pair always belong together. d has
// to be a scalar that MultiplyBase accepts, since EXPECT_OK records a failure without leaving the
// function and the point is read on the next line.
KeyPair KeyFor(const Scalar& d) {
  auto point = crypto::MultiplyBase(d);
  EXPECT_OK(point);
  return KeyPair{PrivateKey{d}, PublicKey{*point}};
}

// Each call does the curve multiplication again, so a test that needs the pair several times keeps
// it in a variable.
KeyPair ExampleKey() { return KeyFor(ScalarFromHex(kD)); }

// The four fields of SM2Cipher as they appear inside their elements.
struct Fields {
  // x and y are INTEGER contents, sign byte included, and not bare 32-byte coordinates. That lets
  // a test add or drop the 00 itself.
  Bytes x, y, hash, text;
};

Fields ExampleFields() {
  return {FromHex(kX1), Join({FromHex("00"), FromHex(kY1)}), FromHex(kC3), FromHex(kC2)};
}

// Lengths are worked out from the fields as they stand, so a changed field still sits in a
// well-formed SEQUENCE and the field alone is at fault.
Bytes Record(const Fields& f) {
  return Tlv(0x30, Join({Tlv(0x02, f.x), Tlv(0x02, f.y), Tlv(0x04, f.hash), Tlv(0x04, f.text)}));
}

// The headers are spelled out here and not made with Tlv, so that a mistake in that helper cannot
// hide in both the expected and the tested bytes. The outer 7C is 124: 2+32 for x, 2+33 for y,
// 2+32 for the HASH and 2+19 for the CipherText.
Bytes ExampleRecord() {
  return FromHex(std::string("307C0220") + std::string(kX1) + "022100" + std::string(kY1) + "0420" +
                 std::string(kC3) + "0413" + std::string(kC2));
}

TEST(CipherRecordTest, EncryptsTheExampleToItsRecord) {
  auto record =
      EncryptToRecord(ExampleKey().publicKey, AsBytes(kMessage), FixedRandom({FromHex(kK)}));
  ASSERT_OK(record);
  // The 124 content bytes and the two of the SEQUENCE header.
  EXPECT_EQ(record->size(), 126u);
  EXPECT_EQ(*record, ExampleRecord());
}

TEST(CipherRecordTest, DecryptsTheExampleRecord) {
  auto message = DecryptFromRecord(ExampleKey().privateKey, ExampleRecord());
  ASSERT_OK(message);
  EXPECT_EQ(AsText(*message), kMessage);
}

// Draws of 0 and of n or more are skipped: the example's k after them
// still gives the example's record.
TEST(CipherRecordTest, SkipsDrawsOutsideOneToNMinusOne) {
  // These are the values on and beyond both ends of the range: 0 just below it, n the first one
  // past it, then n + 1 and the largest 32-byte number.
  Bytes zero(32, 0x00), n = ToBytes(crypto::Order()), nPlusOne = n, all(32, 0xff);
  // The order ends in the byte 0x23, so adding one to the last byte gives n + 1 without a carry.
  nPlusOne.back() = static_cast<std::uint8_t>(nPlusOne.back() + 1);
  // Order matters: the good k comes last. Had one of the four before it been accepted, C1 would
  // differ and the record would not equal the example's.
  auto record = EncryptToRecord(ExampleKey().publicKey, AsBytes(kMessage),
                                FixedRandom({zero, n, nPlusOne, all, FromHex(kK)}));
  ASSERT_OK(record);
  EXPECT_EQ(*record, ExampleRecord());
}

// k = 1 and k = n - 1 are taken at the first draw: a second draw would
// find the source exhausted.
TEST(CipherRecordTest, TakesTheEndsOfTheRange) {
  Bytes one(32, 0x00), nMinusOne = ToBytes(crypto::Order());
  one.back() = 1;
  // 0x23 becomes 0x22, with no borrow from the byte before.
  nMinusOne.back() = static_cast<std::uint8_t>(nMinusOne.back() - 1);
  KeyPair key = ExampleKey();
  // k = 1 makes C1 the base point itself and k = n - 1 its negative, which has the same x. No
  // published record exists here to compare with, so the check is that the message comes back.
  for (const Bytes& k : {one, nMinusOne}) {
    auto record = EncryptToRecord(key.publicKey, AsBytes(kMessage), FixedRandom({k}));
    ASSERT_OK(record);
    auto message = DecryptFromRecord(key.privateKey, *record);
    ASSERT_OK(message);
    EXPECT_EQ(AsText(*message), kMessage);
  }
}

TEST(CipherRecordTest, PassesTheRandomSourceErrorThrough) {
  // The source fails without writing to its buffer. The encryption has to give up with that very
  // text, neither wrapped in another message nor retried.
  RandomSource broken = [](std::span<std::uint8_t>) -> Status {
    return Error("entropy: pool dried up");
  };
  auto record = EncryptToRecord(ExampleKey().publicKey, AsBytes(kMessage), broken);
  ASSERT_FALSE(record.Ok());
  EXPECT_EQ(record.GetError().Message(), "entropy: pool dried up");

  // A source that only ever yields rejected draws fails once it runs dry.
  auto rejected =
      EncryptToRecord(ExampleKey().publicKey, AsBytes(kMessage), FixedRandom({Bytes(32, 0)}));
  ASSERT_FALSE(rejected.Ok());
  // The zero draw is refused, the next request finds the list empty, and the source's own error
  // comes out. A loop that went on redrawing after an error would never end here.
  EXPECT_EQ(rejected.GetError().Message(), "random: exhausted");
}

TEST(CipherRecordTest, RefusesAnEmptyMessage) {
  // The source is never asked: with nothing to give it would fail differently.
  auto record = EncryptToRecord(ExampleKey().publicKey, ByteSpan{}, FixedRandom({}));
  ASSERT_FALSE(record.Ok());
  EXPECT_EQ(record.GetError().Message(), "Encrypt: the message is empty");
}

// Sizes around the 32-byte blocks of the key stream, each sealed twice.
TEST(CipherRecordTest, RoundTripsFreshRecordsOfManySizes) {
  KeyPair key = ExampleKey();
  // 31, 32 and 33 lie around the first block's end, 64 and 65 around the second's. 127 and 128 are
  // also the last CipherText length that DER writes in one byte and the first that needs two.
  for (std::size_t size : {1u, 11u, 31u, 32u, 33u, 64u, 65u, 127u, 128u, 1024u}) {
    Bytes message(size);
    // The pattern depends on the position, so blocks put in the wrong order would show: byte 0 is
    // 3, byte 32 is 227. It repeats only after 256 bytes.
    for (std::size_t i = 0; i < size; ++i) message[i] = static_cast<std::uint8_t>(i * 7 + 3);
    auto first = EncryptToRecord(key.publicKey, message, testing::TestRandom());
    auto second = EncryptToRecord(key.publicKey, message, testing::TestRandom());
    ASSERT_TRUE(first.Ok() && second.Ok());
    // A fresh k for each record gives another C1, so equal records would mean that a draw was used
    // twice.
    EXPECT_NE(*first, *second) << size;
    for (const Bytes& record : {*first, *second}) {
      auto opened = DecryptFromRecord(key.privateKey, record);
      ASSERT_OK(opened) << size;
      EXPECT_EQ(*opened, message) << size;
    }
  }
}

// The largest records are those whose coordinates both take a leading
// zero byte (BothLong below).
TEST(CipherRecordTest, MaxRecordSizeIsThatOfTwoLongCoordinates) {
  // Each coordinate takes 2+33 bytes, the HASH 2+32 and the CipherText 2+11, together 117, and the
  // SEQUENCE header adds 2.
  EXPECT_EQ(record::MaxRecordSize(11), 119u);
  // Ties the constant that other tests use to the function, so that neither can change alone.
  EXPECT_EQ(record::MaxRecordSize(testing::kHeadBytes), testing::kHeadRecordMaxBytes);
}

// --- Coordinates of every DER length ------------------------------------

// 33 content bytes (2^255 and up), 32 (from 2^247), fewer (below 2^247).
enum class Size { kLong, kUsual, kShort };

// DER drops leading zero bytes but keeps one where the next byte has its top bit set. 00 80 ...
// therefore still takes 32 content bytes and is kUsual, while 00 7F ... shrinks to 31 and is
// kShort.
Size SizeOf(const crypto::FieldBytes& coordinate) {
  if (coordinate[0] >= 0x80) return Size::kLong;
  return coordinate[0] == 0 && coordinate[1] < 0x80 ? Size::kShort : Size::kUsual;
}

// The first k = 1, 2, 3, ... whose C1 has coordinates of the given sizes.
Bytes FindK(Size x, Size y, crypto::Point& c1) {
  // Counting starts at 1 because k = 0 gives no usable point. A short coordinate turns up about
  // once in 512 points, so with a condition on the other coordinate as well the limit leaves ample
  // room, and the same k is found at each run.
  for (std::uint32_t counter = 1; counter < 100000; ++counter) {
    Scalar k;
    // Writes the counter big-endian into the last four bytes of the scalar: 258 puts 01 at index
    // 30 and 02 at index 31.
    for (std::size_t i = 0; i < 4; ++i)
      (*k)[31 - i] = static_cast<std::uint8_t>(counter >> (8 * i));
    auto point = crypto::MultiplyBase(k);
    if (point.Ok() && SizeOf(point->x) == x && SizeOf(point->y) == y) {
      c1 = *point;
      return ToBytes(*k);
    }
  }
  // The failure does not stop the caller, but the zero block returned is a draw that encryption
  // refuses, so the test ends at its next ASSERT_OK.
  ADD_FAILURE() << "no k found";
  return Bytes(32, 0);
}

struct CoordinateCase {
  const char* name;
  Size x, y;
  std::size_t messageSize;
  // Equal where the sizes fix the length, as for two long coordinates. A short coordinate can have
  // 31 content bytes or fewer, so those cases give a range: ShortX11 is at most 33+35+34+13 plus
  // 2, which is 117.
  std::size_t lowest, highest;  // the record's length
};

// Test names carry the case name in place of a dump of its bytes.
void PrintTo(const CoordinateCase& c, std::ostream* os) { *os << c.name; }

class CipherRecordCoordinateSizeTest : public ::testing::TestWithParam<CoordinateCase> {};

TEST_P(CipherRecordCoordinateSizeTest, LaysOutTheRecordAndOpensIt) {
  const CoordinateCase& c = GetParam();
  KeyPair key = ExampleKey();
  // Filled by FindK with the point it computed for k, and used below as the expected C1.
  crypto::Point c1{};
  Bytes k = FindK(c.x, c.y, c1);
  Bytes message(c.messageSize, 0x5a);
  auto record = EncryptToRecord(key.publicKey, message, FixedRandom({k}));
  ASSERT_OK(record);

  EXPECT_GE(record->size(), c.lowest);
  EXPECT_LE(record->size(), c.highest);
  // Complete elements with tag and length, so their sizes count in full in the sum below.
  Bytes x = testing::UnsignedInteger(c1.x), y = testing::UnsignedInteger(c1.y);
  // Only the two message sizes of the cases are provided for: 11 is 0B in one byte, 1024 is 04 00
  // after the 82 that announces two length bytes. A case of another size needs its own header
  // here.
  Bytes textHeader = c.messageSize == 11 ? FromHex("040B") : FromHex("04820400");
  // 34 is the HASH element, two header bytes and 32 of digest.
  std::size_t content = x.size() + y.size() + 34 + textHeader.size() + c.messageSize;
  // BothLong11 has 35+35+34+2+11 = 117 content bytes, header 30 75. BothLong1024 has
  // 35+35+34+4+1024 = 1132, header 30 82 04 6C. No case falls between 128 and 255, where DER would
  // want the 81 form.
  Bytes outer = content < 0x80 ? Bytes{0x30, static_cast<std::uint8_t>(content)}
                               : Bytes{0x30, 0x82, static_cast<std::uint8_t>(content >> 8),
                                       static_cast<std::uint8_t>(content)};
  // An ASSERT, because the steps below cut pieces of known length off the record and must not run
  // past its end.
  ASSERT_EQ(record->size(), outer.size() + content);
  ByteSpan rest(*record);
  // Compares the front of what is left and then moves past it, so the calls have to follow the
  // order of the elements in the record.
  auto expectNext = [&rest](const Bytes& expected, const char* what) {
    EXPECT_EQ(ToBytes(rest.first(expected.size())), expected) << what;
    rest = rest.subspan(expected.size());
  };
  expectNext(outer, "SEQUENCE header");
  expectNext(x, "XCoordinate");
  expectNext(y, "YCoordinate");
  expectNext(FromHex("0420"), "HASH header");
  // The digest's value is not compared here; the decryption at the end of the test depends on it.
  rest = rest.subspan(32);
  expectNext(textHeader, "CipherText header");
  EXPECT_EQ(rest.size(), c.messageSize);

  auto opened = DecryptFromRecord(key.privateKey, *record);
  ASSERT_OK(opened);
  EXPECT_EQ(*opened, message);
}

INSTANTIATE_TEST_SUITE_P(
    , CipherRecordCoordinateSizeTest,
    ::testing::Values(CoordinateCase{"BothLong11", Size::kLong, Size::kLong, 11, 119, 119},
                      CoordinateCase{"BothLong1024", Size::kLong, Size::kLong, 1024, 1136, 1136},
                      CoordinateCase{"BothUsual11", Size::kUsual, Size::kUsual, 11, 117, 117},
                      CoordinateCase{"BothUsual1024", Size::kUsual, Size::kUsual, 1024, 1134, 1134},
                      CoordinateCase{"ShortX11", Size::kShort, Size::kLong, 11, 60, 117},
                      CoordinateCase{"ShortY1024", Size::kUsual, Size::kShort, 1024, 1000, 1133}),
    [](const auto& test) { return std::string(test.param.name); });

// --- Damaged records ------------------------------------------------------

enum class Outcome { kOpens, kSyntaxError, kStructureError, kDecryptError };

// The record is made by a function that runs inside the test body, so listing the cases builds no
// records. otherKey opens the record with a key it was not sealed for.
struct DamageCase {
  std::string name;
  std::function<Bytes()> record;
  Outcome outcome;
  bool otherKey = false;
};

// Test names carry the case name in place of a dump of its bytes.
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

// The bytes are taken by value, so the caller's copy stays intact. No length is adjusted: the
// change hits exactly one byte, and the index must lie inside the record.
Bytes Changed(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

Bytes Flipped(Bytes bytes, std::size_t at) {
  bytes[at] ^= 0x01;
  return bytes;
}

// ToBytes copies the prefix while the temporary record still exists. The headers stay as they were
// and promise more than is left.
Bytes Cut(std::size_t size) { return ToBytes(ByteSpan(ExampleRecord()).first(size)); }

// Unlike Changed and Flipped, this rebuilds the record around the altered field, so the lengths
// agree and the reader gets as far as the field itself.
Bytes WithFields(const std::function<void(Fields&)>& change) {
  Fields f = ExampleFields();
  change(f);
  return Record(f);
}

// Offsets in the example record: SEQUENCE 0, XCoordinate 2, YCoordinate 36,
// HASH 71 (content 73), CipherText 105 (content 107), end 126.
std::vector<DamageCase> DamageCases() {
  std::vector<DamageCase> cases = {
      {"Intact", [] { return ExampleRecord(); }, Outcome::kOpens},
      {"TrailingBytes",
       [] {
         // These bytes lie after the SEQUENCE, whose own length is untouched, and are ignored.
         // FieldAfterCipherText below puts its extra element inside the SEQUENCE, which is an
         // error.
         return Join({ExampleRecord(), FromHex("0000FF04")});
       },
       Outcome::kOpens},
      {"SequenceTag", [] { return Changed(ExampleRecord(), 0, 0x31); }, Outcome::kStructureError},
      {"XCoordinateTag", [] { return Changed(ExampleRecord(), 2, 0x04); },
       Outcome::kStructureError},
      {"YCoordinateTag", [] { return Changed(ExampleRecord(), 36, 0x04); },
       Outcome::kStructureError},
      {"HashTag", [] { return Changed(ExampleRecord(), 71, 0x02); }, Outcome::kStructureError},
      {"CipherTextTag", [] { return Changed(ExampleRecord(), 105, 0x02); },
       Outcome::kStructureError},
      // Not an SM2Cipher, though valid DER: refused rather than ignored.
      {"FieldAfterCipherText",
       [] {
         return Tlv(0x30, Join({Tlv(0x02, FromHex(kX1)), Tlv(0x02, ExampleFields().y),
                                Tlv(0x04, FromHex(kC3)), Tlv(0x04, FromHex(kC2)),
                                Tlv(0x04, FromHex("00"))}));
       },
       Outcome::kStructureError},
      {"FieldsMissing",
       [] {
         // The content ends where the HASH should begin. Running out of bytes is a syntax error,
         // whereas an unexpected element is a structure error.
         return Tlv(0x30, Join({Tlv(0x02, FromHex(kX1)), Tlv(0x02, ExampleFields().y)}));
       },
       Outcome::kSyntaxError},
      {"NonMinimalInteger",
       [] { return WithFields([](Fields& f) { f.x.insert(f.x.begin(), 0x00); }); },
       Outcome::kStructureError},
      {"EmptyInteger", [] { return WithFields([](Fields& f) { f.x.clear(); }); },
       Outcome::kStructureError},
      {"LongFormShortLength",
       [] {
         // 81 20 states a length of 32 in the long form, though anything below 128 has to be
         // written in one byte.
         return Tlv(0x30, Join({Tlv(0x02, FromHex(kX1)), Tlv(0x02, ExampleFields().y),
                                FromHex("048120"), FromHex(kC3), Tlv(0x04, FromHex(kC2))}));
       },
       Outcome::kStructureError},
      {"LengthWithLeadingZero",
       [] {
         // 82 00 20 states 32 again, this time with a zero byte at the front of the length.
         return Tlv(0x30, Join({Tlv(0x02, FromHex(kX1)), Tlv(0x02, ExampleFields().y),
                                FromHex("04820020"), FromHex(kC3), Tlv(0x04, FromHex(kC2))}));
       },
       Outcome::kStructureError},
      {"IndefiniteLength",
       [] {
         // Replaces the two bytes 30 7C by 30 80 and closes with the end marker 00 00. BER allows
         // this form, DER does not.
         return Join({FromHex("3080"), ByteSpan(ExampleRecord()).subspan(2), FromHex("0000")});
       },
       Outcome::kSyntaxError},
      {"OverlongTagNumber",
       [] {
         // 1F announces a tag number in the bytes that follow, here 2, and 20 is the length. A
         // number below 31 belongs in the tag byte itself, so the tag is malformed and not merely
         // the wrong one.
         return Tlv(0x30, Join({FromHex("1F0220"), FromHex(kX1), Tlv(0x02, ExampleFields().y),
                                Tlv(0x04, FromHex(kC3)), Tlv(0x04, FromHex(kC2))}));
       },
       Outcome::kSyntaxError},
      {"EmptyCipherText", [] { return WithFields([](Fields& f) { f.text.clear(); }); },
       Outcome::kDecryptError},
      {"OffCurve", [] { return WithFields([](Fields& f) { f.y.back() ^= 0x01; }); },
       Outcome::kDecryptError},
      {"XIsTheFieldPrime",
       [] { return WithFields([](Fields& f) {
              // The prime begins with FF, hence the 00 in front. The INTEGER is valid DER, so the
              // refusal has to come from the range of the coordinate and not from the reader.
              f.x = Join({FromHex("00"), crypto::Prime()});
            }); },
       Outcome::kDecryptError},
      {"XIsZero", [] { return WithFields([](Fields& f) { f.x = FromHex("00"); }); },
       Outcome::kDecryptError},
      {"CipherTextFlipped", [] { return Flipped(ExampleRecord(), 107 + 4); },
       Outcome::kDecryptError},
      {"WrongKey", [] { return ExampleRecord(); }, Outcome::kDecryptError, true},
      {"NegativeCoordinate", [] { return WithFields([](Fields& f) { f.y.erase(f.y.begin()); }); },
       Outcome::kDecryptError},
      {"CoordinateOf33Bytes",
       [] { return WithFields([](Fields& f) { f.x.insert(f.x.begin(), 0x01); }); },
       Outcome::kDecryptError},
      {"CoordinateOf34Bytes",
       [] { return WithFields([](Fields& f) { f.y.insert(f.y.begin(), 0x01); }); },
       Outcome::kDecryptError},
      {"HashOf31Bytes", [] { return WithFields([](Fields& f) { f.hash.pop_back(); }); },
       Outcome::kDecryptError},
      {"HashOf33Bytes", [] { return WithFields([](Fields& f) { f.hash.push_back(0); }); },
       Outcome::kDecryptError},
      // Re-split at the HASH's end: the bytes joined in order are those of
      // the intact record, so only the HASH's length tells them apart.
      {"HashLastByteMovedIntoCipherText",
       [] {
         return WithFields([](Fields& f) {
           // The byte has to be copied before pop_back removes it. The HASH is left with 31 bytes
           // and the CipherText grows to 20, beginning 66 21 88.
           f.text.insert(f.text.begin(), f.hash.back());
           f.hash.pop_back();
         });
       },
       Outcome::kDecryptError},
      {"CipherTextFirstByteMovedIntoHash",
       [] {
         return WithFields([](Fields& f) {
           // The reverse move: a HASH of 33 bytes ending in 21 and a CipherText of 18.
           f.hash.push_back(f.text.front());
           f.text.erase(f.text.begin());
         });
       },
       Outcome::kDecryptError},
  };
  // Every byte of the HASH is compared.
  for (std::size_t at = 0; at < 32; ++at) {
    // The digest takes offsets 73 to 104. The index is captured by value because the function runs
    // long after this loop has ended.
    cases.push_back({"HashByte" + std::to_string(at) + "Flipped",
                     [at] { return Flipped(ExampleRecord(), 73 + at); }, Outcome::kDecryptError});
  }
  // The cuts fall in the outer header, at or near the elements' borders and one byte before the
  // end. From 2 on the outer header is whole and promises 124 bytes, so even a cut between two
  // elements, as at 36 or 71, is a syntax error.
  for (std::size_t size : {0u, 1u, 2u, 3u, 36u, 71u, 104u, 105u, 107u, 125u}) {
    cases.push_back(
        {"CutAt" + std::to_string(size), [size] { return Cut(size); }, Outcome::kSyntaxError});
  }
  return cases;
}

class CipherRecordDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(CipherRecordDamageTest, OpensOrFailsWithItsError) {
  const DamageCase& c = GetParam();
  // The other key's last byte is B9 in place of B8, so it is d + 1: a valid key, and as near to
  // the right one as can be.
  KeyPair key =
      c.otherKey ? KeyFor(ScalarFromHex(std::string(kD.substr(0, 62)) + "B9")) : ExampleKey();
  auto opened = DecryptFromRecord(key.privateKey, c.record());
  if (c.outcome == Outcome::kOpens) {
    ASSERT_OK(opened);
    EXPECT_EQ(AsText(*opened), kMessage);
    return;
  }
  ASSERT_FALSE(opened.Ok());
  const std::string& message = opened.GetError().Message();
  switch (c.outcome) {
    case Outcome::kSyntaxError:
      // Only the class of the error is checked here. The exact texts are compared by the edge
      // cases further down.
      EXPECT_TRUE(message.starts_with("asn1: syntax error: ")) << message;
      break;
    case Outcome::kStructureError:
      EXPECT_TRUE(message.starts_with("asn1: structure error: ")) << message;
      break;
    default:
      // One text for each failure past the DER, be it a bad point, a wrong HASH or a wrong key.
      // The message does not tell which check failed, and a more detailed one would fail here.
      EXPECT_EQ(message, "Decrypt: failed to decrypt");
  }
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(, CipherRecordDamageTest, ::testing::ValuesIn(DamageCases()),
                         [](const auto& test) { return test.param.name; });

// --- The edges of the record's DER ---

// One past each limit and each check of a tag or an identifier, with the
// exact error each one gives: an error of the right class but for another
// cause would hide a check that moved. (The same edges of the other readers
// of untrusted bytes are in the tests of their files.)
namespace edges {

namespace ref = testing::reference;
using testing::FromHex;
using testing::Join;
using testing::Tlv;

// Inside this namespace the name hides the published example's kD, just as the function Outcome
// below hides the enum of that name.
constexpr const char* kD = "7c4e9a1f03b2d6580e1f2a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f";

const Bytes kEcPublicKey = FromHex(testing::kIdEcPublicKeyOid);
const Bytes kSm2Curve = FromHex(testing::kSm2CurveOid);

// Unlike a DamageCase, which names a class of error, this holds the full text to compare with.
struct EdgeCase {
  std::string name;
  std::function<Bytes()> input;
  std::string error;  // empty: the input is read
};

void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

// A record sealed with a fixed k, its CipherText header written by hand.
Bytes RecordWithCipherTextHeader(const char* header, std::size_t messageSize) {
  // messageSize is the number of ciphertext bytes really present, and the header may claim
  // another. The SEQUENCE length is taken from the real bytes, so the CipherText header is the
  // only thing that can be wrong.
  Bytes message(messageSize, 0x6d);
  Bytes k = FromHex("1d2c3b4a5968778695a4b3c2d1e0f1e2d3c4b5a69788796a5b4c3d2e1f001122");
  auto parts = ref::Split(ref::SealWithK(ref::MultiplyBase(FromHex(kD)), k, message));
  // A function that returns a value cannot use ASSERT, and going on would read parts that do not
  // exist.
  if (!parts) std::abort();
  return Tlv(0x30, Join({testing::UnsignedInteger(parts->x1), testing::UnsignedInteger(parts->y1),
                         Tlv(0x04, parts->c3), FromHex(header), parts->c2}));
}

// A sealed record of one byte with its fields replaced by hand.
struct RecordParts {
  // Each function gets the bare bytes of its part and returns the whole element, tag and length
  // included, so a case can spoil any of these. Left alone, the defaults give an intact record.
  std::function<Bytes(const Bytes&)> x = testing::UnsignedInteger;
  std::function<Bytes(const Bytes&)> y = testing::UnsignedInteger;
  std::function<Bytes(const Bytes&)> hash = [](const Bytes& c3) { return Tlv(0x04, c3); };
  std::function<Bytes(const Bytes&)> text = [](const Bytes& c2) { return Tlv(0x04, c2); };
  Bytes after;  // inside the SEQUENCE, after CipherText
};

// The SEQUENCE length is computed after the replacements and covers r.after too, so the change a
// case makes is the only flaw in the record.
Bytes RecordOf(const RecordParts& r) {
  Bytes k = FromHex("2e3d4c5b6a79880102030405060708090a0b0c0d0e0f10111213141516171819");
  auto parts = ref::Split(ref::SealWithK(ref::MultiplyBase(FromHex(kD)), k, FromHex("a7")));
  if (!parts) std::abort();
  return Tlv(0x30,
             Join({r.x(parts->x1), r.y(parts->y1), r.hash(parts->c3), r.text(parts->c2), r.after}));
}

// The record of those parts with one change, made when the case runs.
std::function<Bytes()> RecordWith(std::function<void(RecordParts&)> change) {
  // The change is captured by value, since the returned function outlives this call. Each run
  // starts from fresh defaults, so cases cannot affect one another.
  return [change] {
    RecordParts r;
    change(r);
    return RecordOf(r);
  };
}

// Leaving out the error says that the record must open.
EdgeCase RecordCase(std::string name, std::function<Bytes()> record, std::string error = "") {
  return {std::move(name), std::move(record), std::move(error)};
}

std::vector<EdgeCase> LengthAndTagCases() {
  // 127 is the last length of the one-byte form, so 81 7f is refused while 81 80 for 128 is read.
  // 84 01 00 00 00 claims 16777216 bytes where 128 are present and is reported as truncated. 85 00
  // 00 00 00 80 states no more than 128, yet is refused as too large.
  return {
      RecordCase(
          "RecordCipherTextOf127InTheLongForm",
          [] { return RecordWithCipherTextHeader("04 81 7f", 127); },
          testing::kDerNonMinimalLength),
      RecordCase("RecordCipherTextOf128",
                 [] { return RecordWithCipherTextHeader("04 81 80", 128); }),
      RecordCase(
          "RecordCipherTextLeadingZeroAbove127",
          [] { return RecordWithCipherTextHeader("04 82 00 80", 128); }, testing::kDerLeadingZeros),
      RecordCase(
          "RecordCipherTextOfFourLengthBytes",
          [] { return RecordWithCipherTextHeader("04 84 01 00 00 00", 128); },
          testing::kDerTruncated),
      RecordCase(
          "RecordCipherTextOfFiveLengthBytes",
          [] { return RecordWithCipherTextHeader("04 85 00 00 00 00 80", 128); },
          testing::kDerLengthTooLarge),
      RecordCase(
          "RecordCipherTextIndefinite", [] { return RecordWithCipherTextHeader("04 80", 1); },
          testing::kDerIndefinite),
      RecordCase("RecordHashTagNumber31", RecordWith([](RecordParts& r) {
                   // The number 31 is the smallest that needs the long tag form, so this tag is
                   // well formed and fails only by not being the expected 0x04. The final 20 is
                   // the length, 32.
                   r.hash = [](const Bytes& c3) { return Join({FromHex("1f 1f 20"), c3}); };
                 }),
                 testing::DerTagsDontMatch("0x04")),
  };
}

std::vector<EdgeCase> TypeCases() {
  return {
      RecordCase(
          "RecordInASet",
          [] {
            Bytes record = RecordOf({});
            // 0x31 is the tag of a SET. Length and content stay right, so only the type can be
            // refused.
            record[0] = 0x31;
            return record;
          },
          testing::DerTagsDontMatch("0x30")),
      RecordCase("RecordXAsOctetString", RecordWith([](RecordParts& r) {
                   r.x = [](const Bytes& x) { return Tlv(0x04, x); };
                 }),
                 testing::DerTagsDontMatch("0x02")),
      RecordCase("RecordYAsEnumerated", RecordWith([](RecordParts& r) {
                   r.y = [](const Bytes& y) {
                     // Starts from a correct INTEGER and swaps the tag for that of an ENUMERATED,
                     // whose content is encoded in the same way. The tag is then the only
                     // difference.
                     Bytes integer = testing::UnsignedInteger(y);
                     integer[0] = 0x0a;
                     return integer;
                   };
                 }),
                 testing::DerTagsDontMatch("0x02")),
      RecordCase("RecordHashAsBitString", RecordWith([](RecordParts& r) {
                   r.hash = [](const Bytes& c3) { return Tlv(0x03, c3); };
                 }),
                 testing::DerTagsDontMatch("0x04")),
      RecordCase("RecordCipherTextAsUtf8String", RecordWith([](RecordParts& r) {
                   r.text = [](const Bytes& c2) { return Tlv(0x0c, c2); };
                 }),
                 testing::DerTagsDontMatch("0x04")),
      RecordCase("RecordXNotMinimal", RecordWith([](RecordParts& r) {
                   // Two zero bytes are one too many whatever x begins with: a single 00 may be
                   // needed for the sign, a second never is.
                   r.x = [](const Bytes& x) { return Tlv(0x02, Join({FromHex("00 00"), x})); };
                 }),
                 testing::kDerIntegerNotMinimal),
      RecordCase("RecordXEmpty", RecordWith([](RecordParts& r) {
                   // An INTEGER of length zero. DER wants at least one content byte, even for the
                   // value 0.
                   r.x = [](const Bytes&) { return FromHex("02 00"); };
                 }),
                 testing::kDerEmptyInteger),
      RecordCase("RecordElementAfterCipherText",
                 RecordWith([](RecordParts& r) { r.after = FromHex("05 00"); }),
                 "asn1: structure error: trailing data in SM2Cipher"),
      RecordCase("RecordIntact", [] { return RecordOf({}); }),
  };
}

std::vector<EdgeCase> AllCases() {
  std::vector<EdgeCase> cases;
  // The list holds pointers to functions, so a further group of cases needs the same signature and
  // an entry here, or its cases do not run.
  for (auto make : {LengthAndTagCases, TypeCases}) {
    for (auto& c : make()) cases.push_back(std::move(c));
  }
  return cases;
}

// What the reader makes of the input: "" when it is read, else its error.
std::string Outcome(const Bytes& input) {
  auto opened = record::DecryptFromRecord({testing::ScalarFromHex(kD)}, input);
  if (!opened) return opened.GetError().Message();
  // An empty message would otherwise pass as success, since the empty string returned below stands
  // for a record that was read. The content itself is not compared.
  EXPECT_FALSE(opened->empty());
  return "";
}

class CipherRecordEdgesTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(CipherRecordEdgesTest, ReadsOrFailsWithItsExactError) {
  const EdgeCase& c = GetParam();
  // For a case without an error both sides are empty. For the others the whole text must match, so
  // a record refused by a different check fails the test.
  EXPECT_EQ(Outcome(c.input()), c.error);
}

INSTANTIATE_TEST_SUITE_P(, CipherRecordEdgesTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& test) { return test.param.name; });

}  // namespace edges

}  // namespace
}  // namespace sm2
