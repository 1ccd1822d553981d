// SPDX-License-Identifier: MIT
// The five steps of a run with no self-tests before them: the run as it
// was when a round trip was all it checked. Beside the preloaded broken
// libcrypto, it shows that such a round trip passes where the primitives
// are wrong.
#include "steps/steps.h"
#include "system/log.h"
#include "system/process.h"

int main() {
  using namespace sm2;
  HardenProcess();
  steps::GenerateKeyPairs();
  steps::TestTextEncryptAndDecrypt();
  steps::TestImageEncrypt();
  steps::TestImageDecrypt();
  steps::CheckImage();
  log::Println("done");
  return 0;
}
