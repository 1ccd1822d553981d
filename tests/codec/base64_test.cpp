// SPDX-License-Identifier: MIT
#include "codec/base64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/support.h"

namespace sm2 {
namespace {

using testing::FromHex;

std::string EncodeText(std::string_view in) {
  return std::string(AsText(base64::Encode(AsBytes(in))));
}

// The constant-time coder, for the private key's PEM, in the shape of the
// others.
Bytes SecretEncode(ByteSpan in) {
  Bytes text(base64::EncodedLength(in.size()));
  base64::secret::EncodeTo(in, text.data());
  return text;
}

Result<Bytes> SecretDecode(ByteSpan text) {
  SecretBytes out(3, 0xaa);  // a used buffer: its content is replaced
  RETURN_IF_ERROR(base64::secret::DecodeInto(text, out));
  return ToBytes(out);
}

TEST(Base64Encode, Rfc4648Vectors) {
  EXPECT_EQ(EncodeText(""), "");
  EXPECT_EQ(EncodeText("f"), "Zg==");
  EXPECT_EQ(EncodeText("fo"), "Zm8=");
  EXPECT_EQ(EncodeText("foo"), "Zm9v");
  EXPECT_EQ(EncodeText("foob"), "Zm9vYg==");
  EXPECT_EQ(EncodeText("fooba"), "Zm9vYmE=");
  EXPECT_EQ(EncodeText("foobar"), "Zm9vYmFy");
}

// Bytes whose sextets run through the whole alphabet in order.
TEST(Base64Encode, EveryCharacterOfTheAlphabetInPlace) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Bytes bytes = FromHex(
      "00108310518720928b30d38f41149351559761969b71d79f8218a39259a7a29aabb2dbafc31cb3d35db7e39ebbf3"
      "dfbf");
  EXPECT_EQ(AsText(base64::Encode(bytes)), alphabet);
  EXPECT_EQ(AsText(SecretEncode(bytes)), alphabet);
  auto decoded = base64::Decode(AsBytes(alphabet));
  ASSERT_OK(decoded);
  EXPECT_EQ(*decoded, bytes);
  auto secretDecoded = SecretDecode(AsBytes(alphabet));
  ASSERT_OK(secretDecoded);
  EXPECT_EQ(*secretDecoded, bytes);
}

// A character the arithmetic wrongly refuses would still decode, through
// the exact coder that a text with a fault goes to, and the secret with it:
// so the alphabet test is held to the alphabet itself, byte by byte.
TEST(Base64Secret, AlphabetMaskIsTheAlphabet) {
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (unsigned c = 0; c < 256; ++c) {
    bool inAlphabet = alphabet.find(static_cast<char>(c)) != std::string_view::npos;
    EXPECT_EQ(base64::secret::AlphabetMask(static_cast<std::uint8_t>(c)), inAlphabet ? ~0u : 0u)
        << c;
  }
}

// The constant-time coder tells the alphabet apart by arithmetic over
// ranges: every byte value, in every place of a plain group and of the
// two padded ones, must fare as in the exact coder.
TEST(Base64Secret, EveryByteInEveryPlaceOfALastGroup) {
  for (std::string_view group : {"QUJD", "QUI=", "QQ==", "QUJDQUJD"}) {
    for (std::size_t at = 0; at < group.size(); ++at) {
      for (unsigned c = 0; c < 256; ++c) {
        Bytes text = ToBytes(AsBytes(group));
        text[at] = static_cast<std::uint8_t>(c);
        Bytes exact;
        Status exactStatus = base64::exact::DecodeInto(text, exact);
        auto secret = SecretDecode(text);
        ASSERT_EQ(secret.Ok(), exactStatus.Ok()) << group << " " << at << " " << c;
        if (secret.Ok()) {
          EXPECT_EQ(*secret, exact) << group << " " << at << " " << c;
        } else {
          EXPECT_EQ(secret.GetError().Message(), exactStatus.GetError().Message()) << c;
        }
      }
    }
  }
}

TEST(Base64Encode, LengthIsFourPerStartedGroupOfThree) {
  const std::size_t expected[] = {0, 4, 4, 4, 8, 8, 8, 12, 12, 12, 16};
  for (std::size_t n = 0; n <= 10; ++n) {
    EXPECT_EQ(base64::Encode(Bytes(n, 0xff)).size(), expected[n]) << n;
    EXPECT_EQ(base64::EncodedLength(n), expected[n]) << n;
  }
  EXPECT_EQ(base64::EncodedLength(1024), 1368u);
}

// Round trip over every length up to 300, through the encoder's fast path
// and its group-by-group tail; the reference coder gives the same text and
// bytes.
TEST(Base64RoundTrip, AllLengthsUpTo300) {
  for (std::size_t n = 0; n <= 300; ++n) {
    Bytes data = testing::PseudorandomBytes(n);
    Bytes text = base64::Encode(data);
    ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
    auto decoded = base64::Decode(text);
    ASSERT_OK(decoded) << n;
    EXPECT_EQ(*decoded, data) << n;

    Bytes exactText(text.size());
    base64::exact::EncodeTo(data, exactText.data());
    EXPECT_EQ(exactText, text) << n;
    Bytes exactBytes(5, 0xaa);
    ASSERT_OK(base64::exact::DecodeInto(text, exactBytes)) << n;
    EXPECT_EQ(exactBytes, data) << n;

    EXPECT_EQ(SecretEncode(data), text) << n;
    auto secretBytes = SecretDecode(text);
    ASSERT_OK(secretBytes) << n;
    EXPECT_EQ(*secretBytes, data) << n;
  }
}

// Line breaks are skipped wherever they stand, even inside a group.
TEST(Base64RoundTrip, LineBreaksAnywhereAreSkipped) {
  Bytes data = testing::PseudorandomBytes(200);
  Bytes text = base64::Encode(data);
  for (std::size_t every : {1u, 3u, 64u, 76u}) {
    Bytes broken;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i % every == 0) Append(broken, AsBytes(i % 2 == 0 ? "\r\n" : "\n"));
      broken.push_back(text[i]);
    }
    Append(broken, AsBytes("\n"));
    auto decoded = base64::Decode(broken);
    ASSERT_OK(decoded) << every;
    EXPECT_EQ(*decoded, data) << every;
    auto secretDecoded = SecretDecode(broken);
    ASSERT_OK(secretDecoded) << every;
    EXPECT_EQ(*secretDecoded, data) << every;
  }
}

