#include "steps/check_image.h"

#include <openssl/crypto.h>

#include <string>

#include "base/hex.h"
#include "crypto/digest.h"
#include "image/big_buffers.h"
#include "steps/settings.h"
#include "steps/steps.h"
#include "system/files.h"
#include "system/log.h"

namespace sm2::steps {

bool SameDigestText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Both pictures are held whole at once, N bytes each, read by
// ReadWholeFile and freed on return: 2N, the largest the run holds live
// (steps 3 and 4 hold 4N/3 each).
void CheckImage() {
  auto rawImage = files::ReadWholeFile(TestImageName);
  if (!rawImage) log::Fatalf("read image file failed, err: %v\n", rawImage.GetError());
  // The first picture took the front of the text buffer steps 3 and 4
  // left; the second does not fit into the rest, which is given back
  // before it is read, so that the peak is the two pictures alone.
  ReleaseFreedBigBuffers();
  auto decryptedImage = files::ReadWholeFile(TestDecryptedImageName);
  if (!decryptedImage)
    log::Fatalf("read decrypted image file failed, err: %v\n", decryptedImage.GetError());

  std::string rawImageMD5 = Hex(crypto::Md5(*rawImage));
  std::string decryptedImageMD5 = Hex(crypto::Md5(*decryptedImage));
  if (!SameDigestText(rawImageMD5, decryptedImageMD5)) log::Fatal("sm2 decrypt image failed");
}

}  // namespace sm2::steps
