// SPDX-License-Identifier: MIT
#include "steps/check_image.h"

#include <openssl/crypto.h>

#include <string>

#include "base/hex.h"
#include "crypto/digest.h"
#include "image/memory_policy.h"
#include "steps/settings.h"
#include "steps/steps.h"
#include "system/files.h"
#include "system/log.h"

namespace sm2::steps {

bool SameDigestText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Both pictures are held whole at once, read by ReadWholeFile and freed on
// return (image/memory_policy.h).
void CheckImage() {
  auto rawImage = files::ReadWholeFile(TestImageName);
  if (!rawImage) log::Fatalf("read image file failed, err: %v\n", rawImage.GetError());
  image::ReleaseFreedBigBuffers();  // before the second picture, so the peak stays 2N
  auto decryptedImage = files::ReadWholeFile(TestDecryptedImageName);
  if (!decryptedImage)
    log::Fatalf("read decrypted image file failed, err: %v\n", decryptedImage.GetError());

  std::string rawImageMD5 = Hex(crypto::Md5(*rawImage));
  std::string decryptedImageMD5 = Hex(crypto::Md5(*decryptedImage));
  if (!SameDigestText(rawImageMD5, decryptedImageMD5)) log::Fatal("sm2 decrypt image failed");
}

}  // namespace sm2::steps