// A bad character anywhere is reported at its own position.
TEST(Base64Decode, BadCharacterReportedAtItsPosition) {
  Bytes text = base64::Encode(testing::PseudorandomBytes(120));
  for (std::size_t i = 0; i < text.size(); ++i) {
    Bytes bad = text;
    bad[i] = '*';
    auto decoded = base64::Decode(bad);
    ASSERT_FALSE(decoded.Ok()) << i;
    EXPECT_EQ(decoded.GetError().Message(),
              "illegal base64 data at input byte " + std::to_string(i));
    auto secretDecoded = SecretDecode(bad);
    ASSERT_FALSE(secretDecoded.Ok()) << i;
    EXPECT_EQ(secretDecoded.GetError().Message(), decoded.GetError().Message());
  }
}

// Texts of 64 KiB and more take a wider path; the rules are the same.
TEST(Base64Decode, LongTextsFollowTheSameRules) {
  Bytes data = testing::PseudorandomBytes(3 * 40000 + 1);
  Bytes text = base64::Encode(data);
  ASSERT_GE(text.size(), 64u * 1024);
  auto decoded = base64::Decode(text);
  ASSERT_OK(decoded);
  EXPECT_EQ(*decoded, data);

  for (std::size_t at : {std::size_t{0}, std::size_t{7}, std::size_t{8}, std::size_t{65535},
                         text.size() / 2, text.size() - 5}) {
    for (std::uint8_t bad : {std::uint8_t{'*'}, std::uint8_t{'='}, std::uint8_t{' '}}) {
      Bytes broken = text;
      broken[at] = bad;
      auto result = base64::Decode(broken);
      ASSERT_FALSE(result.Ok()) << at;
      // An "=" that closes a group is fine itself: the text behind it is the fault.
      std::size_t expected = bad == '=' && at % 4 == 3 ? at + 1 : at;
      EXPECT_EQ(result.GetError().Message(),
                "illegal base64 data at input byte " + std::to_string(expected))
          << at << " " << bad;
    }
  }

  Bytes withBreaks;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i % 76 == 0) withBreaks.push_back('\n');
    withBreaks.push_back(text[i]);
  }
  auto fromLines = base64::Decode(withBreaks);
  ASSERT_OK(fromLines);
  EXPECT_EQ(*fromLines, data);
}

