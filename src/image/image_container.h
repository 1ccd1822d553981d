// SPDX-License-Identifier: MIT
// The encrypted image file: base64 of the container
//
//   cipher record of the picture's first 1024 bytes (L bytes)
//   || the rest of the picture, in clear
//   || L as four bytes, least significant first.
//
// Both directions work a piece at a time, so that a picture of any size is
// handled in the memory of a few pieces: the sealer turns the picture's
// tail into text as it is read, the restorer turns text into the restored
// picture as it is read. Neither touches a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/bytes.h"
#include "base/result.h"
#include "codec/base64.h"
#include "crypto/keys.h"
#include "crypto/random.h"

namespace sm2::image {

constexpr std::size_t kSealedHeadBytes = 1024;
// The size of L at the container's end.
constexpr std::size_t kLengthBytes = 4;
// The most of the container's front that is kept to open the record from:
// a record must lie within it. Records of a 1024-byte head take at most
// 1136 bytes.
constexpr std::size_t kRecordRoom = 64 * 1024;

// Step 3's side: the text of the container, a piece at a time.
class Sealer {
 public:
  // Seals the head, the picture's first 1024 bytes, which `head` holds
  // unless the picture is shorter: then it holds the whole picture, and
  // sealing fails.
  static Result<Sealer> Seal(const crypto::PublicKey& key, ByteSpan head,
                             const std::string& pictureName, const crypto::RandomSource& random);

  // Appends to `text` the text that the next bytes of the tail complete:
  // the record's first of all.
  void AddTail(ByteSpan tail, Bytes& text);
  // Appends the rest of the text, L's included.
  void Finish(Bytes& text);

 private:
  explicit Sealer(Bytes record) : record_(std::move(record)) {}
  Bytes record_;  // until its text has been handed out
  std::uint32_t recordLength_ = 0;
  base64::Encoder encoder_;
};

// Why an encrypted image file did not turn back into a picture: the stage
// that failed, for the caller to word, and what the stage reported.
struct RestoreError {
  enum class Stage {
    kText,    // the text is no base64: the decoder's error
    kLength,  // L does not fit the container
    kRecord,  // the record does not open: the record's error
  };
  Stage stage;
  Error cause;
};

// Step 4's side: the restored picture from the text of the encrypted image
// file, a piece at a time. The picture is the opened head, then the
// container's bytes from L on, but its last four. L is known only at the
// end of the text: a pass takes the tail to begin where the record's own
// DER ends, which is where it begins in every file step 3 writes. Where
// the text then shows another L that fits, the pass's picture is wrong and
// a second pass over the same text must be made, told L. What each pass
// reports is what one read of the whole text would: the stages fail in
// their order (the text first, then L, then the record), whatever comes
// first in the text.
class Restorer {
 public:
  // `recordLength`: L, when an earlier pass over the same text found it.
  Restorer(const crypto::PrivateKey& key, std::optional<std::uint32_t> recordLength);

  // What one piece of text adds to the restored picture: the opened head
  // once, then bytes of the tail. Both view the restorer's own buffers,
  // valid until the next call.
  struct Picture {
    ByteSpan head;
    ByteSpan tail;
  };
  Picture Add(ByteSpan text);

  // The end of the text: an error, L where a second pass must be made
  // with it, or nothing when the picture handed out is complete.
  Result<std::optional<std::uint32_t>, RestoreError> Finish();

 private:
  // Whether the record of the front opens with L = `recordLength`.
  Result<Bytes> Open(std::uint64_t recordLength) const;
  // Keeps the front, finds where the tail begins, opens the record.
  void TakeFront(ByteSpan decoded);

  const crypto::PrivateKey& key_;
  base64::Decoder decoder_;
  Bytes front_;                         // the container's first bytes, kRecordRoom at most
  std::optional<std::uint64_t> split_;  // where this pass takes the tail to begin
  const bool splitKnown_;               // told, not guessed
  std::optional<Result<Bytes>> head_;   // the record opened at split_
  bool headGiven_ = false;
  Bytes decoded_;            // the last piece's bytes, behind the last four of the one before
  std::uint64_t base_ = 0;   // the container's offset of decoded_[0]
  std::uint64_t given_ = 0;  // where the tail's next byte to hand out lies in the container
};

}  // namespace sm2::image
