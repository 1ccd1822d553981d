// SPDX-License-Identifier: MIT
// The encrypted image file a piece at a time: the sealer's text and the
// restorer's picture, however the picture or the text is cut, against the
// container built and read whole, in one buffer, as a step holding the
// whole file would.
#include "image/image_container.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "base/endian.h"
#include "codec/base64.h"
#include "keyfile/key_file.h"
#include "record/cipher_record.h"
#include "support/interface.h"
#include "support/seeded_random.h"
#include "support/support.h"

namespace sm2 {
namespace {

using image::RestoreError;
using Stage = RestoreError::Stage;

const crypto::KeyPair& Key() {
  static const crypto::KeyPair key = [] {
    auto made = keyfile::GenerateKey(testing::TestRandom());
    if (!made) throw std::runtime_error(made.GetError().Message());
    return *made;
  }();
  return key;
}

Bytes Concat(std::initializer_list<ByteSpan> parts) {
  Bytes out;
  for (ByteSpan part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes LengthBytes(std::uint32_t l) {
  Bytes out(4);
  StoreLittleEndian32(l, out.data());
  return out;
}

// What a step that holds the whole text makes of it: the stage that fails
// with its error, or the picture.
struct Outcome {
  std::optional<Stage> stage;
  std::string error;
  Bytes picture;
  bool operator==(const Outcome&) const = default;
};

void PrintTo(const Outcome& o, std::ostream* os) {
  if (o.stage) {
    *os << "stage " << static_cast<int>(*o.stage) << ": " << o.error;
  } else {
    *os << "picture of " << o.picture.size() << " bytes";
  }
}

Outcome Failed(Stage stage, const Error& error) { return {stage, error.Message(), {}}; }

Outcome RestoreWhole(ByteSpan text) {
  auto container = base64::Decode(text);
  if (!container) return Failed(Stage::kText, container.GetError());
  std::size_t d = container->size();
  Error badLength("incorrect encrypted length");
  if (d < 4) return Failed(Stage::kLength, badLength);
  std::uint64_t l = LoadLittleEndian32(container->data() + d - 4);
  if (l + 4 > d) return Failed(Stage::kLength, badLength);
  ByteSpan all(*container);
  auto head = record::DecryptFromRecord(Key().privateKey, all.first(l));
  if (!head) return Failed(Stage::kRecord, head.GetError());
  return {std::nullopt, "", Concat({*head, all.subspan(l, d - 4 - l)})};
}

// The text in pieces of `piece` characters through the restorer, a second
// pass where the first asks for one, as step 4 makes them. Counts the
// passes.
Outcome RestoreInPieces(ByteSpan text, std::size_t piece, int& passes) {
  std::optional<std::uint32_t> recordLength;
  for (passes = 1;; ++passes) {
    image::Restorer restorer(Key().privateKey, recordLength);
    Bytes picture;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      image::Restorer::Picture out =
          restorer.Add(text.subspan(at, std::min(piece, text.size() - at)));
      picture.insert(picture.end(), out.head.begin(), out.head.end());
      picture.insert(picture.end(), out.tail.begin(), out.tail.end());
    }
    auto end = restorer.Finish();
    if (!end) return Failed(end.GetError().stage, end.GetError().cause);
    if (!*end) return {std::nullopt, "", picture};
    if (passes == 2) return Failed(Stage::kText, Error("a second pass asked for a third"));
    recordLength = *end;
  }
}

constexpr std::size_t kPieces[] = {1, 2, 3, 4, 5, 7, 64, 1000, 4096, std::size_t{1} << 20};

// Every cut gives what the whole text gives, in one pass where the tail
// begins where the record ends, in two where another L fits and the
// record opens, and in one wherever a stage fails.
void ExpectSameAsWhole(const Bytes& text, bool secondPass = false) {
  Outcome whole = RestoreWhole(text);
  for (std::size_t piece : kPieces) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    int passes = 0;
    EXPECT_EQ(RestoreInPieces(text, piece, passes), whole);
    EXPECT_EQ(passes, secondPass && !whole.stage ? 2 : 1);
  }
}

struct Sealed {
  Bytes picture;
  Bytes record;
  Bytes Container(std::uint32_t l) const {
    return Concat({record, ByteSpan(picture).subspan(testing::kHeadBytes), LengthBytes(l)});
  }
  Bytes Text(std::uint32_t l) const { return base64::Encode(Container(l)); }
  std::uint32_t L() const { return static_cast<std::uint32_t>(record.size()); }
};

Sealed SealedPicture(std::size_t size) {
  Sealed s{testing::PseudorandomBytes(size), {}};
  auto record = record::EncryptToRecord(
      Key().publicKey, ByteSpan(s.picture).first(testing::kHeadBytes), testing::TestRandom());
  if (!record) throw std::runtime_error(record.GetError().Message());
  s.record = *record;
  return s;
}

TEST(ImageContainerRestorer, WellFormedTextsRestoreInOnePassWhateverTheCuts) {
  for (std::size_t size : {1024u, 1025u, 1026u, 1027u, 5000u}) {
    SCOPED_TRACE(size);
    Sealed s = SealedPicture(size);
    ExpectSameAsWhole(s.Text(s.L()));
    EXPECT_EQ(RestoreWhole(s.Text(s.L())).picture, s.picture);
  }
}

// Line breaks anywhere, the four bytes of L among them.
TEST(ImageContainerRestorer, TextBrokenIntoLinesRestores) {
  Sealed s = SealedPicture(3000);
  Bytes text = s.Text(s.L());
  for (std::size_t every : {1u, 3u, 64u}) {
    Bytes lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
      lines.push_back(text[i]);
      if (i % every == every - 1) lines.insert(lines.end(), {'\r', '\n'});
    }
    ExpectSameAsWhole(lines);
  }
}

// L other than the record's own length: where it fits and the record opens
// (it ignores what lies behind its end), the tail begins at L, and the
// restorer needs a second pass to find it.
TEST(ImageContainerRestorer, AnotherLengthThatFitsTakesASecondPass) {
  Sealed s = SealedPicture(4000);
  const std::uint32_t d = static_cast<std::uint32_t>(s.Container(0).size());
  for (std::uint32_t l : {s.L() + 1, s.L() + 2, d - 5, d - 4}) {
    SCOPED_TRACE(l);
    ExpectSameAsWhole(s.Text(l), true);
  }
}

// Every stage's failure, at the start, the middle and the end of the text,
// alone and together with later stages' faults: the first stage fails.
TEST(ImageContainerRestorer, EachDamageFailsInTheStageAWholeReadReports) {
  Sealed s = SealedPicture(6000);
  const std::uint32_t d = static_cast<std::uint32_t>(s.Container(0).size());
  Bytes flippedRecord = s.Container(s.L());
  flippedRecord[s.L() - 1] ^= 1;
  auto withCharacter = [](Bytes text, std::size_t at, std::uint8_t c) {
    text[at] = c;
    return text;
  };
  const Bytes good = s.Text(s.L());
  const Bytes badRecord = base64::Encode(flippedRecord);
  const std::vector<std::pair<const char*, Bytes>> texts = {
      {"character at the start", withCharacter(good, 0, '*')},
      {"character in the middle", withCharacter(good, good.size() / 2, '*')},
      {"character at the end", withCharacter(good, good.size() - 1, '*')},
      {"character near the end, record damaged", withCharacter(badRecord, good.size() - 3, '*')},
      {"text after the padding", Concat({good, AsBytes("QQ==")})},
      {"text cut inside a group", ToBytes(ByteSpan(good).first(good.size() - 1))},
      {"L = D - 3", s.Text(d - 3)},
      {"L the largest", s.Text(0xffffffffu)},
      {"L + 2^24, record damaged",
       [&] {
         Bytes c = flippedRecord;
         StoreLittleEndian32(s.L() + (1u << 24), c.data() + c.size() - 4);
         return base64::Encode(c);
       }()},
      {"L one short", s.Text(s.L() - 1)},
      {"L one short, record damaged",
       [&] {
         Bytes c = flippedRecord;
         StoreLittleEndian32(s.L() - 1, c.data() + c.size() - 4);
         return base64::Encode(c);
       }()},
      {"L zero", s.Text(0)},
      {"record damaged", badRecord},
      {"empty", {}},
      {"a container of 3 bytes", ToBytes(AsBytes("AAAA"))},
      {"a container of 4 bytes", ToBytes(AsBytes("AAAAAA=="))},
  };
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(RestoreWhole(text).stage.has_value());
    ExpectSameAsWhole(text);
  }
}

