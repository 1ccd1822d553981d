// sm2-selftest: generates an SM2 key pair, seals and opens a text and a
// picture with it, and checks that the picture came back unchanged.
// Arguments are ignored, but for a request of the usage or the version,
// which is answered without touching any file.
#include "image/memory_policy.h"
#include "steps/run_step.h"
#include "steps/steps.h"
#include "system/log.h"
#include "system/process.h"
#include "usage.h"

int main(int argc, char** argv) {
  using namespace sm2;
  HardenProcess();
  if (auto status = AnswerInformationRequest(argc, argv)) return *status;
  image::KeepFreedBigBuffers();
  steps::RunStep([] { steps::GenerateKeyPairs(); }, "generate private key failed, err: %v\n");
  log::Println("generate key pairs finished");
  steps::RunStep(steps::TestTextEncryptAndDecrypt, "sm2 encrypt failed, err: %v\n");
  log::Println("test text encrypt and decrypt finished");
  steps::RunStep(steps::TestImageEncrypt, "encrypt image failed, err: %v\n");
  log::Println("test image encrypt finished");
  steps::RunStep(steps::TestImageDecrypt, "decrypt image failed, err: %v\n");
  log::Println("test image decrypt finished");
  steps::RunStep(steps::CheckImage, "read image file failed, err: %v\n");
  log::Println("raw image and decrypted image md5 check finished");
  log::Println("done");
  return 0;
}
