// sm2-selftest: generates an SM2 key pair, seals and opens a text and a
// picture with it, and checks that the picture came back unchanged.
// Arguments, if any, are ignored.
#include "base/big_buffers.h"
#include "base/log.h"
#include "steps/steps.h"

int main() {
  using namespace sm2;
  KeepFreedBigBuffers();
  steps::GenerateKeyPairs();
  log::Println("generate key pairs finished");
  steps::TestTextEncryptAndDecrypt();
  log::Println("test text encrypt and decrypt finished");
  steps::TestImageEncrypt();
  log::Println("test image encrypt finished");
  steps::TestImageDecrypt();
  log::Println("test image decrypt finished");
  steps::CheckImage();
  log::Println("raw image and decrypted image md5 check finished");
  log::Println("done");
  return 0;
}