// Containers of random bytes and random L, some with a real record first:
// the cut never changes the outcome.
TEST(ImageContainerRestorer, RandomContainersRestoreAsWholeOnes) {
  std::mt19937& engine = testing::TestEngine();
  Sealed s = SealedPicture(1500);
  for (int round = 0; round < 300; ++round) {
    Bytes body = round % 2 == 0 ? s.record : Bytes{};
    Bytes extra = testing::PseudorandomBytes(engine, engine() % 600);
    body.insert(body.end(), extra.begin(), extra.end());
    std::uint32_t l = engine() % 4 == 0 ? static_cast<std::uint32_t>(engine())
                                        : static_cast<std::uint32_t>(engine() % (body.size() + 8));
    Bytes text = base64::Encode(Concat({body, LengthBytes(l)}));
    Outcome whole = RestoreWhole(text);
    for (std::size_t piece : {1u, 5u, 77u, 100000u}) {
      int passes = 0;
      ASSERT_EQ(RestoreInPieces(text, piece, passes), whole) << "round " << round << ", L " << l;
    }
  }
}

// A record that reaches past the front the restorer keeps is not opened:
// where L takes it in whole, that is its error; where L cuts it short, it
// fails as a cut record does.
TEST(ImageContainerRestorer, RecordBeyondTheFrontKeptIsRefused) {
  constexpr std::size_t kContent = image::kRecordRoom;  // header 4 bytes more
  Bytes record = {0x30, 0x83, 0x01, 0x00, 0x00};
  record[2] = static_cast<std::uint8_t>(kContent >> 16);
  record[3] = static_cast<std::uint8_t>(kContent >> 8);
  record[4] = static_cast<std::uint8_t>(kContent);
  record.resize(5 + kContent, 0x04);
  const auto size = static_cast<std::uint32_t>(record.size());
  Bytes whole = Concat({record, LengthBytes(size)});
  int passes = 0;
  EXPECT_EQ(RestoreInPieces(base64::Encode(whole), 4096, passes),
            Failed(Stage::kRecord, Error("cipher record of " + std::to_string(size) +
                                         " bytes; at most 65536 are opened")));
  Bytes cut = Concat({record, LengthBytes(size - 1)});
  ExpectSameAsWhole(base64::Encode(cut));
  // One the front holds to its last byte is opened, and fails as the
  // record it is.
  Bytes fits = {0x30, 0x82, 0xff, 0xfc};
  fits.resize(image::kRecordRoom, 0x04);
  ExpectSameAsWhole(base64::Encode(Concat({fits, LengthBytes(image::kRecordRoom)})));
}

