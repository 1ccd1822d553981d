// SPDX-License-Identifier: MIT
#include "codec/pem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "codec/base64.h"
#include "support/support.h"

namespace sm2 {
namespace {

// Checks PEM reading and writing from both sides. A table of texts goes through the plain and the
// secret block search, which must agree on the label and decoded bytes, or on finding nothing. The
// encoder is then held to exact texts at the edges of a 64-character line, and finally its output
// is fed back to both searches for sizes from 0 to 200 bytes.
constexpr const char* kNone = nullptr;

struct FindCase {
  const char* name;
  const char* text;
  const char* label;  // kNone: no block is found
  // Compared as a C string, so the expected bytes cannot hold a zero byte. "" means a block with
  // an empty body, which is a different outcome from no block.
  const char* bytes;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// the raw bytes of the struct, which are only pointers.
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.name; }

class PemFindTable : public ::testing::TestWithParam<FindCase> {};

TEST_P(PemFindTable, FindsTheFirstWellFormedBlock) {
  const FindCase& c = GetParam();
  // The search over a secret text, which sees only the text's layout,
  // finds the same block.
  for (auto find : {pem::FindFirstBlock, pem::FindFirstSecretBlock}) {
    auto block = find(AsBytes(c.text));
    // Compares addresses, not text, which works because the marker is the null pointer. These rows
    // leave here, so their null `bytes` is never read as a string.
    if (c.label == kNone) {
      // The streamed part is evaluated only when the expectation fails, that is when a block
      // exists to take the label from.
      EXPECT_FALSE(block.has_value()) << "found " << block->label;
      continue;
    }
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->label, c.label);
    EXPECT_EQ(AsText(block->bytes), c.bytes);
  }
}

// QUJD decodes to ABC and QQ== to A, so in rows with a rejected first block the bytes, like the
// label, show which block was returned. The row names become test names and must stay unique and
// free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    , PemFindTable,
    ::testing::Values(
        FindCase{"Plain", "-----BEGIN A-----\nQUJD\n-----END A-----\n", "A", "ABC"},
        FindCase{"LabelWithSpace", "-----BEGIN PUBLIC KEY-----\nQUJD\n-----END PUBLIC KEY-----\n",
                 "PUBLIC KEY", "ABC"},
        FindCase{"TextAroundTheBlock",
                 "comment: x\nmore\n-----BEGIN A-----\nQUJD\n-----END A-----\ntrailer\n", "A",
                 "ABC"},
        FindCase{"EndLineWithoutLineFeed", "-----BEGIN A-----\nQUJD\n-----END A-----", "A", "ABC"},
        FindCase{"CarriageReturns", "-----BEGIN A-----\r\nQUJD\r\nQQ==\r\n-----END A-----\r\n", "A",
                 "ABCA"},
        FindCase{"BlanksInsideBase64", "-----BEGIN A-----\nQU JD\t\nQ Q = =\n-----END A-----\n",
                 "A", "ABCA"},
        FindCase{"HeaderLinesSkipped",
                 "-----BEGIN A-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES,00\n\nQUJD\n-----END "
                 "A-----\n",
                 "A", "ABC"},
        FindCase{"EmptyBody", "-----BEGIN A-----\n-----END A-----\n", "A", ""},
        FindCase{
            "SecondOfTwoGoodBlocksIgnored",
            "-----BEGIN A-----\nQUJD\n-----END A-----\n-----BEGIN B-----\nQQ==\n-----END B-----\n",
            "A", "ABC"},
        // Blocks that do not count; the search goes on behind them.
        FindCase{
            "BadBase64ThenGoodBlock",
            "-----BEGIN A-----\nQU*D\n-----END A-----\n-----BEGIN B-----\nQQ==\n-----END B-----\n",
            "B", "A"},
        FindCase{"TextAfterPaddingThenGoodBlock",
                 "-----BEGIN A-----\nQQ==QUJD\n-----END A-----\n-----BEGIN B-----\nQQ==\n-----END "
                 "B-----\n",
                 "B", "A"},
        FindCase{
            "EndLabelMismatchThenGoodBlock",
            "-----BEGIN A-----\nQUJD\n-----END B-----\n-----BEGIN C-----\nQQ==\n-----END C-----\n",
            "C", "A"},
        FindCase{"BlockInsideAnUnclosedOne",
                 "-----BEGIN A-----\n-----BEGIN B-----\nQUJD\n-----END B-----\n", "B", "ABC"},
        FindCase{
            "BeginLineWithoutDashesThenGoodBlock",
            "-----BEGIN A----\nQUJD\n-----END A-----\n-----BEGIN B-----\nQQ==\n-----END B-----\n",
            "B", "A"},
        // No block at all.
        FindCase{"Empty", "", kNone, nullptr}, FindCase{"NoArmour", "QUJD\n", kNone, nullptr},
        FindCase{"BeginNotAtLineStart", "x-----BEGIN A-----\nQUJD\n-----END A-----\n", kNone,
                 nullptr},
        FindCase{"BeginAfterCarriageReturnOnly", "x\r-----BEGIN A-----\nQUJD\n-----END A-----\n",
                 kNone, nullptr},
        FindCase{"BeginIndented", " -----BEGIN A-----\nQUJD\n-----END A-----\n", kNone, nullptr},
        FindCase{"NoEndLine", "-----BEGIN A-----\nQUJD\n", kNone, nullptr},
        FindCase{"EndNotAtLineStart", "-----BEGIN A-----\nQUJD-----END A-----\n", kNone, nullptr},
        FindCase{"EndLineWithTrailingText", "-----BEGIN A-----\nQUJD\n-----END A-----x\n", kNone,
                 nullptr},
        FindCase{"EndLabelLonger", "-----BEGIN A-----\nQUJD\n-----END AB-----\n", kNone, nullptr},
        FindCase{"LabelCaseDiffers", "-----BEGIN A-----\nQUJD\n-----END a-----\n", kNone, nullptr},
        FindCase{"BeginLineAtEndOfText", "-----BEGIN A-----", kNone, nullptr},
        FindCase{"MissingPadding", "-----BEGIN A-----\nQUI\n-----END A-----\n", kNone, nullptr}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PemEncode, LinesOfSixtyFourEachEndingInLineFeed) {
  // The first 48 bytes fill 16 groups of 4 characters, one line of 64; the 49th byte adds a padded
  // group on a second line.
  Bytes der(49, 0xa5);  // 68 characters of base64: one full line and 4 more
  std::string base64Text(AsText(base64::Encode(der)));
  std::string expected = "-----BEGIN TEST-----\n" + base64Text.substr(0, 64) + "\n" +
                         base64Text.substr(64) + "\n-----END TEST-----\n";
  EXPECT_EQ(AsText(pem::Encode("TEST", der)), expected);

  // A body that ends right at the line limit must not be followed by an empty line.
  Bytes exact(48, 0x5a);  // exactly one line
  EXPECT_EQ(
      AsText(pem::Encode("X", exact)),
      "-----BEGIN X-----\n" + std::string(AsText(base64::Encode(exact))) + "\n-----END X-----\n");
  // With no bytes there is no body line at all, not even an empty one.
  EXPECT_EQ(AsText(pem::Encode("X", {})), "-----BEGIN X-----\n-----END X-----\n");
}

TEST(PemEncode, RoundTripsThroughFindFirstBlock) {
  // The sizes meet each remainder modulo 3, hence each form of padding, and cross the full-line
  // marks at 48, 96, 144 and 192 bytes.
  for (std::size_t n = 0; n <= 200; ++n) {
    Bytes der = testing::PseudorandomBytes(n);
    SecretBytes text = pem::Encode("PRIVATE KEY", der);
    EXPECT_EQ(pem::EncodeSecret("PRIVATE KEY", der), text) << n;
    // Has no step of its own: the body moves lineStart past each line feed. A first line of 27
    // characters puts its line feed at 27 and the next start at 28.
    for (std::size_t lineStart = 0; lineStart < text.size();) {
      auto lf = std::find(text.begin() + static_cast<std::ptrdiff_t>(lineStart), text.end(), '\n');
      // Without this stop an unterminated last line would be measured up to the end of the text
      // and pass unnoticed.
      ASSERT_NE(lf, text.end()) << n;
      auto length = static_cast<std::size_t>(lf - text.begin()) - lineStart;
      EXPECT_LE(length, 64u) << n;
      lineStart += length + 1;
    }
    for (auto find : {pem::FindFirstBlock, pem::FindFirstSecretBlock}) {
      auto block = find(text);
      ASSERT_TRUE(block.has_value()) << n;
      EXPECT_EQ(block->label, "PRIVATE KEY");
      EXPECT_EQ(ToBytes(block->bytes), der) << n;
    }
  }
}

}  // namespace
}  // namespace sm2
