// SPDX-License-Identifier: MIT
#include "steps/check_image.h"

#include <openssl/crypto.h>

#include <string>

#include "base/hex.h"
#include "crypto/digest.h"
#include "steps/pieces.h"
#include "steps/settings.h"
#include "steps/steps.h"
#include "system/files.h"
#include "system/log.h"

namespace sm2::steps {
namespace {

// The MD5 of the file, hashed a piece at a time as it is read.
Result<crypto::Md5Digest> Md5OfFile(const std::string& name) {
  ASSIGN_OR_RETURN(files::Reader file, files::Reader::Open(name));
  crypto::Md5Stream md5;
  PieceBuffer buffer(kPicturePieceBytes);
  std::span<std::uint8_t> piece = buffer.Span();
  for (bool ended = false; !ended;) {
    ASSIGN_OR_RETURN(std::size_t read, file.Read(piece));
    md5.Add(piece.first(read));
    ended = read < piece.size();
  }
  RETURN_IF_ERROR(file.Close());
  return md5.Finish();
}

}  // namespace

bool SameDigestText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Each picture is hashed while it is read, the test picture first: what
// reading both whole and then hashing them would report, in the same
// order, holding a piece of one of them at a time.
void CheckImage() {
  auto rawImage = Md5OfFile(TestImageName);
  if (!rawImage) log::Fatalf("read image file failed, err: %v\n", rawImage.GetError());
  auto decryptedImage = Md5OfFile(TestDecryptedImageName);
  if (!decryptedImage)
    log::Fatalf("read decrypted image file failed, err: %v\n", decryptedImage.GetError());

  std::string rawImageMD5 = Hex(*rawImage);
  std::string decryptedImageMD5 = Hex(*decryptedImage);
  if (!SameDigestText(rawImageMD5, decryptedImageMD5)) log::Fatal("sm2 decrypt image failed");
}

}  // namespace sm2::steps
