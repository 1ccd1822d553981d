// SPDX-License-Identifier: MIT
// The encrypted image file: base64 of the container
//
//   cipher record of the picture's first 1024 bytes (L bytes)
//   || the rest of the picture, in clear
//   || L as four bytes, least significant first.
//
// Both directions convert in place: the buffer they are handed turns from
// the file's content into the file to be written, picture into container
// into text, or text into container into picture, one after the other, so
// that a picture is never held twice over (image/memory_policy.h).
#pragma once

#include <string>

#include "base/bytes.h"
#include "base/result.h"
#include "crypto/keys.h"
#include "crypto/random.h"

namespace sm2::image {

constexpr std::size_t kSealedHeadBytes = 1024;
// The size of L at the container's end.
constexpr std::size_t kLengthBytes = 4;

// The base64 text of the container made of `picture`. Fails when the
// picture is too short to seal, or with the record's error.
Result<Bytes> SealImage(const crypto::PublicKey& key, Bytes picture, const std::string& pictureName,
                        const crypto::RandomSource& random);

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

// The picture restored from the text of an encrypted image file.
Result<Bytes, RestoreError> RestoreImage(const crypto::PrivateKey& key, Bytes encryptedText);

}  // namespace sm2::image
