// SPDX-License-Identifier: MIT
// The edges of the three readers of untrusted bytes (the private key file,
// the public key file, the cipher record), one past each limit and each
// check of a tag or an identifier, with the exact error each one gives:
// an error of the right class but for another cause would hide a check
// that moved.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "crypto/curve.h"
#include "keyfile/key_file.h"
#include "record/cipher_record.h"
#include "support/curve_constants.h"
#include "support/der_builder.h"
#include "support/reference_sm2.h"
#include "support/support.h"

namespace sm2 {
namespace {

namespace ref = testing::reference;
using testing::FromHex;
using testing::Join;
using testing::Tlv;

// The one private scalar behind the private key files and the records here. Outcome compares it as
// text with Hex of the decoded d, so its digits must stay in lower case.
constexpr const char* kD = "7c4e9a1f03b2d6580e1f2a3b4c5d6e7f8091a2b3c4d5e6f708192a3b4c5d6e7f";

// Both identifiers are whole elements, tag and length included: 06, then 07 for the seven bytes
// that follow. A case can thus swap the tag or the length as well as the content.
const Bytes kEcPublicKey = FromHex("06 07 2a8648ce3d0201");
const Bytes kSm2Curve = FromHex("06 08 2a811ccf5501822d");

// The decoders' texts.
const std::string kNonMinimalLength = "asn1: structure error: non-minimal length";
const std::string kLeadingZeros = "asn1: structure error: superfluous leading zeros in length";
const std::string kLengthTooLarge = "asn1: structure error: length too large";
const std::string kIndefinite = "asn1: syntax error: indefinite length found (not DER)";
const std::string kTruncated = "asn1: syntax error: data truncated";
const std::string kTagNotMinimal = "asn1: syntax error: tag number not minimally encoded";
const std::string kTagTooLong = "asn1: syntax error: tag number too long";
const std::string kIntegerNotMinimal = "asn1: structure error: integer not minimally-encoded";
const std::string kEmptyInteger = "asn1: structure error: empty integer";
const std::string kBadPadding = "asn1: syntax error: invalid padding bits in BIT STRING";
const std::string kNotSm2 = "x509: not sm2 elliptic curve";
// This one and kBadPoint are only beginnings; a case appends the cause. A fault inside the
// ECPrivateKey carries this prefix, while the same fault in the PKCS#8 layer around it comes
// without one, so the expected text also tells in which layer the fault was found.
const std::string kParseEc = "x509: failed to parse SM2 private key: ";
const std::string kBadPoint = "x509: invalid SM2 public key: ";
const std::string kDecrypt = "Decrypt: failed to decrypt";

// The argument is the tag as it is spelled in the message, so "0x30" gives "(expected 0x30)". The
// text does not name the tag that was found instead.
std::string TagsDontMatch(const char* expected) {
  return std::string("asn1: structure error: tags don't match (expected ") + expected + ")";
}

// An element from a header written out by hand and `size` bytes of content.
Bytes Element(const char* header, std::size_t size = 0) {
  // Nothing ties the header to `size`, so the stated length may be false. "04 81 7f" with 127 is
  // consistent, while "04 84 01 00 00 00" with 64 states 16777216 bytes and brings 64.
  return Join({FromHex(header), Bytes(size, 0x5a)});
}

// --- Key files ------------------------------------------------------------

std::string Pem(const char* label, const Bytes& der) {
  return std::string("-----BEGIN ") + label + "-----\n" + std::string(AsText(base64::Encode(der))) +
         "\n-----END " + label + "-----\n";
}

Bytes PointOfD() {
  // PrivateParts calls this for its default ecPoint, thus while the table of cases is being built
  // and no test is running that could record a failure; abort ends the whole test binary instead.
  auto point = crypto::MultiplyBase(testing::ScalarFromHex(kD));
  if (!point) std::abort();
  return ToBytes(crypto::ToOctets(*point));
}

// The parts of a private key file, each replaceable by a case.
struct PrivateParts {
  // The Bytes fields are complete elements, so a case can break a header as well as a value. The
  // defaults together make a file that is read without error, which leaves a case's own change as
  // the only cause of its error.
  Bytes version = FromHex("02 01 00");
  Bytes algorithmOid = kEcPublicKey;
  Bytes parameters = kSm2Curve;
  // The two tags are kept apart because their content is put together from other fields in
  // PrivateFile: a case can then change the outer tag and leave the content right.
  std::uint8_t algorithmTag = 0x30;
  std::uint8_t privateKeyTag = 0x04;
  Bytes ecVersion = FromHex("02 01 01");
  Bytes ecPrivateKey = Tlv(0x04, FromHex(kD));
  Bytes ecCurve = Tlv(0xa0, kSm2Curve);
  // The 00 at the front of a BIT STRING's content is the count of unused bits in its last byte;
  // the point's 65 bytes follow it. The 0xa1 around it is the context tag [1], as 0xa0 is [0] for
  // the curve.
  Bytes ecPoint = Tlv(0xa1, Tlv(0x03, Join({FromHex("00"), PointOfD()})));
};

// Built from the inside out: the ECPrivateKey first, then the OCTET STRING that holds it, then the
// outer SEQUENCE. A part that grows or shrinks is thus already in place when the elements around
// it get their headers, and only the changed part is at fault.
std::string PrivateFile(const PrivateParts& p) {
  Bytes ec = Tlv(0x30, Join({p.ecVersion, p.ecPrivateKey, p.ecCurve, p.ecPoint}));
  Bytes algorithm = Tlv(p.algorithmTag, Join({p.algorithmOid, p.parameters}));
  return Pem("PRIVATE KEY", Tlv(0x30, Join({p.version, algorithm, Tlv(p.privateKeyTag, ec)})));
}

struct PublicParts {
  Bytes algorithmOid = kEcPublicKey;
  Bytes parameters = kSm2Curve;
  // The whole element is replaceable, since the cases vary its tag, its count of unused bits and
  // the length of the point. Outcome expects this same base point from a file that is read.
  Bytes bitString = Tlv(0x03, Join({FromHex("00"), FromHex(testing::kBasePoint)}));
};

std::string PublicFile(const PublicParts& p) {
  return Pem("PUBLIC KEY",
             Tlv(0x30, Join({Tlv(0x30, Join({p.algorithmOid, p.parameters})), p.bitString})));
}

// --- Records --------------------------------------------------------------

// A record sealed with a fixed k, its CipherText header written by hand.
Bytes RecordWithCipherTextHeader(const char* header, std::size_t messageSize) {
  Bytes message(messageSize, 0x6d);
  // A fixed k makes the same record on every run, so a failing case can be repeated byte for byte.
  // The sealing is done by the ref:: functions and not by record::EncryptToRecord, so the reader's
  // input does not depend on the program's own writer.
  Bytes k = FromHex("1d2c3b4a5968778695a4b3c2d1e0f1e2d3c4b5a69788796a5b4c3d2e1f001122");
  auto parts = ref::Split(ref::SealWithK(ref::MultiplyBase(FromHex(kD)), k, message));
  if (!parts) std::abort();
  // The fields stand in the order x, y, C3, C2. Only C2's header comes from the caller; C2 is as
  // long as the message, so `messageSize` has to match the stated length where the case is about
  // the form of the length and not about missing content.
  return Tlv(0x30, Join({testing::UnsignedInteger(parts->x1), testing::UnsignedInteger(parts->y1),
                         Tlv(0x04, parts->c3), FromHex(header), parts->c2}));
}

// A sealed record of one byte with its fields replaced by hand.
struct RecordParts {
  // Each function gets the raw bytes of its field and returns the whole element, header included.
  // The defaults encode the field correctly; a replacement can change the tag, the padding or the
  // content, or ignore the bytes it gets.
  std::function<Bytes(const Bytes&)> x = testing::UnsignedInteger;
  std::function<Bytes(const Bytes&)> y = testing::UnsignedInteger;
  std::function<Bytes(const Bytes&)> hash = [](const Bytes& c3) { return Tlv(0x04, c3); };
  std::function<Bytes(const Bytes&)> text = [](const Bytes& c2) { return Tlv(0x04, c2); };
  // Empty in an intact record. With "05 00", a NULL, the SEQUENCE's length covers one element more
  // than the record has fields, which is trailing data inside it and not after it.
  Bytes after;  // inside the SEQUENCE, after CipherText
};

Bytes RecordOf(const RecordParts& r) {
  Bytes k = FromHex("2e3d4c5b6a79880102030405060708090a0b0c0d0e0f10111213141516171819");
  auto parts = ref::Split(ref::SealWithK(ref::MultiplyBase(FromHex(kD)), k, FromHex("a7")));
  if (!parts) std::abort();
  return Tlv(0x30,
             Join({r.x(parts->x1), r.y(parts->y1), r.hash(parts->c3), r.text(parts->c2), r.after}));
}

// The record of those parts with one change, made when the case runs.
std::function<Bytes()> RecordWith(std::function<void(RecordParts&)> change) {
  // The change is captured by value because the returned function outlives this call. It is also
  // kept until the test runs, so it must not hold references to locals of the function that builds
  // the table.
  return [change] {
    RecordParts r;
    change(r);
    return RecordOf(r);
  };
}

// --- The table ------------------------------------------------------------

enum class Reader { kPrivateKeyFile, kPublicKeyFile, kRecord };

struct EdgeCase {
  std::string name;
  Reader reader;
  // A function and not plain bytes: key file cases return a text made beforehand, while record
  // cases seal their record only when called.
  std::function<Bytes()> input;
  std::string error;  // empty: the input is read
};

// GoogleTest finds this by the type of its argument and prints a failing case by its name.
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

// `change` is called here, before the return, and is not kept. That is why ParametersCase and
// IdentifierCases may pass lambdas that capture their locals by reference; the finished text is
// what the case holds, by copy.
EdgeCase PrivateCase(std::string name, const std::function<void(PrivateParts&)>& change,
                     std::string error = "") {
  PrivateParts parts;
  change(parts);
  std::string text = PrivateFile(parts);
  return {std::move(name), Reader::kPrivateKeyFile, [text] { return ToBytes(AsBytes(text)); },
          std::move(error)};
}

// The AlgorithmIdentifier's parameters are skipped whatever their tag, so
// they take any element: every header edge shows there in its own right.
EdgeCase ParametersCase(std::string name, Bytes parameters, std::string error = "") {
  return PrivateCase(
      std::move(name), [&](PrivateParts& p) { p.parameters = parameters; }, std::move(error));
}

EdgeCase PublicCase(std::string name, const std::function<void(PublicParts&)>& change,
                    std::string error = "") {
  PublicParts parts;
  change(parts);
  std::string text = PublicFile(parts);
  return {std::move(name), Reader::kPublicKeyFile, [text] { return ToBytes(AsBytes(text)); },
          std::move(error)};
}

// Unlike the two key file helpers, this one stores the function it is given and leaves it to the
// test to call it, so its captures must be by value.
EdgeCase RecordCase(std::string name, std::function<Bytes()> record, std::string error = "") {
  return {std::move(name), Reader::kRecord, std::move(record), std::move(error)};
}

// The first byte is the count of unused bits, the rest are the bits. "07 80" is 1000 0000 with its
// low seven bits zero, so it is valid padding; "07 c0" is 1100 0000 and has one of those seven
// set. "08 00" claims more unused bits than a byte may leave, and "" lacks even the count.
Bytes WithBits(const char* unusedAndBits) { return Tlv(0xa1, Tlv(0x03, FromHex(unusedAndBits))); }

// In the length cases 81 announces one length byte and 82 two. 81 00 is both a leading zero and a
// value below 128, and the text expected is the one for leading zeros, so that check has to come
// first. 82 00 80 stands for 128, which needs the long form, and leaves the zero as its only
// fault.
std::vector<EdgeCase> LengthAndTagCases() {
  // After 1f a tag number is written in base 128, with the top bit set on all bytes but the last.
  // 81 80 80 00 is 128 cubed, or 2097152, in four bytes. 80 3f is 63 behind a zero digit. "1f 81"
  // breaks off in the number: the private key's 04 comes next in the file but must not complete
  // it, since the element ends with the SEQUENCE it is in.
  return {
      // Lengths: the short form ends at 127, the long form begins at 128.
      ParametersCase("LongFormOf127", Element("04 81 7f", 127), kNonMinimalLength),
      ParametersCase("LongFormOf128", Element("04 81 80", 128)),
      ParametersCase("LongFormOf0", Element("04 81 00"), kLeadingZeros),
      ParametersCase("LeadingZeroAbove127", Element("04 82 00 80", 128), kLeadingZeros),
      ParametersCase("LeadingZeroOfFourBytes", Element("04 84 00 ff ff ff"), kLeadingZeros),
      ParametersCase("TwoLengthBytes", Element("04 82 01 00", 256)),
      // Four length bytes are read (and this content is not there), five are not.
      ParametersCase("FourLengthBytes", Element("04 84 01 00 00 00", 64), kTruncated),
      ParametersCase("FiveLengthBytes", Element("04 85 01 00 00 00 00", 64), kLengthTooLarge),
      ParametersCase("IndefiniteLength", Element("24 80 04 01 00 00 00"), kIndefinite),
      ParametersCase("LengthCutShort", Element("04 82 01"), kTruncated),
      // Tag numbers from 31 take the high form, in at most four bytes.
      ParametersCase("TagNumber31", Element("1f 1f 00")),
      ParametersCase("TagNumber31ContextConstructed", Element("bf 1f 00")),
      ParametersCase("TagNumber127", Element("5f 7f 00")),
      ParametersCase("TagNumber30InTheHighForm", Element("1f 1e 00"), kTagNotMinimal),
      ParametersCase("TagNumberWithLeadingZeroDigit", Element("1f 80 3f 00"), kTagNotMinimal),
      ParametersCase("TagNumberOfFourBytes", Element("1f 81 80 80 00 00")),
      ParametersCase("TagNumberOfFiveBytes", Element("1f 81 80 80 80 00 00"), kTagTooLong),
      ParametersCase("TagNumberCutShort", Element("1f 81"), kTruncated),
      // The same edges inside the ECPrivateKey are the ECPrivateKey's.
      PrivateCase(
          "EcCurveLongFormOf10",
          [](PrivateParts& p) {
            // The curve's element is 2 + 8 = 10 bytes, so 0a is the right length and only its long
            // form is wrong.
            p.ecCurve = Join({FromHex("a0 81 0a"), kSm2Curve});
          },
          kParseEc + kNonMinimalLength),
      // And in a record.
      RecordCase(
          "RecordCipherTextOf127InTheLongForm",
          [] { return RecordWithCipherTextHeader("04 81 7f", 127); }, kNonMinimalLength),
      RecordCase("RecordCipherTextOf128",
                 [] { return RecordWithCipherTextHeader("04 81 80", 128); }),
      RecordCase(
          "RecordCipherTextLeadingZeroAbove127",
          [] { return RecordWithCipherTextHeader("04 82 00 80", 128); }, kLeadingZeros),
      RecordCase(
          "RecordCipherTextOfFourLengthBytes",
          [] { return RecordWithCipherTextHeader("04 84 01 00 00 00", 128); }, kTruncated),
      RecordCase(
          "RecordCipherTextOfFiveLengthBytes",
          [] { return RecordWithCipherTextHeader("04 85 00 00 00 00 80", 128); }, kLengthTooLarge),
      RecordCase(
          "RecordCipherTextIndefinite", [] { return RecordWithCipherTextHeader("04 80", 1); },
          kIndefinite),
      RecordCase("RecordHashTagNumber31", RecordWith([](RecordParts& r) {
                   // A well-formed header: tag number 31 in the high form, then 0x20 for the 32
                   // bytes of C3. The reader has to get through it and then refuse the tag, not
                   // the header.
                   r.hash = [](const Bytes& c3) { return Join({FromHex("1f 1f 20"), c3}); };
                 }),
                 TagsDontMatch("0x04")),
  };
}

// An INTEGER is minimal when its first byte cannot be dropped without changing the value. 00 80 is
// 128 and needs its zero, since 80 alone is -128; 00 7f is 127 and does not. Likewise ff 7f is
// -129 and needs the ff, while ff 80 is just -128.
std::vector<EdgeCase> TypeCases() {
  // For the curve's identifier, a byte of 80 is a zero digit in base 128. Inside 81 80 01 it
  // counts; at the front of 80 01 it is a superfluous leading zero. In "2a 81" the last byte still
  // announces another one, so the identifier is cut off.
  return {
      // Versions are not examined, but must be minimal INTEGERs.
      PrivateCase("Version0080", [](PrivateParts& p) { p.version = FromHex("02 02 00 80"); }),
      PrivateCase(
          "Version007f", [](PrivateParts& p) { p.version = FromHex("02 02 00 7f"); },
          kIntegerNotMinimal),
      PrivateCase("VersionFF7f", [](PrivateParts& p) { p.version = FromHex("02 02 ff 7f"); }),
      PrivateCase(
          "VersionFF80", [](PrivateParts& p) { p.version = FromHex("02 02 ff 80"); },
          kIntegerNotMinimal),
      PrivateCase(
          "VersionEmpty", [](PrivateParts& p) { p.version = FromHex("02 00"); }, kEmptyInteger),
      PrivateCase(
          "VersionEnumerated", [](PrivateParts& p) { p.version = FromHex("0a 01 00"); },
          TagsDontMatch("0x02")),
      PrivateCase("EcVersion0080", [](PrivateParts& p) { p.ecVersion = FromHex("02 02 00 80"); }),
      PrivateCase(
          "EcVersion007f", [](PrivateParts& p) { p.ecVersion = FromHex("02 02 00 7f"); },
          kParseEc + kIntegerNotMinimal),
      PrivateCase(
          "EcVersionEnumerated", [](PrivateParts& p) { p.ecVersion = FromHex("0a 01 01"); },
          kParseEc + TagsDontMatch("0x02")),
      PrivateCase(
          "EcVersionOctetString", [](PrivateParts& p) { p.ecVersion = FromHex("04 01 01"); },
          kParseEc + TagsDontMatch("0x02")),
      // Every field's own tag, with the right content under another tag.
      PrivateCase(
          "AlgorithmInASet", [](PrivateParts& p) { p.algorithmTag = 0x31; }, TagsDontMatch("0x30")),
      PrivateCase(
          "AlgorithmAsRelativeOid",
          [](PrivateParts& p) { p.algorithmOid = FromHex("0d 07 2a8648ce3d0201"); },
          TagsDontMatch("0x06")),
      PrivateCase(
          "PrivateKeyInABitString", [](PrivateParts& p) { p.privateKeyTag = 0x03; },
          TagsDontMatch("0x04")),
      PrivateCase(
          "EcPrivateKeyAsInteger", [](PrivateParts& p) { p.ecPrivateKey = Tlv(0x02, FromHex(kD)); },
          kParseEc + TagsDontMatch("0x04")),
      PrivateCase(
          "EcPointInAnOctetString",
          [](PrivateParts& p) {
            // The content is that of the right BIT STRING, count byte included, and the 0xa1
            // around it is unchanged, so the inner tag alone is wrong.
            p.ecPoint = Tlv(0xa1, Tlv(0x04, Join({FromHex("00"), PointOfD()})));
          },
          kParseEc + TagsDontMatch("0x03")),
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
          kParseEc + "asn1: syntax error: zero length BIT STRING"),
      PrivateCase("EcPointNoBits", [](PrivateParts& p) { p.ecPoint = WithBits("00"); }),
      PrivateCase(
          "EcPointNoBitsOneUnused", [](PrivateParts& p) { p.ecPoint = WithBits("01"); },
          kParseEc + kBadPadding),
      PrivateCase("EcPointSevenUnusedZero", [](PrivateParts& p) { p.ecPoint = WithBits("07 80"); }),
      PrivateCase(
          "EcPointSevenUnusedSet", [](PrivateParts& p) { p.ecPoint = WithBits("07 c0"); },
          kParseEc + kBadPadding),
      PrivateCase(
          "EcPointEightUnused", [](PrivateParts& p) { p.ecPoint = WithBits("08 00"); },
          kParseEc + kBadPadding),
      // The record's fields.
      RecordCase(
          "RecordInASet",
          [] {
            Bytes record = RecordOf({});
            // The finished record has only its first byte changed, from SEQUENCE to SET; the
            // length and all fields stay right.
            record[0] = 0x31;
            return record;
          },
          TagsDontMatch("0x30")),
      RecordCase("RecordXAsOctetString", RecordWith([](RecordParts& r) {
                   r.x = [](const Bytes& x) { return Tlv(0x04, x); };
                 }),
                 TagsDontMatch("0x02")),
      RecordCase("RecordYAsEnumerated", RecordWith([](RecordParts& r) {
                   r.y = [](const Bytes& y) {
                     // Encoded as an INTEGER first and retagged afterwards, so that the sign
                     // padding is right whatever the top bit of y, and nothing but the tag can be
                     // refused.
                     Bytes integer = testing::UnsignedInteger(y);
                     integer[0] = 0x0a;
                     return integer;
                   };
                 }),
                 TagsDontMatch("0x02")),
      RecordCase("RecordHashAsBitString", RecordWith([](RecordParts& r) {
                   r.hash = [](const Bytes& c3) { return Tlv(0x03, c3); };
                 }),
                 TagsDontMatch("0x04")),
      RecordCase("RecordCipherTextAsUtf8String", RecordWith([](RecordParts& r) {
                   r.text = [](const Bytes& c2) { return Tlv(0x0c, c2); };
                 }),
                 TagsDontMatch("0x04")),
      RecordCase("RecordXNotMinimal", RecordWith([](RecordParts& r) {
                   // Two zero bytes make the first superfluous for any x: the byte after it is 00,
                   // whose top bit is clear. A single zero would be right for an x with its top
                   // bit set.
                   r.x = [](const Bytes& x) { return Tlv(0x02, Join({FromHex("00 00"), x})); };
                 }),
                 kIntegerNotMinimal),
      RecordCase("RecordXEmpty", RecordWith([](RecordParts& r) {
                   // Zero itself takes one content byte, 02 01 00, so an INTEGER with none has no
                   // value at all and is an error of its own.
                   r.x = [](const Bytes&) { return FromHex("02 00"); };
                 }),
                 kEmptyInteger),
      RecordCase("RecordElementAfterCipherText",
                 RecordWith([](RecordParts& r) { r.after = FromHex("05 00"); }),
                 "asn1: structure error: trailing data in SM2Cipher"),
      RecordCase("RecordIntact", [] { return RecordOf({}); }),
  };
}

// id-ecPublicKey is matched whole: no prefix of it, nor any longer
// identifier that begins with it, nor a neighbour.
std::vector<EdgeCase> IdentifierCases() {
  // The length byte of each entry fits its content, so all five are well-formed identifiers and
  // can be refused only for their value. 2a is 1·40 + 2, the arcs 1.2, and 2b makes that 1.3.
  const std::pair<const char*, const char*> others[] = {
      {"Prefix", "06 06 2a8648ce3d02"},
      {"Extended", "06 08 2a8648ce3d0201 01"},
      {"LastArcChanged", "06 07 2a8648ce3d0202"},
      {"FirstArcChanged", "06 07 2b8648ce3d0201"},
      {"TheCurveItself", "06 08 2a811ccf5501822d"},
  };
  std::vector<EdgeCase> cases;
  for (const auto& [name, oid] : others) {
    // Captured by reference in both lambdas below, which are called before this pass of the loop
    // ends. The five identifiers give ten cases, one for each kind of key file.
    Bytes algorithm = FromHex(oid);
    cases.push_back(PrivateCase(
        std::string("PrivateAlgorithm") + name,
        [&](PrivateParts& p) { p.algorithmOid = algorithm; }, kNotSm2));
    cases.push_back(PublicCase(
        std::string("PublicAlgorithm") + name, [&](PublicParts& p) { p.algorithmOid = algorithm; },
        kNotSm2));
  }
  return cases;
}

std::vector<EdgeCase> PublicPointCases() {
  const std::string point = testing::kBasePoint;
  auto bits = [](const std::string& unusedAndBits) {
    // The element is built when `bits` is called and moves into the returned setter by value, as
    // `unusedAndBits` is gone by the time the setter runs.
    return [bits = Tlv(0x03, FromHex(unusedAndBits))](PublicParts& p) { p.bitString = bits; };
  };
  // Two layers answer here. Faults of the BIT STRING itself, such as a missing count or set
  // padding bits, give the plain DER text. A sound BIT STRING that is no 65-byte point gives
  // kBadPoint and its reason; the length named there leaves out the count byte, so "00 04" is 1
  // byte.
  return {
      PublicCase("Point65Bytes", [](PublicParts&) {}),
      PublicCase("Point66Bytes", bits("00" + point + "00"),
                 kBadPoint + "point is 66 bytes long, not 65"),
      PublicCase("Point1Byte", bits("00 04"), kBadPoint + "point is 1 bytes long, not 65"),
      PublicCase("PointNoBytes", bits("00"), kBadPoint + "point is 0 bytes long, not 65"),
      // The last byte of the point, a0, has five bits of zero at its end.
      PublicCase("PointWithFiveUnusedBits", bits("05" + point),
                 kBadPoint + "bit string is not whole bytes"),
      PublicCase("PointWithSixUnusedBits", bits("06" + point), kBadPadding),
      PublicCase("PointEmptyBitString", bits(""), "asn1: syntax error: zero length BIT STRING"),
      PublicCase(
          "ParametersLongFormOf127",
          [](PublicParts& p) { p.parameters = Element("04 81 7f", 127); }, kNonMinimalLength),
      PublicCase("ParametersTagNumber31",
                 [](PublicParts& p) { p.parameters = Element("1f 1f 00"); }),
      // The SubjectPublicKeyInfo is decoded whole before its algorithm is
      // looked at: another algorithm's key that is no BIT STRING fails as DER.
      PublicCase(
          "OtherAlgorithmKeyNotABitString",
          [](PublicParts& p) {
            // Two faults at once: this identifier alone would give kNotSm2, as in
            // PublicAlgorithmTheCurveItself. Expecting the tag error instead pins the order of the
            // two checks.
            p.algorithmOid = FromHex("06 08 2a811ccf5501822d");
            p.bitString = Tlv(0x04, FromHex(testing::kBasePoint));
          },
          TagsDontMatch("0x03")),
  };
}

std::vector<EdgeCase> AllCases() {
  std::vector<EdgeCase> cases;
  for (auto make : {LengthAndTagCases, TypeCases, IdentifierCases, PublicPointCases}) {
    // The vector returned by make() lives until the loop ends, so its cases can be moved out.
    // Names have to differ across all four lists, since they become the names of the tests.
    for (auto& c : make()) cases.push_back(std::move(c));
  }
  return cases;
}

// What the reader makes of the input: "" when it is read, else its error.
std::string Outcome(Reader reader, const Bytes& input) {
  // An input that is read must also give the right value, so an accepted case cannot pass on a
  // wrong key. Those checks are EXPECTs, which count against the running test; call this only from
  // within one.
  switch (reader) {
    case Reader::kPrivateKeyFile: {
      auto key = keyfile::DecodePrivateKeyFile(input);
      if (!key) return key.GetError().Message();
      EXPECT_EQ(Hex(*key->d), kD);
      return "";
    }
    case Reader::kPublicKeyFile: {
      auto key = keyfile::DecodePublicKeyFile(input);
      if (!key) return key.GetError().Message();
      // The constant goes through FromHex and Hex so that both sides are spelled alike, whatever
      // spaces or capitals it is written with.
      EXPECT_EQ(testing::PointHex(key->point), Hex(FromHex(testing::kBasePoint)));
      return "";
    }
    case Reader::kRecord: {
      auto opened = record::DecryptFromRecord({testing::ScalarFromHex(kD)}, input);
      if (!opened) return opened.GetError().Message();
      // Only that there is a message is checked: its bytes and length differ between the record
      // cases, and Outcome is not told which to expect.
      EXPECT_FALSE(opened->empty());
      return "";
    }
  }
  // Reached only with a value outside the enum. No case expects this text, so such a case fails
  // instead of passing as read.
  return "no such reader";
}

class DecoderEdgesTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(DecoderEdgesTest, ReadsOrFailsWithItsExactError) {
  const EdgeCase& c = GetParam();
  // A record is sealed here, in the call of input(). Both sides are compared whole, and an empty
  // expected error means that the reader must succeed.
  EXPECT_EQ(Outcome(c.reader, c.input()), c.error);
}

// The case's name becomes the last part of the test's name, so it may hold only letters, digits
// and underscores and must not occur twice.
INSTANTIATE_TEST_SUITE_P(, DecoderEdgesTest, ::testing::ValuesIn(AllCases()),
                         [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace sm2
