// SPDX-License-Identifier: MIT
// Steps 3 and 4 read their file a piece at a time and write the new one as
// they go. A failure of the read ends the step at once: a whole read would
// have failed before anything else was looked at. Every other failure is
// held until the file has been read to its end, and the first in the order
// of a whole read is reported (step 3: sealing, then writing; step 4: the
// text, L, the record, then writing), so that where a file holds several
// faults the line is the one a step holding it whole would log. The new
// file is put in place only at the end: a step that fails leaves the old.
#include <optional>
#include <string>

#include "image/image_container.h"
#include "steps/pieces.h"
#include "steps/settings.h"
#include "steps/steps.h"
#include "system/files.h"
#include "system/log.h"

namespace sm2::steps {
namespace {

// The fatal line a step ends with, formatted; nothing when it succeeds.
// The steps log it only once the files of the attempt are closed and its
// new file removed.
using FatalLine = std::optional<std::string>;

// The line log::Fatalf would log, for logging later.
FatalLine DeferFatalf(std::string_view format, const Error& error) {
  return log::Format(format, {log::Arg(error)});
}
// The line log::Fatal would log, for logging later.
FatalLine DeferFatal(std::string_view line) { return std::string(line); }

FatalLine ImageReadFailure(const Error& error) {
  return DeferFatalf("read image file failed, err: %v\n", error);
}

FatalLine EncryptedImageReadFailure(const Error& error) {
  return DeferFatalf("read encrypted image file failed, err: %v\n", error);
}

FatalLine RestoreLine(const image::RestoreError& error) {
  switch (error.stage) {
    case image::RestoreError::Stage::kText:
      return DeferFatalf("base64 decode encrypted image failed, err: %v\n", error.cause);
    case image::RestoreError::Stage::kLength:
      return DeferFatal("invalid encrypted image with incorrect encrypted length");
    case image::RestoreError::Stage::kRecord:
      break;
  }
  return DeferFatalf("decrypt image failed, err: %v\n", error.cause);
}

// A copy of the picture, its tail in clear or the whole of it: readable by
// no one whom the picture keeps out.
Result<files::Replacement> BeginCopy(const char* name) {
  return files::Replacement::Begin(name, files::CopyOf{TestImageName});
}

// Writes the piece to the new file unless a write has failed already.
void WriteOn(Result<files::Replacement>& file, Status& written, ByteSpan piece) {
  if (written && !piece.empty()) written = file->Append(piece);
}

// Puts the new file in place, or says why it could not be written.
Status Place(Result<files::Replacement>& file, Status written) {
  if (written) written = file->Commit();
  return written;
}

FatalLine EncryptImage(const crypto::PublicKey& key) {
  auto picture = files::Reader::Open(TestImageName);
  if (!picture) return ImageReadFailure(picture.GetError());
  PieceBuffer buffer(kPicturePieceBytes);
  std::span<std::uint8_t> piece = buffer.Span();
  auto head = picture->Read(piece.first(image::kSealedHeadBytes));
  if (!head) return ImageReadFailure(head.GetError());
  bool ended = *head < image::kSealedHeadBytes;

  auto sealer = image::Sealer::Seal(key, piece.first(*head), TestImageName, crypto::OsRandom);
  // Nothing is written, nor a new file made, for a picture that fails to seal.
  Result<files::Replacement> encrypted =
      sealer ? BeginCopy(TestEncryptedImageName) : Result<files::Replacement>(sealer.GetError());
  Status written = encrypted ? Success() : Status(encrypted.GetError());
  Bytes text;
  while (!ended) {
    auto tail = picture->Read(piece);
    if (!tail) return ImageReadFailure(tail.GetError());
    ended = *tail < piece.size();
    if (!sealer || !written) continue;  // read on: a later read error comes first
    text.clear();
    sealer->AddTail(piece.first(*tail), text);
    WriteOn(encrypted, written, text);
  }
  if (auto closed = picture->Close(); !closed) return ImageReadFailure(closed.GetError());
  if (!sealer) return DeferFatalf("encrypt image failed, err: %v\n", sealer.GetError());

  text.clear();
  if (written) sealer->Finish(text);
  WriteOn(encrypted, written, text);
  if (auto placed = Place(encrypted, written); !placed)
    return DeferFatalf("write encrypted image to file failed, err: %v\n", placed.GetError());
  return std::nullopt;
}

// How one pass over the encrypted image file ended: with a line, or in
// want of a second pass that knows L.
struct PassEnd {
  FatalLine line;
  std::optional<std::uint32_t> againWithRecordLength = std::nullopt;
};

PassEnd RestorePass(const crypto::PrivateKey& key, std::optional<std::uint32_t> recordLength) {
  auto text = files::Reader::Open(TestEncryptedImageName);
  if (!text) return {EncryptedImageReadFailure(text.GetError())};
  Result<files::Replacement> restored = BeginCopy(TestDecryptedImageName);
  Status written = restored ? Success() : Status(restored.GetError());
  image::Restorer restorer(key, recordLength);
  PieceBuffer buffer(kTextPieceBytes);
  std::span<std::uint8_t> piece = buffer.Span();
  for (bool ended = false; !ended;) {
    auto read = text->Read(piece);
    if (!read) return {EncryptedImageReadFailure(read.GetError())};
    ended = *read < piece.size();
    image::Restorer::Picture picture = restorer.Add(piece.first(*read));
    WriteOn(restored, written, picture.head);
    WriteOn(restored, written, picture.tail);
  }
  if (auto closed = text->Close(); !closed) return {EncryptedImageReadFailure(closed.GetError())};
  auto end = restorer.Finish();
  if (!end) return {RestoreLine(end.GetError())};
  if (*end) return {std::nullopt, *end};
  if (auto placed = Place(restored, written); !placed)
    return {DeferFatalf("write decrypted image to file failed, err: %v\n", placed.GetError())};
  return {std::nullopt};
}

// The tail begins where the record's DER ends in every file step 3 writes;
// where another L fits, the first pass finds it and a second one uses it.
FatalLine DecryptImage(const crypto::PrivateKey& key) {
  PassEnd first = RestorePass(key, std::nullopt);
  if (!first.againWithRecordLength) return first.line;
  PassEnd second = RestorePass(key, first.againWithRecordLength);
  if (!second.againWithRecordLength) return second.line;
  return EncryptedImageReadFailure(
      Error(std::string("read ") + TestEncryptedImageName + ": file changed while it was read"));
}

}  // namespace

void TestImageEncrypt() {
  auto keys = GetSM2KeyPair();
  if (!keys) log::Fatalf("get sm2 key pairs failed, err: %v\n", keys.GetError());
  if (FatalLine line = EncryptImage(keys->publicKey)) log::Fatal(*line);
}

void TestImageDecrypt() {
  auto keys = GetSM2KeyPair();
  if (!keys) log::Fatalf("get sm2 key pairs failed, err: %v\n", keys.GetError());
  if (FatalLine line = DecryptImage(keys->privateKey)) log::Fatal(*line);
}

}  // namespace sm2::steps
