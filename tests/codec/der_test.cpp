// SPDX-License-Identifier: MIT
#include "codec/der.h"

#include <gtest/gtest.h>

#include <string>

#include "base/hex.h"
#include "support/der_builder.h"
#include "support/interface.h"
#include "support/support.h"

namespace sm2 {
namespace {

using testing::FromHex;
using testing::Join;
using testing::Tlv;

// A small schema in the shape of the structures the program reads:
// SEQUENCE { INTEGER, OCTET STRING }.
struct Pair {
  // Both spans are views into the bytes given to ReadPair, so that buffer must outlive the Pair.
  ByteSpan integer;
  ByteSpan octets;
};

// The order of the reads is the schema. What is left in either reader afterwards is not looked at:
// in "30 06 02 01 05 04 01 aa ff ff" the outer reader takes the six content bytes and ff ff simply
// stays behind.
Result<Pair> ReadPair(ByteSpan data) {
  der::Reader outer(data);
  // The inner reader sees the content of the SEQUENCE and nothing beyond it, so an element that
  // claims more than is left there fails: after "02 05" in "30 06 02 05 05 04 01 aa" only four
  // bytes remain for a length of five.
  ASSIGN_OR_RETURN(der::Reader inner, outer.ReadSequence());
  ASSIGN_OR_RETURN(ByteSpan integer, inner.ReadInteger());
  ASSIGN_OR_RETURN(ByteSpan octets, inner.Read(der::kOctetString));
  return Pair{integer, octets};
}

// In the table below, a syntax error means the bytes do not parse as elements: they end early, or
// a tag number or length is malformed. A structure error means an element was there but had the
// wrong tag, a bad INTEGER content or a length that is not minimal.
constexpr std::string_view kSyntax = "asn1: syntax error: ";
constexpr std::string_view kStructure = "asn1: structure error: ";

struct DerCase {
  // Becomes part of the test's name, so it must be unique in the table and hold letters, digits or
  // underscores only.
  const char* name;
  const char* hex;
  std::string_view errorPrefix;  // empty: the pair decodes
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of DerCase;
// without it a failure would show the raw bytes of the struct.
void PrintTo(const DerCase& c, std::ostream* os) { *os << c.name; }

class DerPairTable : public ::testing::TestWithParam<DerCase> {};

TEST_P(DerPairTable, DecodesOrFailsWithItsErrorClass) {
  const DerCase& c = GetParam();
  Bytes data = FromHex(c.hex);
  auto pair = ReadPair(data);
  // The expected fields are fixed, so a row without an error prefix must encode INTEGER 05 and
  // OCTET STRING aa.
  if (c.errorPrefix.empty()) {
    ASSERT_OK(pair);
    EXPECT_EQ(Hex(pair->integer), "05");
    EXPECT_EQ(Hex(pair->octets), "aa");
    return;
  }
  ASSERT_FALSE(pair.Ok());
  const std::string& message = pair.GetError().Message();
  // Only the class of the error is held here; the exact wording is left to the tests that compare
  // whole messages.
  EXPECT_TRUE(message.starts_with(c.errorPrefix)) << message;
  EXPECT_GT(message.size(), c.errorPrefix.size()) << "no detail after the prefix";
}

// Neighbouring rows differ in one rule. Tag "5f 1e" gives number 30, which fits the low form (up
// to 30), so the tag itself is malformed: syntax. Tag "1f 21" gives 33, which needs the high form,
// so it parses and is merely not an OCTET STRING: structure.
INSTANTIATE_TEST_SUITE_P(
    , DerPairTable,
    ::testing::Values(
        DerCase{"Good", "30 06 02 01 05 04 01 aa", ""},
        DerCase{"BytesAfterTheSequenceIgnored", "30 06 02 01 05 04 01 aa ff ff", ""},
        DerCase{"ElementsAfterTheLastFieldIgnored", "30 08 02 01 05 04 01 aa 05 00", ""},
        // The data ends too early.
        DerCase{"Empty", "", kSyntax}, DerCase{"TruncatedInsideTag", "1f", kSyntax},
        DerCase{"TruncatedInsideHighTagNumber", "30 05 02 01 05 1f 81", kSyntax},
        DerCase{"TruncatedBeforeLength", "30", kSyntax},
        DerCase{"TruncatedInsideLongLength", "30 82 01", kSyntax},
        DerCase{"TruncatedInsideContent", "30 06 02 01 05 04 01", kSyntax},
        DerCase{"InnerElementLongerThanSequence", "30 06 02 05 05 04 01 aa", kSyntax},
        DerCase{"MissingLastField", "30 03 02 01 05", kSyntax},
        DerCase{"MissingAllFields", "30 00", kSyntax},
        DerCase{"IndefiniteLength", "30 80 02 01 05 04 01 aa 00 00", kSyntax},
        // Tag numbers written with more bytes than needed.
        DerCase{"HighTagNumberWithLeading80", "30 07 02 01 05 5f 80 1f 00", kSyntax},
        DerCase{"HighTagNumberThatFitsLowForm", "30 06 02 01 05 5f 1e 00", kSyntax},
        DerCase{"HighTagNumberOfFiveBytes", "30 0a 02 01 05 5f 81 81 81 81 01 00", kSyntax},
        // Wrong tags.
        DerCase{"OctetStringForSequence", "04 06 02 01 05 04 01 aa", kStructure},
        DerCase{"OctetStringForInteger", "30 06 04 01 05 04 01 aa", kStructure},
        DerCase{"ConstructedOctetString", "30 08 02 01 05 24 03 04 01 aa", kStructure},
        DerCase{"ContextTagForOctetString", "30 06 02 01 05 80 01 aa", kStructure},
        DerCase{"HighTagNumberForOctetString", "30 07 02 01 05 1f 21 01 aa", kStructure},
        // INTEGER content.
        DerCase{"EmptyInteger", "30 05 02 00 04 01 aa", kStructure},
        DerCase{"IntegerWithSuperfluousZero", "30 07 02 02 00 05 04 01 aa", kStructure},
        DerCase{"IntegerWithSuperfluousFF", "30 07 02 02 ff 80 04 01 aa", kStructure},
        // Lengths written with more bytes than needed.
        DerCase{"LongFormForShortLength", "30 81 06 02 01 05 04 01 aa", kStructure},
        DerCase{"LongFormForShortInnerLength", "30 07 02 81 01 05 04 01 aa", kStructure},
        DerCase{"LeadingZeroLengthByte", "30 82 00 06 02 01 05 04 01 aa", kStructure}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// A field missing at the end of a SEQUENCE has a wording of its own.
TEST(DerReader, MissingFieldIsSequenceTruncated) {
  // The SEQUENCE is complete with its three bytes, and the inner reader is empty when the OCTET
  // STRING is asked for. The table above checks only the prefix for these bytes.
  Bytes data = FromHex("30 03 02 01 05");
  auto pair = ReadPair(data);
  ASSERT_FALSE(pair.Ok());
  EXPECT_EQ(pair.GetError().Message(), testing::kDerSequenceTruncated);
}

// Minimal INTEGERs that must be accepted, with the sign byte where needed.
TEST(DerReader, MinimalIntegersAccepted) {
  // An INTEGER is minimal when its first nine bits are not all equal. "00 80" keeps its zero,
  // since 80 alone would be -128, and "ff 7f" is -129, which does not fit in one byte.
  for (const char* hex :
       {"02 01 00", "02 01 7f", "02 02 00 80", "02 01 80", "02 02 ff 7f", "02 02 01 00"}) {
    Bytes data = FromHex(hex);
    der::Reader reader(data);
    EXPECT_OK(reader.ReadInteger()) << hex;
    EXPECT_TRUE(reader.Empty()) << hex;
  }
}

// Every size of the long form that a length can take: each reads a content
// of its full length, and one byte short it is data that ends too early.
struct LongFormCase {
  const char* name;
  // Tag and length bytes only; the test appends the content, and the length field must state the
  // same number as this header.
  const char* header;
  std::size_t length;
};

void PrintTo(const LongFormCase& c, std::ostream* os) { *os << c.name; }

class DerLongFormLength : public ::testing::TestWithParam<LongFormCase> {};

TEST_P(DerLongFormLength, ReadsItsContentAndIsTruncatedOneByteShort) {
  const LongFormCase& c = GetParam();
  Bytes data = FromHex(c.header);
  std::size_t headerSize = data.size();
  // The new size counts the header too, so exactly the promised number of content bytes follows
  // it.
  data.resize(headerSize + c.length, 0x5a);
  der::Reader whole(data);
  auto content = whole.Read(der::kOctetString);
  ASSERT_TRUE(content.Ok());
  EXPECT_EQ(content->size(), c.length);
  EXPECT_TRUE(whole.Empty());

  // The header still promises the full length while one content byte is gone.
  der::Reader cut(ByteSpan(data).first(data.size() - 1));
  auto cutContent = cut.Read(der::kOctetString);
  ASSERT_FALSE(cutContent.Ok());
  EXPECT_EQ(cutContent.GetError().Message(), testing::kDerTruncated);
}

// Each length is the smallest that needs its number of length bytes, so no row breaks the rule on
// minimal lengths: 0x80 is the first past the short form, 0x100 the first that needs two bytes.
INSTANTIATE_TEST_SUITE_P(, DerLongFormLength,
                         ::testing::Values(LongFormCase{"OneByte", "04 81 80", 0x80},
                                           LongFormCase{"TwoBytes", "04 82 01 00", 0x100},
                                           LongFormCase{"ThreeBytes", "04 83 01 00 00", 0x10000},
                                           LongFormCase{"FourBytes", "04 84 01 00 00 00",
                                                        0x1000000}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(DerReader, LongLengthsAccepted) {
  Bytes data = FromHex("04 81 80");
  data.resize(3 + 0x80, 0x11);
  der::Reader reader(data);
  auto content = reader.Read(der::kOctetString);
  ASSERT_OK(content);
  EXPECT_EQ(content->size(), 0x80u);

  Bytes wide = FromHex("04 82 01 00");
  wide.resize(4 + 0x100, 0x22);
  der::Reader wideReader(wide);
  auto wideContent = wideReader.Read(der::kOctetString);
  ASSERT_OK(wideContent);
  EXPECT_EQ(wideContent->size(), 0x100u);
}

// A caller may try one type and then another on the same reader. Had the refused ReadInteger
// consumed the tag, PeekTag would no longer find the OCTET STRING.
TEST(DerReader, FailedReadLeavesTheCursorInPlace) {
  Bytes data = FromHex("04 01 aa");
  der::Reader reader(data);
  EXPECT_FALSE(reader.ReadInteger().Ok());
  ASSERT_TRUE(reader.PeekTag(der::kOctetString));
  EXPECT_OK(reader.Read(der::kOctetString));
}

TEST(DerReader, SkipPassesOverAnyElement) {
  // Three elements: a constructed context tag that is skipped whole, with the INTEGER inside it,
  // then an empty NULL, then the INTEGER 7 that must be next.
  Bytes data = FromHex("a3 03 02 01 01 05 00 02 01 07");
  der::Reader reader(data);
  ASSERT_OK(reader.Skip());
  ASSERT_OK(reader.Skip());
  auto content = reader.ReadInteger();
  ASSERT_OK(content);
  EXPECT_EQ(Hex(*content), "07");
  // The length says two bytes and one is there. The temporary buffer lives until the end of the
  // full expression, long enough for the reader that views it.
  EXPECT_FALSE(der::Reader(FromHex("05 02 00")).Skip().Ok());
}

struct ElementCase {
  const char* hex;
  bool ok;
};

// The first content byte counts the unused low bits of the last byte. It must be there, be at most
// 7, be 0 when no bytes follow, and the unused bits must be zero: with a count of 4, f0 passes
// while f8 and f1 do not.
TEST(DerReader, BitStrings) {
  const ElementCase cases[] = {
      {"03 01 00", true},  {"03 03 00 ab cd", true}, {"03 02 04 f0", true},  {"03 00", false},
      {"03 01 01", false}, {"03 02 08 00", false},   {"03 02 04 f8", false}, {"03 02 04 f1", false},
  };
  for (const auto& c : cases) {
    Bytes data = FromHex(c.hex);
    der::Reader reader(data);
    EXPECT_EQ(reader.ReadBitString().Ok(), c.ok) << c.hex;
  }
  Bytes data = FromHex("03 02 04 f0");
  der::Reader reader(data);
  auto bits = reader.ReadBitString();
  ASSERT_OK(bits);
  EXPECT_EQ(bits->unusedBits, 4);
  // The count byte is not part of the bytes handed out.
  EXPECT_EQ(Hex(bits->bytes), "f0");
}

// Arcs are written in base 128 with the top bit set on all but the last byte. So "2a 86" stops in
// the middle of an arc, and an arc that starts with 80 carries a padding digit of zero.
TEST(DerReader, ObjectIdentifiers) {
  const ElementCase cases[] = {
      {"06 08 2a 81 1c cf 55 01 82 2d", true},  // the SM2 curve
      {"06 07 2a 86 48 ce 3d 02 01", true},     // id-ecPublicKey
      {"06 00", false},                         // empty
      {"06 02 2a 86", false},                   // last arc unfinished
      {"06 03 2a 80 01", false},                // arc with a leading 0x80
  };
  for (const auto& c : cases) {
    Bytes data = FromHex(c.hex);
    der::Reader reader(data);
    EXPECT_EQ(reader.ReadObjectIdentifier().Ok(), c.ok) << c.hex;
  }
}

TEST(DerReader, ExplicitTagHandsOutItsContent) {
  Bytes data = FromHex("a1 04 03 02 00 ff");
  der::Reader reader(data);
  // Asking for the wrong tag must leave the reader where it was, as the next read takes the same
  // element.
  EXPECT_FALSE(reader.ReadExplicit(der::kContext0).Ok());
  auto inner = reader.ReadExplicit(der::kContext1);
  ASSERT_OK(inner);
  auto bits = inner->ReadBitString();
  ASSERT_OK(bits);
  EXPECT_EQ(Hex(bits->bytes), "ff");
  EXPECT_TRUE(inner->Empty());
}

// An optional [n] EXPLICIT: read when it is there, nothing read when the
// next element is another, and an error when it is there but broken.
TEST(DerReader, OptionalExplicitTag) {
  const struct {
    const char* hex;
    bool ok;
    const char* content;  // nullptr: absent
    std::size_t left;     // bytes left unread
  } cases[] = {
      {"a0 02 05 00 02 01 07", true, "0500", 3},  // there
      {"a0 00", true, "", 0},                     // there and empty
      {"a1 02 05 00", true, nullptr, 4},          // another tag: not there
      {"", true, nullptr, 0},                     // nothing left: not there
      {"a0 03 05 00", false, nullptr, 4},         // there but cut short
      {"a0 81 01 00", false, nullptr, 4},         // there with a non-minimal length
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    Bytes data = FromHex(c.hex);
    der::Reader reader(data);
    auto optional = reader.ReadOptional(der::kContext0);
    ASSERT_EQ(optional.Ok(), c.ok);
    // Checked for failures too: a broken element leaves all its bytes unread. In the first row the
    // [0] element takes four of the seven bytes and leaves the INTEGER's three.
    EXPECT_EQ(reader.Remaining().size(), c.left);
    if (!c.ok) continue;
    // Present but empty ("") and absent (nullptr) are different answers.
    ASSERT_EQ(optional->has_value(), c.content != nullptr);
    if (c.content != nullptr) {
      EXPECT_EQ(Hex((*optional)->Remaining()), c.content);
    }
  }
}

// The length octets of an element of `length` content bytes.
struct LengthCase {
  std::size_t length;
  const char* header;  // tag and length, hex
};
// The lengths stand on both sides of each point where the header grows: 127 and 128, 255 and 256,
// 65535 and 65536.
constexpr LengthCase kLengthCases[] = {
    {0, "0400"},       {127, "047f"},       {128, "048180"},       {255, "0481ff"},
    {256, "04820100"}, {65535, "0482ffff"}, {65536, "0483010000"},
};

// Neighbouring bytes differ (1, 14, 27 and so on, modulo 256), so content moved by one place does
// not compare equal.
Bytes Filler(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + 1);
  return bytes;
}

TEST(DerWriter, ElementsTakeTheShortestDefiniteLength) {
  for (const auto& c : kLengthCases) {
    Bytes content = Filler(c.length);
    Bytes out;
    der::Writer(out).Element(der::kOctetString, content);
    EXPECT_EQ(out, Join({FromHex(c.header), content})) << c.length;
  }
}

// End fills in the length of what was written since Begin, moving it up
// when the length takes more than one byte; an element around it gets
// its own length right, counting the moved header.
TEST(DerWriter, NestedElementsGetTheirLengthsFilledIn) {
  for (const auto& inner : kLengthCases) {
    // With 126 bytes in front, even an empty inner element, two bytes of header, brings the outer
    // content to 128 and so to the long form.
    for (std::size_t before : {std::size_t{0}, std::size_t{1}, std::size_t{126}}) {
      Bytes lead = Filler(before), content = Filler(inner.length);
      Bytes out;
      der::Writer writer(out);
      writer.Begin(der::kSequence);
      // Written straight to the buffer and not through the writer: End has to count whatever the
      // buffer gained since Begin.
      Append(out, lead);
      writer.Begin(der::kOctetString);
      Append(out, content);
      // Closes the innermost open element first. Its header may grow here, so the outer length is
      // right only if it is worked out afterwards.
      writer.End();
      writer.End();
      EXPECT_EQ(out, Tlv(der::kSequence, Join({lead, FromHex(inner.header), content})))
          << inner.length << " after " << before;
    }
  }
}

// Growth at one level can push the next over a boundary. For 127 bytes the BIT STRING holds 128
// with its count byte and takes a three-byte header; the context tag then holds 131, and the
// SEQUENCE 134 plus 3 for the INTEGER, 137.
TEST(DerWriter, NestingThreeDeepAtTheBoundaries) {
  for (const auto& c : kLengthCases) {
    Bytes content = Filler(c.length);
    Bytes out;
    der::Writer writer(out);
    writer.Begin(der::kSequence);
    writer.Begin(der::kContext1);
    writer.BitString(content);
    writer.End();
    writer.SmallInteger(5);
    writer.End();
    // The leading 00 is the count of unused bits that BitString puts before the content.
    Bytes bits = Join({FromHex("00"), content});
    EXPECT_EQ(out, Tlv(der::kSequence,
                       Join({Tlv(der::kContext1, Tlv(der::kBitString, bits)), FromHex("020105")})))
        << c.length;
  }
}

TEST(DerWriter, AnEmptyConstructedElement) {
  Bytes out;
  der::Writer writer(out);
  writer.Begin(der::kContext0);
  writer.End();
  EXPECT_EQ(Hex(out), "a000");
}

// Leading zeros are dropped, but one byte stays for zero or an empty value. A 00 goes in front
// when the top bit is set, as 80 would otherwise read back as negative.
TEST(DerWriter, UnsignedIntegersAreMinimalAndReadBack) {
  const struct {
    const char* bigEndian;
    const char* encoded;
  } cases[] = {
      {"", "020100"},     {"00 00", "020100"},         {"7f", "02017f"},
      {"80", "02020080"}, {"00 00 01 00", "02020100"}, {"ff ff", "020300ffff"},
  };
  for (const auto& c : cases) {
    Bytes value = FromHex(c.bigEndian);
    Bytes out;
    der::Writer(out).UnsignedInteger(value);
    EXPECT_EQ(Hex(out), c.encoded) << c.bigEndian;
    der::Reader reader(out);
    EXPECT_OK(reader.ReadInteger()) << c.bigEndian;
  }
  Bytes top(32, 0xff);
  Bytes out;
  der::Writer(out).UnsignedInteger(top);
  // The top bit of 32 bytes of ff is set, so the content is 33 bytes (0x21) behind two bytes of
  // header.
  EXPECT_EQ(out.size(), 2u + 33u);
  EXPECT_EQ(Hex(ByteSpan(out).first(3)), "022100");
  Bytes small;
  der::Writer(small).SmallInteger(0);
  EXPECT_EQ(Hex(small), "020100");
}

}  // namespace
}  // namespace sm2