// The text of bytes that come in pieces, and the bytes of a text that
// comes in pieces, whatever the cuts: what the whole forms give, on both
// the narrow and the wide paths, with and without line breaks.
TEST(Base64Pieces, MatchTheWholeForms) {
  std::vector<std::size_t> sizes;
  for (std::size_t n = 0; n <= 64; ++n) sizes.push_back(n);
  for (std::size_t n : {1000u, 3u * 40000, 3u * 40000 + 1, 3u * 40000 + 2}) sizes.push_back(n);
  for (std::size_t n : sizes) {
    Bytes data = testing::PseudorandomBytes(n);
    Bytes text = base64::Encode(data);
    Bytes withBreaks;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i % 61 == 0) withBreaks.insert(withBreaks.end(), {'\r', '\n'});
      withBreaks.push_back(text[i]);
    }
    // One, two and three bytes or characters at a time, then big pieces
    // of a length that is no multiple of three or four.
    for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{70001}}) {
      SCOPED_TRACE(std::to_string(n) + " bytes in pieces of " + std::to_string(piece));
      base64::Encoder encoder;
      Bytes encoded;
      for (std::size_t at = 0; at < n; at += piece)
        encoder.Add(ByteSpan(data).subspan(at, std::min(piece, n - at)), encoded);
      encoder.Finish(encoded);
      ASSERT_EQ(encoded, text);
      for (const Bytes& input : {text, withBreaks}) {
        base64::Decoder decoder;
        Bytes decoded;
        for (std::size_t at = 0; at < input.size(); at += piece) {
          ASSERT_OK(decoder.Add(ByteSpan(input).subspan(at, std::min(piece, input.size() - at)),
                                decoded));
        }
        ASSERT_OK(decoder.Finish());
        ASSERT_EQ(decoded, data);
      }
    }
  }
}

// Decodes the text in the pieces the cuts make, one after the other.
Result<Bytes> DecodeInPieces(std::string_view text, const std::vector<std::size_t>& cuts) {
  base64::Decoder decoder;
  Bytes out;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    RETURN_IF_ERROR(decoder.Add(AsBytes(text.substr(from, cut - from)), out));
    from = cut;
  }
  RETURN_IF_ERROR(decoder.Add(AsBytes(text.substr(from)), out));
  RETURN_IF_ERROR(decoder.Finish());
  return out;
}

// Texts of the characters that steer the decoder, cut at random places:
// every piecewise decoding gives the bytes or the error of the whole one.
TEST(Base64Pieces, RandomTextsDecodeAsWholeOnes) {
  constexpr char kSteering[] = "QUJDAz09==\n\r\r*=";
  std::mt19937& engine = testing::TestEngine();
  for (int round = 0; round < 20000; ++round) {
    std::string text(engine() % 20, ' ');
    for (char& c : text) c = kSteering[engine() % (sizeof kSteering - 1)];
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0, k = engine() % 4; i < k; ++i)
      cuts.push_back(engine() % (text.size() + 1));
    std::sort(cuts.begin(), cuts.end());
    auto whole = base64::Decode(AsBytes(text));
    auto pieces = DecodeInPieces(text, cuts);
    ASSERT_EQ(pieces.Ok(), whole.Ok()) << ::testing::PrintToString(text);
    if (whole.Ok()) {
      ASSERT_EQ(*pieces, *whole) << ::testing::PrintToString(text);
    } else {
      ASSERT_EQ(pieces.GetError().Message(), whole.GetError().Message())
          << ::testing::PrintToString(text);
    }
  }
}

// A decoder that failed stays failed, with the same error.
TEST(Base64Pieces, AFailedDecoderKeepsItsError) {
  base64::Decoder decoder;
  Bytes out;
  ASSERT_OK(decoder.Add(AsBytes("QUJD"), out));
  auto failed = decoder.Add(AsBytes("Q*"), out);
  ASSERT_FALSE(failed.Ok());
  EXPECT_EQ(failed.GetError().Message(), "illegal base64 data at input byte 5");
  auto later = decoder.Add(AsBytes("QUJD"), out);
  ASSERT_FALSE(later.Ok());
  EXPECT_EQ(later.GetError().Message(), failed.GetError().Message());
  auto finished = decoder.Finish();
  ASSERT_FALSE(finished.Ok());
  EXPECT_EQ(finished.GetError().Message(), failed.GetError().Message());
}

