// SPDX-License-Identifier: MIT
// sm2-selftest: checks the SM2 primitives against published vectors, then
// generates an SM2 key pair, seals and opens a text and a picture with it,
// and checks that the picture came back unchanged.
// It takes no operands: a request of the usage or the version is answered,
// and any other argument refused, without touching any file.
#include <array>
#include <string_view>

#include "steps/run_step.h"
#include "steps/steps.h"
#include "system/log.h"
#include "system/process.h"
#include "usage.h"

namespace {

using namespace sm2;

// One stage of the run: what it does, the fatal line that ends the run when
// memory runs out in it (its %v the system's text for ENOMEM), and the
// progress line logged when it returns. Every other failure a stage reports
// itself, with a fatal line of its own.
struct Stage {
  void (*run)();
  std::string_view outOfMemoryFormat;
  std::string_view progressLine;  // empty: nothing is logged when it passes
};

// Step 1 is the first to write: it first waits for any other run in the
// directory, then clears the hidden new files that an interrupted earlier
// run may have left beside the names the run writes.
void GenerateKeyPairsAfterLeftovers() {
  steps::LockWorkingDirectory();
  steps::RemoveLeftoverFiles();
  steps::GenerateKeyPairs();
}

// The self-tests come first, so that a platform whose SM2 is wrong ends the
// run before any file is written or removed.
constexpr std::array kRun = {
    Stage{steps::RunSelfTests, "self test failed, err: %v\n", ""},
    Stage{GenerateKeyPairsAfterLeftovers, "generate private key failed, err: %v\n",
          "generate key pairs finished"},
    Stage{steps::TestTextEncryptAndDecrypt, "sm2 encrypt failed, err: %v\n",
          "test text encrypt and decrypt finished"},
    Stage{steps::TestImageEncrypt, "encrypt image failed, err: %v\n",
          "test image encrypt finished"},
    Stage{steps::TestImageDecrypt, "decrypt image failed, err: %v\n",
          "test image decrypt finished"},
    Stage{steps::CheckImage, "read image file failed, err: %v\n",
          "raw image and decrypted image md5 check finished"},
};

}  // namespace

int main(int argc, char** argv) {
  HardenProcess();
  if (auto status = AnswerInformationRequest(argc, argv)) return *status;
  for (const Stage& stage : kRun) {
    steps::RunStep(stage.run, stage.outOfMemoryFormat);
    if (!stage.progressLine.empty()) log::Println(stage.progressLine);
  }
  log::Println("done");
  return 0;
}
