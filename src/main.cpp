// sm2-selftest: generates an SM2 key pair, seals and opens a text and a
// picture with it, and checks that the picture came back unchanged.
// Arguments are ignored, but for a request of the usage or the version,
// which is answered without touching any file.
#include "base/big_buffers.h"
#include "base/log.h"
#include "steps/steps.h"
#include "usage.h"

int main(int argc, char** argv) {
  using namespace sm2;
  if (auto status = AnswerInformationRequest(argc, argv)) return *status;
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
