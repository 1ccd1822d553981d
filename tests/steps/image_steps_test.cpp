// SPDX-License-Identifier: MIT
// Steps 3 and 4: the encrypted image file, written and read back, and every
// way in which reading it back fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "codec/base64.h"
#include "image/image_container.h"
#include "keyfile/key_file.h"
#include "record/cipher_record.h"
#include "steps/pieces.h"
#include "steps/steps.h"
#include "support/interface.h"
#include "support/seeded_random.h"
#include "support/support.h"
#include "system/files.h"
#include "system/files_testing.h"

namespace sm2 {
namespace {

using keyfile::DecodePrivateKeyFile;
using record::DecryptFromRecord;
using steps::CheckImage;
using steps::GenerateKeyPairs;
using steps::TestImageDecrypt;
using steps::TestImageEncrypt;

using testing::KeyLoadFailurePattern;
using testing::LogLinePattern;
using testing::OnlyLine;
using testing::ReadFileBytes;
using testing::ScratchDir;
using testing::WriteFileBytes;
using testing::WriteFileText;

const std::string kSilent = "^$";

Bytes ExamplePicture() { return ReadFileBytes(testing::ExamplePicturePath()); }

void Encrypted(const Bytes& picture = ExamplePicture()) {
  WriteFileBytes(testing::kPictureFile, picture);
  TestImageEncrypt();
}

std::string Text() { return testing::ReadFileText(testing::kEncryptedFile); }

Bytes Container() {
  auto container = base64::Decode(ReadFileBytes(testing::kEncryptedFile));
  EXPECT_OK(container);
  return container.Ok() ? *container : Bytes{};
}

std::uint32_t RecordLength(const Bytes& c) {
  const std::uint8_t* p = c.data() + c.size() - 4;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

// Rewrites the record length of the encrypted image file, as `change` of
// the container's size D and the true length L.
void SetRecordLength(const std::function<std::uint32_t(std::size_t, std::uint32_t)>& change) {
  Bytes c = Container();
  std::uint32_t length = change(c.size(), RecordLength(c));
  for (std::size_t i = 0; i < 4; ++i)
    c[c.size() - 4 + i] = static_cast<std::uint8_t>(length >> (8 * i));
  WriteFileBytes(testing::kEncryptedFile, base64::Encode(c));
}

void FlipContainerByte(const std::function<std::size_t(std::uint32_t)>& offset) {
  Bytes c = Container();
  c[offset(RecordLength(c))] ^= 0x01;
  WriteFileBytes(testing::kEncryptedFile, base64::Encode(c));
}

enum class Act { kEncrypt, kDecrypt, kDecryptAndCheck, kAll };

void RunSteps(Act act) {
  if (act == Act::kEncrypt || act == Act::kAll) TestImageEncrypt();
  if (act != Act::kEncrypt) TestImageDecrypt();
  if (act == Act::kDecryptAndCheck || act == Act::kAll) CheckImage();
}

struct ImageCase {
  const char* name;
  std::function<std::string()> arrange;  // after a fresh key pair; yields the expected log
  Act act;
  int exitCode;
};

// Test names carry the case name in place of a dump of its bytes.
void PrintTo(const ImageCase& c, std::ostream* os) { *os << c.name; }

class ImageStepsTest : public ::testing::TestWithParam<ImageCase> {
 protected:
  ScratchDir dir_;
};

TEST_P(ImageStepsTest, EndsAsExpected) {
  const ImageCase& c = GetParam();
  GenerateKeyPairs(testing::TestRandom());
  std::string log = c.arrange();
  EXPECT_EXIT(
      {
        RunSteps(c.act);
        std::exit(0);
      },
      ::testing::ExitedWithCode(c.exitCode), log);
}

const std::string kBadLength = OnlyLine("invalid encrypted image with incorrect encrypted length");
const std::string kWrongKey = OnlyLine("decrypt image failed, err: Decrypt: failed to decrypt");
const std::string kMismatch = OnlyLine("sm2 decrypt image failed");

std::string Base64Failure(std::size_t position) {
  return OnlyLine("base64 decode encrypted image failed, err: illegal base64 data at input byte " +
                  std::to_string(position));
}

// Puts a character that is no base64 at `at` of the encrypted file's text;
// the line a decryption of it ends in.
std::string SpoilText(std::size_t at) {
  std::string text = Text();
  text[at] = '*';
  WriteFileText(testing::kEncryptedFile, text);
  return Base64Failure(at);
}

std::string Garbled(std::string_view text, std::size_t position) {
  WriteFileText(testing::kEncryptedFile, text);
  return Base64Failure(position);
}

const ImageCase kEncryptCases[] = {
    {"MissingPicture",
     [] {
       return OnlyLine("read image file failed, err: open superman.jpg: no such file or directory");
     },
     Act::kEncrypt, 1},
    {"PictureIsADirectory",
     [] {
       ::mkdir(testing::kPictureFile, 0755);
       return OnlyLine("read image file failed, err: read superman.jpg: is a directory");
     },
     Act::kEncrypt, 1},
    {"PictureOf1023Bytes",
     [] {
       WriteFileBytes(testing::kPictureFile, Bytes(testing::kHeadBytes - 1, 0x11));
       return OnlyLine("encrypt image failed, err: " +
                       testing::ShortPictureText(testing::kHeadBytes - 1));
     },
     Act::kEncrypt, 1},
    {"EmptyPicture",
     [] {
       WriteFileBytes(testing::kPictureFile, Bytes{});
       return OnlyLine("encrypt image failed, err: " + testing::ShortPictureText(0));
     },
     Act::kEncrypt, 1},
    {"PictureOf1024Bytes",
     [] {
       WriteFileBytes(testing::kPictureFile,
                      ToBytes(ByteSpan(ExamplePicture()).first(testing::kHeadBytes)));
       return kSilent;
     },
     Act::kAll, 0},
    {"MissingPublicKeyFile",
     [] {
       WriteFileBytes(testing::kPictureFile, ExamplePicture());
       std::remove(testing::kPublicKeyFile);
       return KeyLoadFailurePattern(testing::kFilesReadLine, testing::kPublicReadLine,
                                    "open public_key.pem: no such file or directory");
     },
     Act::kEncrypt, 1},
    {"EncryptedFileUnwritable",
     [] {
       WriteFileBytes(testing::kPictureFile, ExamplePicture());
       ::mkdir(testing::kEncryptedFile, 0755);
       return OnlyLine(
           "write encrypted image to file failed, err: open superman_encrypted: is a directory");
     },
     Act::kEncrypt, 1},
    // Sealing is looked at before writing: no new file is even begun.
    {"PictureOf1023BytesWithTheEncryptedFileUnwritable",
     [] {
       WriteFileBytes(testing::kPictureFile, Bytes(testing::kHeadBytes - 1, 0x11));
       ::mkdir(testing::kEncryptedFile, 0755);
       return OnlyLine("encrypt image failed, err: " +
                       testing::ShortPictureText(testing::kHeadBytes - 1));
     },
     Act::kEncrypt, 1},
};

const ImageCase kDecryptCases[] = {
    {"MissingEncryptedFile",
     [] {
       return OnlyLine(
           "read encrypted image file failed, err: open superman_encrypted: no such file or "
           "directory");
     },
     Act::kDecrypt, 1},
    {"BadCharacter",
     [] {
       Encrypted();
       return SpoilText(100);
     },
     Act::kDecrypt, 1},
    // Decoding comes first, so texts of no particular content serve; their
    // positions must not depend on the random length of a record.
    {"MissingPadding", [] { return Garbled("QUJDRA", 4); }, Act::kDecrypt, 1},
    {"MissingPaddingOfThree", [] { return Garbled("QUJDREU", 4); }, Act::kDecrypt, 1},
    {"TextAfterPadding", [] { return Garbled("QUJDRA==QQ==", 8); }, Act::kDecrypt, 1},
    {"TextAfterPaddingAndLineBreak", [] { return Garbled("QUJDREU=\r\nA", 10); }, Act::kDecrypt, 1},
    {"LineFeedAtEnd",
     [] {
       Encrypted();
       WriteFileText(testing::kEncryptedFile, Text() + "\n");
       return kSilent;
     },
     Act::kDecryptAndCheck, 0},
    {"TextBrokenIntoLines",
     [] {
       Encrypted();
       std::string text = Text(), lines;
       for (std::size_t at = 0; at < text.size(); at += 64) lines += text.substr(at, 64) + "\r\n";
       WriteFileText(testing::kEncryptedFile, lines);
       return kSilent;
     },
     Act::kDecryptAndCheck, 0},
    {"EmptyFile",
     [] {
       WriteFileText(testing::kEncryptedFile, "");
       return kBadLength;
     },
     Act::kDecrypt, 1},
    {"ContainerOf3Bytes",
     [] {
       WriteFileText(testing::kEncryptedFile, "AAAA");
       return kBadLength;
     },
     Act::kDecrypt, 1},
    // L = 0 fits (L + 4 <= D): the empty record is opened, and fails as DER.
    {"ContainerOf4Bytes",
     [] {
       WriteFileText(testing::kEncryptedFile, "AAAAAA==");
       return OnlyLine("decrypt image failed, err: asn1: syntax error: sequence truncated");
     },
     Act::kDecrypt, 1},
    {"LengthDMinus3",
     [] {
       Encrypted();
       SetRecordLength(
           [](std::size_t d, std::uint32_t) { return static_cast<std::uint32_t>(d - 3); });
       return kBadLength;
     },
     Act::kDecrypt, 1},
    // Each length byte counts with its own weight: the top one too, in a
    // container long enough to hold a record of L + 2^16 bytes.
    {"LengthPlus2To24",
     [] {
       Encrypted(testing::PseudorandomBytes(100 * 1024));
       SetRecordLength([](std::size_t, std::uint32_t l) { return l + (1u << 24); });
       return kBadLength;
     },
     Act::kDecrypt, 1},
    {"LengthLargest",
     [] {
       Encrypted();
       SetRecordLength([](std::size_t, std::uint32_t) { return 0xffffffffu; });
       return kBadLength;
     },
     Act::kDecrypt, 1},
    {"LengthOneTooSmall",
     [] {
       Encrypted();
       SetRecordLength([](std::size_t, std::uint32_t l) { return l - 1; });
       return "^" + LogLinePattern("decrypt image failed, err: asn1: syntax error: ") + "[^\n]+\n$";
     },
     Act::kDecrypt, 1},
    {"LengthOneTooLarge",
     [] {
       Encrypted();
       SetRecordLength([](std::size_t, std::uint32_t l) { return l + 1; });
       return kMismatch;
     },
     Act::kDecryptAndCheck, 1},
    {"TailByteChanged",
     [] {
       Encrypted();
       FlipContainerByte([](std::uint32_t l) { return std::size_t{l} + 10; });
       return kMismatch;
     },
     Act::kDecryptAndCheck, 1},
    {"RecordByteChanged",
     [] {
       Encrypted();
       FlipContainerByte([](std::uint32_t l) { return std::size_t{l} - 1; });
       return kWrongKey;
     },
     Act::kDecrypt, 1},
    {"KeysFromAnotherRun",
     [] {
       Encrypted();
       GenerateKeyPairs(testing::TestRandom());
       return kWrongKey;
     },
     Act::kDecrypt, 1},
    {"RestoredFileUnwritable",
     [] {
       Encrypted();
       ::mkdir(testing::kDecryptedFile, 0755);
       return OnlyLine(
           "write decrypted image to file failed, err: open superman_decrypted.jpg: is a "
           "directory");
     },
     Act::kDecrypt, 1},
    // Several faults in one file: the first in the order of a whole read is
    // reported, wherever in the file the others lie. The record comes
    // first in the file and is opened from the first piece; the text
    // fails near its end, at a place that every record's length leaves
    // within the text of the example picture (16768 characters or more).
    {"BadCharacterNearTheEndOfADamagedRecordsText",
     [] {
       Encrypted();
       FlipContainerByte([](std::uint32_t l) { return std::size_t{l} - 1; });
       return SpoilText(16760);
     },
     Act::kDecrypt, 1},
    {"BadCharacterNearTheEndWithTheRestoredFileUnwritable",
     [] {
       Encrypted();
       ::mkdir(testing::kDecryptedFile, 0755);
       return SpoilText(16764);
     },
     Act::kDecrypt, 1},
    {"LengthDMinus3WithADamagedRecord",
     [] {
       Encrypted();
       FlipContainerByte([](std::uint32_t l) { return std::size_t{l} - 1; });
       SetRecordLength(
           [](std::size_t d, std::uint32_t) { return static_cast<std::uint32_t>(d - 3); });
       return kBadLength;
     },
     Act::kDecrypt, 1},
    {"DamagedRecordWithTheRestoredFileUnwritable",
     [] {
       Encrypted();
       FlipContainerByte([](std::uint32_t l) { return std::size_t{l} - 1; });
       ::mkdir(testing::kDecryptedFile, 0755);
       return kWrongKey;
     },
     Act::kDecrypt, 1},
    // L one short cuts the record: it fails in the second pass's place
    // too, though the first took the tail to begin at the record's end.
    {"LengthOneTooSmallWithTheRestoredFileUnwritable",
     [] {
       Encrypted();
       SetRecordLength([](std::size_t, std::uint32_t l) { return l - 1; });
       ::mkdir(testing::kDecryptedFile, 0755);
       return "^" + LogLinePattern("decrypt image failed, err: asn1: syntax error: ") + "[^\n]+\n$";
     },
     Act::kDecrypt, 1},
};

auto CaseName = [](const auto& test) { return std::string(test.param.name); };
INSTANTIATE_TEST_SUITE_P(ImageStepsEncrypt, ImageStepsTest, ::testing::ValuesIn(kEncryptCases),
                         CaseName);
INSTANTIATE_TEST_SUITE_P(ImageStepsDecrypt, ImageStepsTest, ::testing::ValuesIn(kDecryptCases),
                         CaseName);

// --- The file's content, read independently of the steps ----------------

class ImageStepsEncryptedFileTest : public ::testing::Test {
 protected:
  void SetUp() override { GenerateKeyPairs(testing::TestRandom()); }

  // Checks the file against the picture: record || tail || L, one line.
  void ExpectContainerOf(const Bytes& picture) {
    std::string text = Text();
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
    Bytes c = Container();
    ASSERT_GE(c.size(), 4u);
    EXPECT_EQ(text.size(), (c.size() + 2) / 3 * 4);
    std::uint32_t l = RecordLength(c);
    ASSERT_EQ(c.size(), l + picture.size() - testing::kHeadBytes + testing::kLengthBytes);
    EXPECT_LE(l, testing::kHeadRecordMaxBytes);
    EXPECT_EQ(ToBytes(ByteSpan(c).subspan(l, picture.size() - testing::kHeadBytes)),
              ToBytes(ByteSpan(picture).subspan(testing::kHeadBytes)));
    auto key = DecodePrivateKeyFile(ReadFileBytes(testing::kPrivateKeyFile));
    ASSERT_OK(key);
    auto head = DecryptFromRecord(*key, ByteSpan(c).first(l));
    ASSERT_OK(head);
    EXPECT_EQ(*head, ToBytes(ByteSpan(picture).first(testing::kHeadBytes)));
  }

  ScratchDir dir_;
};

TEST_F(ImageStepsEncryptedFileTest, HoldsRecordTailAndLengthAndRestoresThePicture) {
  Bytes picture = ExamplePicture();
  Encrypted(picture);
  ExpectContainerOf(picture);
  TestImageDecrypt();
  EXPECT_EQ(ReadFileBytes(testing::kDecryptedFile), picture);
  EXPECT_EQ(ReadFileBytes(testing::kPictureFile), picture);
}

// Pictures whose tail ends one before, at and one past the end of a piece
// that step 3 reads, and a little way into a third: the same text as one
// made whole, restored whole.
TEST_F(ImageStepsEncryptedFileTest, TailsAroundThePiecesRestore) {
  constexpr std::size_t kPiece = steps::kPicturePieceBytes;
  for (std::size_t tail : {kPiece - 1, kPiece, kPiece + 1, 2 * kPiece + 5}) {
    SCOPED_TRACE(tail);
    Bytes picture = testing::PseudorandomBytes(testing::kHeadBytes + tail);
    Encrypted(picture);
    ExpectContainerOf(picture);
    EXPECT_EQ(base64::Encode(Container()), ReadFileBytes(testing::kEncryptedFile));
    TestImageDecrypt();
    EXPECT_EQ(ReadFileBytes(testing::kDecryptedFile), picture);
  }
}

// Step 4 reads its text in pieces too: the text's last group, which holds
// L, one before, at and one past the end of a piece, and L's first
// character the last of a piece. Line feeds in front of it, which the
// decoder skips, put it there.
TEST_F(ImageStepsEncryptedFileTest, LengthAroundTheEndOfAPieceOfTextRestores) {
  constexpr std::size_t kPiece = steps::kTextPieceBytes;
  Bytes picture = testing::PseudorandomBytes(kPiece / 2);
  Encrypted(picture);
  const std::string text = Text();
  for (std::size_t lastGroupAt : {kPiece - 1, kPiece, kPiece + 1, kPiece - 8}) {
    SCOPED_TRACE(lastGroupAt);
    std::string moved = text.substr(0, text.size() - 8) +
                        std::string(lastGroupAt - (text.size() - 8), '\n') +
                        text.substr(text.size() - 8);
    WriteFileText(testing::kEncryptedFile, moved);
    TestImageDecrypt();
    EXPECT_EQ(ReadFileBytes(testing::kDecryptedFile), picture);
  }
}

// L other than the record's length, with a tail of several pieces: the
// second pass over the text finds where the tail begins.
TEST_F(ImageStepsEncryptedFileTest, LengthOneTooLargeOverSeveralPiecesLosesOneByte) {
  Bytes picture = testing::PseudorandomBytes(3 * steps::kPicturePieceBytes);
  Encrypted(picture);
  SetRecordLength([](std::size_t, std::uint32_t l) { return l + 1; });
  TestImageDecrypt();
  Bytes expected = picture;
  expected.erase(expected.begin() + testing::kHeadBytes);
  EXPECT_EQ(ReadFileBytes(testing::kDecryptedFile), expected);
}

// What the first write of the restored picture puts at the encrypted image
// file's name, in place of the file the pass reads: the file changes
// between the passes.
std::string changedText;

ssize_t ChangeTheFileAtTheFirstWrite(const std::string& name, int fd, const void* data,
                                     std::size_t size) {
  if (name == testing::kDecryptedFile && !changedText.empty()) {
    WriteFileText("changed", changedText);
    changedText.clear();
    if (std::rename("changed", testing::kEncryptedFile) != 0) return -1;
  }
  return ::write(fd, data, size);
}

// The second pass finds L where it did not take it to be either: the file
// changed between the passes, and no third is made.
TEST_F(ImageStepsEncryptedFileTest, LengthChangedBetweenThePassesEndsInTheReadLine) {
  Encrypted(testing::PseudorandomBytes(3 * steps::kPicturePieceBytes));
  SetRecordLength([](std::size_t, std::uint32_t l) { return l + 2; });
  changedText = Text();
  SetRecordLength([](std::size_t, std::uint32_t l) { return l - 1; });
  EXPECT_EXIT(
      {
        files::SetWriteCallForTesting(ChangeTheFileAtTheFirstWrite);
        TestImageDecrypt();
        std::exit(0);
      },
      ::testing::ExitedWithCode(1),
      OnlyLine("read encrypted image file failed, err: read superman_encrypted: file changed "
               "while it was read"));
  changedText.clear();
}

TEST_F(ImageStepsEncryptedFileTest, PictureOf1024BytesHasNoTail) {
  Bytes picture = ToBytes(ByteSpan(ExamplePicture()).first(testing::kHeadBytes));
  Encrypted(picture);
  ExpectContainerOf(picture);
  EXPECT_EQ(Container().size(), RecordLength(Container()) + 4u);
  TestImageDecrypt();
  EXPECT_EQ(ReadFileBytes(testing::kDecryptedFile), picture);
}

TEST_F(ImageStepsEncryptedFileTest, TwoEncryptionsDifferAndBothRestore) {
  Bytes picture = ExamplePicture();
  Encrypted(picture);
  Bytes first = ReadFileBytes(testing::kEncryptedFile);
  TestImageEncrypt();
  EXPECT_NE(ReadFileBytes(testing::kEncryptedFile), first);
  TestImageDecrypt();
  EXPECT_EQ(ReadFileBytes(testing::kDecryptedFile), picture);
  WriteFileBytes(testing::kEncryptedFile, first);
  TestImageDecrypt();
  EXPECT_EQ(ReadFileBytes(testing::kDecryptedFile), picture);
}

// L = D - 4 passes the length test: the whole tail is taken for part of the
// record, which ignores it, and the restored picture is the head alone.
TEST_F(ImageStepsEncryptedFileTest, LengthDMinus4RestoresTheOpenedHeadAlone) {
  Bytes picture = ExamplePicture();
  Encrypted(picture);
  SetRecordLength([](std::size_t d, std::uint32_t) { return static_cast<std::uint32_t>(d - 4); });
  TestImageDecrypt();
  EXPECT_EQ(ReadFileBytes(testing::kDecryptedFile),
            ToBytes(ByteSpan(picture).first(testing::kHeadBytes)));
}

// The byte behind the record's own end belongs to neither part.
TEST_F(ImageStepsEncryptedFileTest, LengthOneTooLargeLosesTheFirstTailByte) {
  Bytes picture = ExamplePicture();
  Encrypted(picture);
  SetRecordLength([](std::size_t, std::uint32_t l) { return l + 1; });
  TestImageDecrypt();
  Bytes expected = picture;
  expected.erase(expected.begin() + testing::kHeadBytes);
  EXPECT_EQ(ReadFileBytes(testing::kDecryptedFile), expected);
}

TEST_F(ImageStepsEncryptedFileTest, ChangedTailByteComesThroughUnnoticed) {
  Bytes picture = ExamplePicture();
  Encrypted(picture);
  FlipContainerByte([](std::uint32_t l) { return std::size_t{l} + 10; });
  TestImageDecrypt();
  Bytes expected = picture;
  expected[1034] ^= 0x01;
  EXPECT_EQ(ReadFileBytes(testing::kDecryptedFile), expected);
}

mode_t ModeOf(const char* name) {
  struct stat info {};
  EXPECT_EQ(::stat(name, &info), 0) << name;
  return info.st_mode & 07777;
}

std::string Octal(mode_t mode) {
  std::array<char, 16> text{};
  std::snprintf(text.data(), text.size(), "%04o", static_cast<unsigned>(mode));
  return text.data();
}

// Both new files hold the picture's bytes (the encrypted one its tail in
// clear): nobody may read them whom the picture's bits keep out. Their
// owner may always write them, for the next run to replace them.
TEST(ImageStepsPictureCopies, NewOnesAreNoMoreReadableThanThePicture) {
  const struct {
    mode_t picture;
    mode_t umask;
    mode_t copies;
  } cases[] = {
      {0644, 022, 0644}, {0600, 022, 0600}, {0640, 022, 0640}, {0604, 022, 0604}, {0444, 022, 0644},
      {0400, 022, 0600}, {0666, 022, 0644}, {0777, 0, 0644},   {0644, 077, 0600}, {0640, 002, 0640},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Octal(c.picture) + " picture, umask " + Octal(c.umask));
    ScratchDir dir;
    mode_t previous = ::umask(c.umask);
    GenerateKeyPairs();
    WriteFileBytes(testing::kPictureFile, ExamplePicture());
    ASSERT_EQ(::chmod(testing::kPictureFile, c.picture), 0);
    TestImageEncrypt();
    TestImageDecrypt();
    ::umask(previous);
    EXPECT_EQ(Octal(ModeOf(testing::kEncryptedFile)), Octal(c.copies));
    EXPECT_EQ(Octal(ModeOf(testing::kDecryptedFile)), Octal(c.copies));
  }
}

// A picture gone by the time its copy is written lends it no bits: the copy
// is its owner's alone, whatever the umask allows.
TEST(ImageStepsPictureCopies, NewOneIsTheOwnersAloneWhereThePictureIsGone) {
  ScratchDir dir;
  mode_t previous = ::umask(022);
  GenerateKeyPairs();
  Encrypted();
  ASSERT_EQ(std::remove(testing::kPictureFile), 0);
  TestImageDecrypt();
  ::umask(previous);
  EXPECT_EQ(Octal(ModeOf(testing::kDecryptedFile)), "0600");
}

// Files that are there keep their bits within the picture's: a copy that
// others could read hands them the picture no more than a new one would.
TEST(ImageStepsPictureCopies, ExistingOnesKeepTheirBitsWithinThePictures) {
  const struct {
    mode_t picture;
    mode_t encrypted;
    mode_t restored;
    mode_t encryptedAfter;
    mode_t restoredAfter;
  } cases[] = {
      {0600, 0664, 0646, 0600, 0600}, {0666, 0664, 0646, 0664, 0646},
      {0644, 0600, 0640, 0600, 0640}, {0640, 0604, 0666, 0600, 0640},
      {0444, 0400, 0444, 0400, 0444},  // no bit is added to a replaced file's
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Octal(c.picture) + " picture");
    ScratchDir dir;
    GenerateKeyPairs();
    Encrypted();
    TestImageDecrypt();
    ASSERT_EQ(::chmod(testing::kPictureFile, c.picture), 0);
    ASSERT_EQ(::chmod(testing::kEncryptedFile, c.encrypted), 0);
    ASSERT_EQ(::chmod(testing::kDecryptedFile, c.restored), 0);
    TestImageEncrypt();
    TestImageDecrypt();
    EXPECT_EQ(Octal(ModeOf(testing::kEncryptedFile)), Octal(c.encryptedAfter));
    EXPECT_EQ(Octal(ModeOf(testing::kDecryptedFile)), Octal(c.restoredAfter));
  }
}

}  // namespace
}  // namespace sm2
