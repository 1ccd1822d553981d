// The encrypted image file: base64 of the container
//
//   cipher record of the picture's first 1024 bytes (L bytes)
//   || the rest of the picture, in clear
//   || L as four bytes, least significant first.
//
// Both directions work in the buffer they are handed, so that a picture is
// never held twice over.
#pragma once

#include <string>

#include "base/bytes.h"
#include "base/random.h"
#include "base/result.h"
#include "keyfile/keys.h"

namespace sm2 {

constexpr std::size_t kSealedHeadBytes = 1024;

// The base64 text of the container made of `picture`. A failure's text is
// the step's whole fatal line: "encrypt image failed, err: ...".
Result<Bytes> SealImage(const PublicKey& key, Bytes picture, const std::string& pictureName,
                        const RandomSource& random);

// The picture restored from the text of an encrypted image file. A
// failure's text is the step's whole fatal line.
Result<Bytes> RestoreImage(const PrivateKey& key, Bytes encryptedText);

// Room to reserve behind a picture so that sealing it never reallocates:
// a record is at most this much longer than the head it seals, plus the
// four length bytes.
constexpr std::size_t kSealingGrowth = 128;

}  // namespace sm2
