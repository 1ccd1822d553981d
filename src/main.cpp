// sm2-selftest: generates an SM2 key pair, seals and opens a text and a
// picture with it, and checks that the picture came back unchanged.
// Arguments, if any, are ignored.
#include "base/big_buffers.h"
#include "base/log.h"
#include "steps/steps.h"

int main() {
  using namespace sm2;
  KeepFreedBigBuffers();
  GenerateKeyPairs();
  log::Println("generate key pairs finished");
  TestTextEncryptAndDecrypt();
  log::Println("test text encrypt and decrypt finished");
  TestImageEncrypt();
  log::Println("test image encrypt finished");
  TestImageDecrypt();
  log::Println("test image decrypt finished");
  CheckImage();
  log::Println("raw image and decrypted image md5 check finished");
  log::Println("done");
  return 0;
}