// The sealer's text, the picture's tail cut anywhere: base64 of the record,
// the tail and L, byte for byte, in one line.
TEST(ImageContainerSealer, TextIsTheContainersWhateverTheCuts) {
  for (std::size_t size : {testing::kHeadBytes, testing::kHeadBytes + 1, testing::kHeadBytes + 2,
                           testing::kHeadBytes + 3, 4099ul}) {
    Bytes picture = testing::PseudorandomBytes(size);
    for (std::size_t piece : {1u, 2u, 3u, 1000u, 100000u}) {
      SCOPED_TRACE(std::to_string(size) + " bytes in pieces of " + std::to_string(piece));
      auto sealer =
          image::Sealer::Seal(Key().publicKey, ByteSpan(picture).first(testing::kHeadBytes), "p",
                              testing::TestRandom());
      ASSERT_OK(sealer);
      Bytes text;
      for (std::size_t at = testing::kHeadBytes; at < size; at += piece)
        sealer->AddTail(ByteSpan(picture).subspan(at, std::min(piece, size - at)), text);
      sealer->Finish(text);
      auto container = base64::Decode(text);
      ASSERT_OK(container);
      std::uint32_t l = LoadLittleEndian32(container->data() + container->size() - 4);
      ASSERT_LE(l, container->size() - 4);
      Bytes record = ToBytes(ByteSpan(*container).first(l));
      EXPECT_EQ(text, base64::Encode(Concat({record, ByteSpan(picture).subspan(testing::kHeadBytes),
                                             LengthBytes(l)})));
      auto head = record::DecryptFromRecord(Key().privateKey, record);
      ASSERT_OK(head);
      EXPECT_EQ(*head, ToBytes(ByteSpan(picture).first(testing::kHeadBytes)));
    }
  }
}

TEST(ImageContainerSealer, PictureShorterThanTheHeadIsRefused) {
  Bytes picture(testing::kHeadBytes - 1, 0x11);
  auto sealer =
      image::Sealer::Seal(Key().publicKey, picture, testing::kPictureFile, testing::TestRandom());
  ASSERT_FALSE(sealer.Ok());
  EXPECT_EQ(sealer.GetError().Message(), testing::ShortPictureText(testing::kHeadBytes - 1));
}

}  // namespace
}  // namespace sm2