struct DecodeCase {
  const char* text;
  const char* decoded;  // expected bytes as text, when decoding succeeds
  std::size_t errorAt;  // otherwise the reported position
};

constexpr std::size_t kOk = static_cast<std::size_t>(-1);

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(std::string(c.text));
}

class Base64DecodeTable : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Base64DecodeTable, DecodesOrFailsAtPosition) {
  const DecodeCase& c = GetParam();
  auto decoded = base64::Decode(AsBytes(c.text));
  auto secret = SecretDecode(AsBytes(c.text));
  // Cut once at every place, and one character at a time.
  const std::string_view text = c.text;
  std::vector<Result<Bytes>> inPieces;
  for (std::size_t cut = 0; cut <= text.size(); ++cut)
    inPieces.push_back(DecodeInPieces(text, {cut}));
  std::vector<std::size_t> everyCharacter;
  for (std::size_t cut = 1; cut < text.size(); ++cut) everyCharacter.push_back(cut);
  inPieces.push_back(DecodeInPieces(text, everyCharacter));
  if (c.errorAt == kOk) {
    ASSERT_OK(decoded);
    EXPECT_EQ(AsText(*decoded), c.decoded);
    ASSERT_OK(secret);
    EXPECT_EQ(AsText(*secret), c.decoded);
    for (const auto& pieces : inPieces) {
      ASSERT_OK(pieces);
      EXPECT_EQ(AsText(*pieces), c.decoded);
    }
  } else {
    ASSERT_FALSE(decoded.Ok()) << "decoded to " << AsText(*decoded);
    EXPECT_EQ(decoded.GetError().Message(),
              "illegal base64 data at input byte " + std::to_string(c.errorAt));
    ASSERT_FALSE(secret.Ok());
    EXPECT_EQ(secret.GetError().Message(), decoded.GetError().Message());
    for (const auto& pieces : inPieces) {
      ASSERT_FALSE(pieces.Ok());
      EXPECT_EQ(pieces.GetError().Message(), decoded.GetError().Message());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(, Base64DecodeTable,
                         ::testing::Values(
                             // Accepted texts.
                             DecodeCase{"", "", kOk}, DecodeCase{"QUJD", "ABC", kOk},
                             DecodeCase{"QUI=", "AB", kOk}, DecodeCase{"QQ==", "A", kOk},
                             DecodeCase{"QQ==\n", "A", kOk}, DecodeCase{"QQ==\r\n\r\n", "A", kOk},
                             DecodeCase{"QQ=\n=", "A", kOk}, DecodeCase{"Q\nU\rJ\r\nD", "ABC", kOk},
                             DecodeCase{"\n", "", kOk}, DecodeCase{"\r\nQUJD\r\n", "ABC", kOk},
                             // The spare low bits of a last, partial group are not examined.
                             DecodeCase{"QR==", "A", kOk}, DecodeCase{"QUJ=", "AB", kOk},
                             // Text that ends inside a group: the position is the text's length
                             // less the characters the group holds (line breaks not counted).
                             DecodeCase{"QUI", "", 0}, DecodeCase{"QUJDQQ", "", 4},
                             DecodeCase{"QUJDQ", "", 4}, DecodeCase{"QU\nI", "", 1},
                             // Padding faults.
                             DecodeCase{"QQ=", "", 3}, DecodeCase{"QQ=\n", "", 4},
                             DecodeCase{"QQ=x", "", 2}, DecodeCase{"=", "", 0},
                             DecodeCase{"====", "", 0}, DecodeCase{"Q===", "", 1},
                             DecodeCase{"QUJD=", "", 4},
                             // Text after the padding, line breaks aside.
                             DecodeCase{"QQ==x", "", 4}, DecodeCase{"QQ==QQ==", "", 4},
                             DecodeCase{"QUI=\nx", "", 5}, DecodeCase{"QQ==\n\r=", "", 6},
                             // Characters outside the standard alphabet, spaces and tabs included.
                             DecodeCase{"QU*D", "", 2}, DecodeCase{"QUJD QUJD", "", 4},
                             DecodeCase{"QUJD\tQUJD", "", 4}, DecodeCase{"QUJD-_==", "", 4},
                             DecodeCase{"QUJDQUJDQUJD\x80", "", 12}));

}  // namespace
}  // namespace sm2
