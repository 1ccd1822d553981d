// SPDX-License-Identifier: MIT
// Step 5: the MD5 comparison of the test picture and the restored picture.
#include "steps/check_image.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "steps/pieces.h"
#include "steps/steps.h"
#include "support/interface.h"
#include "support/support.h"

namespace sm2 {
namespace {

using steps::CheckImage;
using steps::SameDigestText;

using testing::LogLinePattern;
using testing::ScratchDir;
using testing::WriteFileBytes;

// An absent optional means the file is never written, while an empty Bytes makes a file of zero
// bytes. The log is a regular expression, and it also decides which exit status the test expects.
struct CheckCase {
  const char* name;
  std::optional<Bytes> picture, restored;  // absent: no such file
  std::string log;                         // the whole log
};

// Test names carry the case name in place of a dump of its bytes.
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

// The values repeat every 256 bytes: byte 0 is 7, byte 8 is 255, byte 9 wraps to 30. A shorter
// sample is a prefix of a longer one, so Sample(4096) and Sample(4097) differ only by the last
// byte.
Bytes Sample(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return bytes;
}

// Taken from the step, so the cases follow its piece size. In kPiece + 1 bytes, index kPiece is
// the one byte of the second piece.
constexpr std::size_t kPiece = steps::kPicturePieceBytes;

// Changes a single bit and keeps the length; `at` must be below `size`, as the index is not
// checked.
Bytes FlippedAt(std::size_t size, std::size_t at) {
  Bytes bytes = Sample(size);
  bytes[at] ^= 0x01;
  return bytes;
}

Bytes FlippedAt(std::size_t at) { return FlippedAt(4096, at); }

// Anchored at both ends, so that further output before or after the line fails the match.
std::string Line(const std::string& message) { return "^" + LogLinePattern(message) + "\n$"; }

const std::string kMismatch = Line("sm2 decrypt image failed");

class CheckImageTest : public ::testing::TestWithParam<CheckCase> {
 protected:
  ScratchDir dir_;
};

TEST_P(CheckImageTest, EndsAsExpected) {
  const CheckCase& c = GetParam();
  if (c.picture) WriteFileBytes(testing::kPictureFile, *c.picture);
  if (c.restored) WriteFileBytes(testing::kDecryptedFile, *c.restored);
  // An empty log stands for success and exit status 0; a case with a log line must end with status
  // 1.
  bool passes = c.log == "^$";
  // CheckImage returns when the pictures match, so the statement needs its own exit(0) to end the
  // child.
  EXPECT_EXIT(
      {
        CheckImage();
        std::exit(0);
      },
      ::testing::ExitedWithCode(passes ? 0 : 1), c.log);
}

// BothMissing expects the message about the picture, which fixes the order in which the two files
// are reported.
INSTANTIATE_TEST_SUITE_P(
    , CheckImageTest,
    ::testing::Values(
        CheckCase{"IdenticalFiles", Sample(4096), Sample(4096), "^$"},
        CheckCase{"TwoEmptyFiles", Bytes{}, Bytes{}, "^$"},
        CheckCase{"FirstByteDiffers", Sample(4096), FlippedAt(0), kMismatch},
        CheckCase{"MiddleByteDiffers", Sample(4096), FlippedAt(2000), kMismatch},
        CheckCase{"LastByteDiffers", Sample(4096), FlippedAt(4095), kMismatch},
        CheckCase{"RestoredLonger", Sample(4096), Sample(4097), kMismatch},
        CheckCase{"RestoredShorter", Sample(4096), Sample(4095), kMismatch},
        CheckCase{"RestoredEmpty", Sample(4096), Bytes{}, kMismatch},
        // Around the pieces each picture is hashed in.
        CheckCase{"IdenticalOverAPiece", Sample(kPiece + 1), Sample(kPiece + 1), "^$"},
        CheckCase{"LastByteOfTheSecondPieceDiffers", Sample(kPiece + 1),
                  FlippedAt(kPiece + 1, kPiece), kMismatch},
        CheckCase{"LastByteOfTheFirstPieceDiffers", Sample(kPiece), FlippedAt(kPiece, kPiece - 1),
                  kMismatch},
        CheckCase{"RestoredLongerByAPiecesFirstByte", Sample(kPiece), Sample(kPiece + 1),
                  kMismatch},
        CheckCase{"MissingRestored", Sample(4096), std::nullopt,
                  Line("read decrypted image file failed, err: open superman_decrypted.jpg: no "
                       "such file or directory")},
        CheckCase{
            "MissingPicture", std::nullopt, Sample(4096),
            Line("read image file failed, err: open superman.jpg: no such file or directory")},
        CheckCase{
            "BothMissing", std::nullopt, std::nullopt,
            Line("read image file failed, err: open superman.jpg: no such file or directory")}),
    [](const auto& test) { return std::string(test.param.name); });

// Every character of the two texts counts, and so does their length.
TEST(CheckImageSameDigestText, ComparesEveryCharacter) {
  const std::string text = "0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(SameDigestText(text, text));
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string other = text;
    // The replacement differs from the original at each place: '0' becomes 'f', and the 'f' at
    // index 15 becomes 'e'.
    other[at] = other[at] == 'f' ? 'e' : 'f';
    EXPECT_FALSE(SameDigestText(text, other)) << at;
  }
  // The 31 characters are a true prefix, tried on either side, so a comparison that stops at the
  // shorter text would fail here.
  EXPECT_FALSE(SameDigestText(text, text.substr(0, 31)));
  EXPECT_FALSE(SameDigestText(text.substr(0, 31), text));
}

}  // namespace
}  // namespace sm2
